#include <wx/log.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "app/cp932.h"
#include "app/frame.h"
#include "download/download_process.h"
#include "download/media_download.h"
#include "platform/own_path.h"
#include "platform/regular_file.h"
#include "platform/text_file.h"

namespace {

constexpr int kProgressPollMs = 100;

// The folder the download program is taken from: the first that holds it, else the reader's own
// (whose path the "not exist" message then names). Nothing (after logging) when the reader's own
// folder cannot be found.
std::optional<std::string> ProgramFolder(const MyFrame& frame) {
    if (!frame.m_downloadProgramDir.empty()) return frame.m_downloadProgramDir;
    std::optional<std::string> own = OwnDirectory();
    if (!own) {
        wxLogMessage("internal error");
        return own;
    }
    for (const std::string& folder : DownloadProgramFolders(*own))
        if (FileReadable(DownloadProgramPath(folder))) return folder;
    return own;
}

void LogUtf8(const std::string& text) { wxLogMessage("%s", wxString::FromUTF8(text.c_str())); }

void StartDownload(MyFrame& frame, DownloadKind kind, const wxString& url, const wxString& target) {
    std::optional<std::string> folder = ProgramFolder(frame);
    if (!folder) return;
    std::vector<wxString> command;
    for (const std::string& arg :
         DownloadArguments(DownloadProgramPath(*folder), ToPath(url), ToPath(target)))
        command.push_back(FromPath(arg));

    DownloadSlot slot = SlotOf(frame, kind);
    wxLogMessage("%s", slot.startMessage);
    slot.timer->Start(kProgressPollMs, wxTIMER_CONTINUOUS);
    slot.dialog = new wxProgressDialog("Progress dialog", slot.dialogMessage, 0, &frame,
                                       wxPD_CAN_ABORT | wxPD_APP_MODAL);
    if (kind == DownloadKind::Mp3)
        frame.ExecuteMp3Download(command);
    else
        frame.ExecuteImgDownload(command);
}

void ExecuteDownload(MyFrame& frame, DownloadKind kind, DownloadProcess* process,
                     const std::vector<wxString>& command) {
    DownloadSlot slot = SlotOf(frame, kind);
    process->Redirect();
    // The arguments go to the child byte for byte: no shell, no splitting, no quoting.
    std::vector<std::string> bytes;
    for (const wxString& arg : command) bytes.push_back(ToPath(arg));
    std::vector<const char*> argv;
    for (const std::string& arg : bytes) argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    if (bytes.size() >= 3) process->m_leftovers = DownloadLeftovers(bytes[2]);
    slot.pid = process->Launch(argv.data());
    if (slot.pid != 0) {
        wxLogMessage("Process launched.\n");
        process->StartDraining();
        return;
    }
    wxLogMessage("Execution failed.\n");
    slot.timer->Stop();
    if (slot.dialog) {
        slot.dialog->Destroy();
        slot.dialog = nullptr;
    }
    delete process;
}

void PollDownload(MyFrame& frame, DownloadKind kind) {
    DownloadSlot slot = SlotOf(frame, kind);
    wxProgressDialog* dialog = slot.dialog;
    // Pulse runs the event loop, in which the next tick may already arrive.
    static bool polling[2] = {false, false};
    bool& busy = polling[kind == DownloadKind::Mp3 ? 0 : 1];
    if (!dialog || busy) return;
    busy = true;
    // The dialog has no range (the program's progress is not known here): a pulse keeps it
    // responsive and tells whether Cancel was pressed.
    bool goOn = dialog->Pulse(wxEmptyString);
    busy = false;
    // The download may have ended and closed the dialog while events ran.
    if (slot.dialog != dialog) return;
    if (!goOn) {
        if (kind == DownloadKind::Mp3)
            frame.KillMp3Download();
        else
            frame.KillImgDownload();
    }
}

KillOutcome OutcomeOf(wxKillError error) {
    switch (error) {
    case wxKILL_OK: return KillOutcome::Killed;
    case wxKILL_BAD_SIGNAL: return KillOutcome::BadSignal;
    case wxKILL_ACCESS_DENIED: return KillOutcome::AccessDenied;
    case wxKILL_NO_PROCESS: return KillOutcome::NoProcess;
    case wxKILL_ERROR: break;
    }
    return KillOutcome::Error;
}

void KillDownload(MyFrame& frame, DownloadKind kind) {
    DownloadSlot slot = SlotOf(frame, kind);
    if (slot.pid == 0) {
        wxLogMessage("proc is not running\n");
        return;
    }
    LogUtf8(KillMessage(OutcomeOf(wxProcess::Kill(static_cast<int>(slot.pid), wxSIGKILL))));
}

// Logs why a URL file gave no URL; true when it did.
bool UrlFileUsable(UrlFileResult result, const char* missingMessage, const char* noTagMessage) {
    switch (result) {
    case UrlFileResult::Ok: return true;
    case UrlFileResult::NotOpened: LogUtf8(missingMessage); break;
    case UrlFileResult::Empty: wxLogMessage("internal error"); break;
    case UrlFileResult::NoTag: LogUtf8(noTagMessage); break;
    }
    return false;
}

}  // namespace

DownloadSlot SlotOf(MyFrame& frame, DownloadKind kind) {
    if (kind == DownloadKind::Mp3)
        return {frame.m_mp3downloadTimer, frame.m_mp3downloadCancelMsg, frame.m_mp3Pid,
                "download mp3 file, please wait",
                "Wait until the mp3download terminates or press [Cancel]",
                "mp3download terminated "};
    return {frame.m_imgdownloadTimer, frame.m_imgdownloadCancelMsg, frame.m_imgPid,
            "download image file, please wait",
            "Wait until the voiceprint image download terminates or press [Cancel]",
            "imgdownload terminated "};
}

void FinishDownload(MyFrame& frame, DownloadKind kind, int exitStatus, const DownloadLeftovers& leftovers) {
    DownloadSlot slot = SlotOf(frame, kind);
    const int memoNo = frame.m_memoNo;
    const std::string target = kind == DownloadKind::Mp3 ? Mp3Path(frame.m_baseName)
                                                          : PicturePath(frame.m_baseName, memoNo);
    const char* result = "downloaded.";
    if (exitStatus != 0) {
        result = "download failed.";
        // What counts is that no half file is left: a target the program never made is as good
        // as removed. A file that was there before and that the program left alone stays.
        switch (leftovers.RemoveAfterFailure()) {
        case DownloadLeftovers::Cleanup::Removed: LogUtf8(target + " removed.\n"); break;
        case DownloadLeftovers::Cleanup::RemoveFailed: LogUtf8(target + " remove failed.\n"); break;
        case DownloadLeftovers::Cleanup::Kept: break;
        }
        if (kind == DownloadKind::Img) {
            wxLogMessage("download failed, ignore not found image after this");
            frame.m_imgDownloadOff = true;
        }
    }
    slot.timer->Stop();
    if (slot.dialog) {
        slot.dialog->Destroy();
        slot.dialog = nullptr;
    }
    wxLogMessage("%s", wxString(slot.endMessage) + "error code = " + result + "\n");
    slot.pid = 0;
    if (exitStatus != 0) {
        if (kind == DownloadKind::Img) frame.ShowDrawnVoiceprint();
        return;
    }
    if (kind == DownloadKind::Mp3) {
        frame.OpenLesson();
    } else {
        frame.m_pictureJustFetched = target;
        frame.GoToMemo(memoNo);
        frame.m_pictureJustFetched.clear();
    }
}

bool MyFrame::FindDownloadProgram() {
    std::optional<std::string> folder = ProgramFolder(*this);
    if (!folder) return false;
    const std::string program = DownloadProgramPath(*folder);
    if (FileReadable(program)) return true;
    LogUtf8(program + ", not exist");
    return false;
}

void MyFrame::StartMp3Download(const wxString& url, const wxString& target) {
    StartDownload(*this, DownloadKind::Mp3, url, target);
}

void MyFrame::StartImgDownload(const wxString& url, const wxString& target) {
    StartDownload(*this, DownloadKind::Img, url, target);
}

void MyFrame::ExecuteMp3Download(const std::vector<wxString>& command) {
    ExecuteDownload(*this, DownloadKind::Mp3, new MyMp3downloadProcess(this, command), command);
}

void MyFrame::ExecuteImgDownload(const std::vector<wxString>& command) {
    ExecuteDownload(*this, DownloadKind::Img, new MyImgdownloadProcess(this, command), command);
}

void MyFrame::OnMp3DownloadTimer(wxTimerEvent&) { PollDownload(*this, DownloadKind::Mp3); }
void MyFrame::OnImgDownloadTimer(wxTimerEvent&) { PollDownload(*this, DownloadKind::Img); }

void MyFrame::KillMp3Download() { KillDownload(*this, DownloadKind::Mp3); }
void MyFrame::KillImgDownload() { KillDownload(*this, DownloadKind::Img); }

namespace {
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

bool MyFrame::EnsureMp3() {
    if (m_baseName.empty()) return true;
    if (!FindDownloadProgram()) {
        wxLogMessage("Harvexa.exe, not exist\n");
        return false;
    }
    const std::string mp3 = Mp3Path(m_baseName);
    // A lesson opened as "Story.MP3" has the base name "Story"; this file system tells the two
    // spellings apart, so the recording itself counts as the MP3 rather than asking to fetch it.
    const bool ownSpelling = SameIgnoringAsciiCase(m_soundPath, mp3);
    // A FIFO or a device there is no recording (its decoder would wait on it), and nothing is
    // fetched in its place.
    for (const std::string& path : {mp3, ownSpelling ? m_soundPath : mp3})
        if (RegularFile(path).notRegular()) {
            LogSink()(path + " is not a regular file");
            return false;
        }
    if (FileReadable(mp3) || (ownSpelling && FileReadable(m_soundPath))) {
        wxLogMessage("mp3 file, exist");
        return true;
    }
    wxLogMessage("mp3 file, not exist");
    std::string url;
    if (!UrlFileUsable(ReadUrlFile(Mp3UrlFilePath(m_baseName), kMp3UrlTag, url),
                       "not exist, url file for script",
                       "Mp3音源以外のダウンロードには対応していません"))
        return false;
    if (m_questions->AskYesNoCancel("Would you download mp3 file?", "download mp3 file") ==
        UserQuestions::Answer::Yes)
        StartMp3Download(FromPath(url), FromPath(mp3));
    else
        wxLogMessage("not download");
    return false;
}

bool MyFrame::DownloadPicture() {
    if (m_baseName.empty()) return true;
    if (!FindDownloadProgram()) {
        wxLogMessage("Harvexa.exe, not exist\n");
        return true;
    }
    std::string stem;
    if (!UrlFileUsable(ReadUrlFile(ImgUrlFilePath(m_baseName), kImgUrlTag, stem),
                       "not exist, url file for image", "image url tag not exist, something wrong"))
        return true;
    StartImgDownload(FromPath(PictureUrl(stem, m_memoNo)), FromPath(PicturePath(m_baseName, m_memoNo)));
    return false;
}
