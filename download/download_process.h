#pragma once
#include <wx/process.h>
#include <wx/progdlg.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "download/media_download.h"

class MyFrame;

enum class DownloadKind { Mp3, Img };

// The frame's members and texts for one kind of download. Both kinds run the same way and
// differ only in these.
struct DownloadSlot {
    wxTimer*& timer;
    wxProgressDialog*& dialog;
    long& pid;
    const char* startMessage;
    const char* dialogMessage;
    const char* endMessage;
};
DownloadSlot SlotOf(MyFrame& frame, DownloadKind kind);

// The end of a download as the frame sees it: clean up what a failed download left, close the
// dialog, report, and on success go on with what the download interrupted. Runs on the GUI thread.
void FinishDownload(MyFrame& frame, DownloadKind kind, int exitStatus, const DownloadLeftovers& leftovers);

// One running download program. It is created per download and deletes itself when its process
// has ended, so nobody owns it. The child's output is read and thrown away as it comes: the
// reader never uses it, but a full pipe would stop the child.
class DownloadProcess : public wxProcess {
public:
    DownloadProcess(MyFrame* frame, const std::vector<wxString>& command);
    ~DownloadProcess() override;

    // Starts the child (wxExecute, asynchronous) and returns its pid, 0 when it could not be
    // started; the caller then deletes the object.
    long Launch(const char** argv);
    // Called once the child runs: starts reading its output.
    void StartDraining();
    void DrainOutput();
    // The child has been collected: its pid may already belong to another process.
    bool Ended() const { return m_ended; }

    MyFrame* m_frame;
    std::vector<wxString> m_command;
    // Taken before the child starts.
    DownloadLeftovers m_leftovers;

protected:
    void Terminated(DownloadKind kind, int exitStatus);

private:
    void OnDrainTimer(wxTimerEvent& event);
    wxTimer m_drainTimer;
    bool m_launching = false;
    bool m_ended = false;
};

class MyMp3downloadProcess : public DownloadProcess {
public:
    using DownloadProcess::DownloadProcess;
    void OnTerminate(int pid, int status) override;
};

class MyImgdownloadProcess : public DownloadProcess {
public:
    using DownloadProcess::DownloadProcess;
    void OnTerminate(int pid, int status) override;
};

// Kills every running download program; their ends arrive as after Cancel.
void EndAllDownloads();

// For a frame that goes away while downloads of its run: their ends must not reach it any more.
// Kills those children; their process objects still delete themselves when the ends arrive.
void AbandonDownloads(MyFrame* frame);
