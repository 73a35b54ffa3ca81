#pragma once
#include <wx/wx.h>
#include <wx/process.h>
#include <wx/progdlg.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/questions.h"
#include "lesson/lesson_maker_flow.h"
#include "listening/playback_pace.h"
#include "listening/memo_listener.h"
#include "memo/arch_memo.h"
#include "platform/message_sink.h"
#include "scripts/page_download.h"
#include "voiceprint/memo_voiceprints.h"
#include "words/word_study.h"

class LboxLogger;
class myCanvasPanel;
class RecentLessons;
class SoundDevice;

// Fixed ids of the frame's windows, menu items and timers. Other tools and the help pages refer
// to the commands by these numbers, so they never move.
enum {
    ID_RESOURCE_PAGE = 5016,
    ID_DEVELOPER_PAGE = 5017,
    ID_PREV_MEMO = 5018,
    ID_NEXT_MEMO = 5019,
    ID_GOTO = 5020,
    ID_SEARCH = 5021,
    ID_LATEST_MEMO = 5022,
    ID_LATEST_ENTERED = 5023,
    ID_BTN_LEFT = 5024,
    ID_BTN_RIGTH = 5025,
    ID_BTN_SCRIPT_FLIP = 5026,
    ID_BTN_READ = 5027,
    ID_BTN_STOP_SOUND = 5028,
    ID_FLIP_SCRIPT = 5029,
    ID_SET_BOOKMARK = 5032,
    ID_GOTO_BOOKMARK = 5033,
    ID_PLAY = 5034,
    ID_STOP = 5035,
    ID_SCROLL_UNUSED = 5051,
    ID_BTN_RRIGTH = 5053,
    ID_BTN_LLEFT = 5056,
    ID_UPDATE_UI_UNUSED = 5062,
    ID_REFRESH_TIMER = 5066,
    ID_STREAM_PLAY_TIMER = 5067,
    ID_BTN_DECT_CHECK = 5068,
    ID_BTN_DECT_GOOD = 5069,
    ID_CHECK_DICT = 5070,
    ID_GOOD = 5071,
    ID_MP3_DOWNLOAD_TIMER = 5072,
    ID_IMG_DOWNLOAD_TIMER = 5073,
    ID_PRIOR_LIMIT = 5074,
    ID_PRIOR_CHOICE = 5075,
};

// Commands added later, outside the fixed plan above.
enum {
    ID_SPEED_FIRST = 5100,  // one per entry of kSpeedSteps, fastest first
    ID_SPEED_LAST = 5105,
    ID_SLOWER = 5106,
    ID_FASTER = 5107,
    ID_DRILL_FIRST = 5110,  // one per entry of DictationDrill::kRepeatChoices
    ID_DRILL_LAST = 5113,
    ID_DRILL_TIMER = 5114,
    ID_MAKE_LESSON = 5300,  // File > Make lesson from recording (5200-5208 are the recent lessons)
    ID_PLAY_MISSED_WORD = 5310,  // the Words menu, there while the lesson has word times
    ID_PLAY_MISSED_RUN = 5311,
};

// The one main window. It owns every control, the memo lists, the script lines, the timers and the
// running downloads. Its methods live with their subsystems: app/ (construction, opening a lesson,
// frame commands), memo/, listening/, scripts/, download/.
class MyFrame : public wxFrame, public IProcMemoListener {
public:
    explicit MyFrame(const wxString& title);
    ~MyFrame() override;

    void StartUp(const wxString& path);

    // --- app/frame.cpp: the frame's parts, built once by the constructor
    void BuildControls();
    // The menu bar, set on the frame; the Speed menu joins it later.
    wxMenuBar* BuildMenus();
    void BuildStatusBar();

    // --- app/frame.cpp: frame commands
    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnResourcePage(wxCommandEvent& event);
    void OnDeveloperPage(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEmptyCommand(wxCommandEvent& event);
    void OnEmptyScroll(wxScrollEvent& event);
    void OnEmptyUpdateUI(wxUpdateUIEvent& event);
    void OnStopSoundButton(wxCommandEvent& event);
    // Every message of the core arrives here and goes to the log list.
    MessageSink LogSink();

    // --- app/open_lesson.cpp
    void OnOpen(wxCommandEvent& event);
    void OpenLesson();

    // --- lesson/frame_lesson_maker.cpp: a lesson made from a recording, then opened
    void OnMakeLesson(wxCommandEvent& event);
    // Offers to make a lesson when the MP3 being opened has no memo list; true when the offer
    // was taken, so that this opening ends there.
    bool OfferToMakeLesson();
    // What makes the lesson (tests put a stand-in here).
    LessonMakerFlow::Maker m_lessonMaker = MakeLesson;
    // A recording in another format than MP3 (whatever its name) opens the lesson made from it,
    // or offers to make one; true when this opening ends here.
    bool OpenOtherRecording(const std::string& path);

    // --- memo/frame_memo.cpp: priorities, memo list file, parameters, bookmarks
    bool CountPriorities(const MemoList* list, PriorityCount& count);
    void SetMemoPriority(int number, int code);
    void UpdateMemoPosText();
    void DeleteMemo(int number, int entryNo) override;
    void LowerMemoPriority();
    void OnGood(wxCommandEvent& event);
    void OnPriorLimit(wxCommandEvent& event);
    void OnPriorChoice(wxCommandEvent& event);
    bool ReadMemoList();
    // Empties the memo lists and takes everything they showed off the screen.
    bool ForgetMemos();
    void SaveMemoList();
    void CheckParameterList();
    void ApplyExcutionSize();
    int LoadBookmark();
    bool WriteBookmark(int number);
    void OnSetBookmark(wxCommandEvent& event);
    void OnGoToBookmark(wxCommandEvent& event);

    // --- listening/frame_playback.cpp
    void OnPlay(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    // Stops the sound, closes the device and ends a drill.
    void StopSound();
    void EndDrill();
    // Stops the sound and the cursor, the device left open; false when nothing was open.
    bool SilenceSound();
    // Plays the canvas selection, or `word` (a stretch of the memo) in its place, as a new play
    // the user asked for: a drill starts over.
    void StartPlay(std::optional<WordStudy::Selection> word = std::nullopt);
    // `again`: a drill's repeat, on the device left open.
    bool PlaySelection(bool again = false);
    void OnDrillTimer(wxTimerEvent& event);
    void OnRefreshTimer(wxTimerEvent& event);
    void OnStreamPlayTimer(wxTimerEvent& event);

    // --- listening/frame_speed.cpp: playback speed and the dictation drill
    void InstallSpeedMenu(wxMenuBar* bar);
    void ShowPlaybackStatus();

    // --- listening/frame_navigation.cpp
    bool ShowMemo(int number);
    void GoToMemo(int number) override;
    void NextMemo(int startAfter) override;
    void PrevMemo(int startBefore) override;
    void StopPlayback() override;
    void ShowScript() override;
    void HideScript() override;
    void OnPrevMemo(wxCommandEvent& event);
    void OnNextMemo(wxCommandEvent& event);
    void OnLatestMemo(wxCommandEvent& event);
    void OnGoTo(wxCommandEvent& event);
    void OnFlipScript(wxCommandEvent& event);

    // --- words/frame_words.cpp: the words a check hid, marked where the recording says them and
    // played on a key; the script's words played by a click and lit while they are said. Only a
    // lesson with word times has any of it.
    void BindWordCommands();
    void LoadWordTimes();
    void ShowMemoWords();
    // Drops the shown memo's word marks: its bands on the voiceprint and the count in the status bar.
    void ForgetMemoWords();
    void MarkMissedWords(const std::vector<bool>& missed);
    void OnPlayMissedWord(wxCommandEvent& event);
    void OnPlayMissedRun(wxCommandEvent& event);
    void OnScriptAreaClick(wxMouseEvent& event);
    // Plays the script word at character `position` of the script area; false when none plays.
    bool PlayScriptWordAt(long position);
    void HighlightSpokenWord();
    WordStudy m_words;

    // --- listening/frame_dictation.cpp
    void OnCheckDict(wxCommandEvent& event);
    void CheckDictation();
    void OnLatestEntered(wxCommandEvent& event);
    void OnSearch(wxCommandEvent& event);

    // --- scripts/frame_scripts.cpp
    void LoadScript();
    int ReadScriptKind();
    std::string GetScriptExcerpt(const std::string& text) const;
    void AppendScriptExcerpt(const std::string& text);

    // --- download/frame_download.cpp
    bool FindDownloadProgram();
    void StartMp3Download(const wxString& url, const wxString& target);
    void StartImgDownload(const wxString& url, const wxString& target);
    void ExecuteMp3Download(const std::vector<wxString>& command);
    void ExecuteImgDownload(const std::vector<wxString>& command);
    void OnMp3DownloadTimer(wxTimerEvent& event);
    void OnImgDownloadTimer(wxTimerEvent& event);
    void KillMp3Download();
    void KillImgDownload();
    bool EnsureMp3();
    bool ShowMemoPicture();
    bool DownloadPicture();
    // canvas/frame_voiceprint.cpp: puts a voiceprint drawn from the recording on the canvas in
    // place of a picture that is missing and not coming; false when it cannot be drawn.
    bool ShowDrawnVoiceprint();
    MemoVoiceprints m_drawnVoiceprints;
    // Folder holding the download program; empty means the reader's own folder. Tests put
    // stand-in programs elsewhere.
    std::string m_downloadProgramDir;
    // The picture a download has just brought. If it cannot be loaded, fetching it again would
    // bring the same and loop for ever; it is shown as missing instead.
    std::string m_pictureJustFetched;

    // Tests replace the dialogs and the sound device; the frame owns both.
    void SetQuestions(std::unique_ptr<UserQuestions> questions);
    void SetSoundDevice(std::unique_ptr<SoundDevice> device);

    // Controls
    wxPanel* m_panel = nullptr;
    wxBoxSizer* m_sizerFrame = nullptr;
    wxTextCtrl* m_memopostext = nullptr;
    wxChoice* m_hearingOrDictChoice = nullptr;
    wxChoice* m_priorlimit = nullptr;
    wxChoice* m_priorChoice = nullptr;
    wxTextCtrl* m_postext = nullptr;
    wxListBox* m_lboxLog = nullptr;
    LboxLogger* m_logTarget = nullptr;
    myCanvasPanel* m_canvasPanelUp = nullptr;
    wxTextCtrl* m_decttext = nullptr;
    wxTimer* m_refreshTimer = nullptr;
    wxTimer* m_refreshTimerStreamPlay = nullptr;
    wxTimer* m_mp3downloadTimer = nullptr;
    wxTimer* m_imgdownloadTimer = nullptr;

    // State. Lesson text (memo texts, script lines, the memo's script text) is code page 932
    // bytes; paths are the file system's own (UTF-8) strings.
    std::string m_curScriptText;
    wxString m_searchText;
    std::vector<std::string> m_scriptLines;
    MemoList m_memoList;
    GroupList m_groupList;
    MemoList m_paramMemoList;
    int m_memoNo = -1;
    bool m_imgDownloadOff = false;
    int m_latestMemoNo = -1;
    wxString m_latestEntered;
    CArchMemo* m_curParamMemo = nullptr;
    std::string m_soundPath;
    std::string m_baseName;
    int m_priorLimitValue = 0;
    int m_bookmark = -1;
    int m_memoFileKind = 0;
    bool m_navigating = false;
    int m_playRemainMs = 0;
    int m_playCursor = 0;
    int m_playCursorStep = 0;
    int m_scriptKind = 0;
    int m_playOffsetMs = 0;
    // Time limits of the script page download (tests shorten them).
    PageDownloadOptions m_scriptDownloadOptions;
    PlaybackPace m_pace {this, ID_DRILL_TIMER};
    bool m_scriptShown = false;
    wxProgressDialog* m_mp3downloadCancelMsg = nullptr;
    wxProgressDialog* m_imgdownloadCancelMsg = nullptr;
    long m_mp3Pid = 0;
    long m_imgPid = 0;

    std::unique_ptr<UserQuestions> m_questions;
    std::unique_ptr<SoundDevice> m_sound;
    std::unique_ptr<RecentLessons> m_recentLessons;

private:
    wxDECLARE_EVENT_TABLE();
};
