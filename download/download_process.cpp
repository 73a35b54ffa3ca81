#include "download/download_process.h"

#include <set>

#include "app/frame.h"

namespace {
// Output is read this often; the download program prints about a line a second.
constexpr int kDrainPeriodMs = 200;

std::set<DownloadProcess*>& LiveProcesses() {
    static std::set<DownloadProcess*> live;
    return live;
}
}  // namespace

DownloadProcess::DownloadProcess(MyFrame* frame, const std::vector<wxString>& command)
    : wxProcess(frame, -1), m_frame(frame), m_command(command), m_drainTimer(this) {
    Bind(wxEVT_TIMER, &DownloadProcess::OnDrainTimer, this);
    LiveProcesses().insert(this);
}

DownloadProcess::~DownloadProcess() {
    m_drainTimer.Stop();
    LiveProcesses().erase(this);
}

long DownloadProcess::Launch(const char** argv) {
    m_launching = true;
    const long pid = wxExecute(argv, wxEXEC_ASYNC, this);
    m_launching = false;
    return pid;
}

void DownloadProcess::StartDraining() {
    if (m_ended) return;
    // The reader never writes to the child: let it see the end of its input at once.
    if (GetOutputStream()) CloseOutput();
    m_drainTimer.Start(kDrainPeriodMs, wxTIMER_CONTINUOUS);
}

void DownloadProcess::DrainOutput() {
    char buffer[4096];
    for (wxInputStream* stream : {GetInputStream(), GetErrorStream()}) {
        // CanRead() only says yes when a read will not block.
        while (stream && stream->CanRead()) {
            stream->Read(buffer, sizeof buffer);
            if (stream->LastRead() == 0) break;
        }
    }
}

void DownloadProcess::OnDrainTimer(wxTimerEvent&) { DrainOutput(); }

void DownloadProcess::Terminated(DownloadKind kind, int exitStatus) {
    m_ended = true;
    if (m_launching) {
        // A child that ended before the toolkit had registered it is reported from inside
        // wxExecute, before the caller has its pid. Its end is handled from the event loop like
        // any other, once the start is complete.
        CallAfter([this, kind, exitStatus] { Terminated(kind, exitStatus); });
        return;
    }
    m_drainTimer.Stop();
    DrainOutput();
    if (m_frame) FinishDownload(*m_frame, kind, exitStatus, m_leftovers);
    delete this;
}

void MyMp3downloadProcess::OnTerminate(int, int status) { Terminated(DownloadKind::Mp3, status); }

void MyImgdownloadProcess::OnTerminate(int, int status) { Terminated(DownloadKind::Img, status); }

void EndAllDownloads() {
    for (DownloadProcess* process : LiveProcesses()) {
        const long pid = static_cast<long>(process->GetPid());
        if (pid > 0 && !process->Ended()) wxProcess::Kill(pid, wxSIGKILL);
    }
}

void AbandonDownloads(MyFrame* frame) {
    for (DownloadProcess* process : LiveProcesses()) {
        if (process->m_frame != frame) continue;
        process->m_frame = nullptr;
        // The frame is this handler's next one; unlinking at the process object's end would
        // reach into the dead frame.
        process->SetNextHandler(nullptr);
        long pid = static_cast<long>(process->GetPid());
        if (pid > 0 && !process->Ended()) wxProcess::Kill(pid, wxSIGKILL);
    }
}
