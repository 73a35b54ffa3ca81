/*
 * Keeps a wxFileHistory in step with its submenu and the saved settings. The constructor attaches
 * the menu before it loads, so that the stored paths show up in it; later changes are saved as
 * they happen. A chosen id is turned back into an index, and the path reaches the open callback
 * only if its file exists.
 */
#include "app/recent_lessons.h"

#include <wx/config.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>

namespace {
const char* const kGroup = "/RecentLessons";

// wxFileHistory reads and writes the current group; the caller's path is put back afterwards.
class InGroup {
public:
    explicit InGroup(wxConfigBase* config) : m_config(config), m_old(config->GetPath()) { config->SetPath(kGroup); }
    ~InGroup() { m_config->SetPath(m_old); }

private:
    wxConfigBase* m_config;
    wxString m_old;
};
}  // namespace

RecentLessons::RecentLessons(wxFrame* frame, wxMenu* fileMenu, std::function<void(const wxString&)> open)
    : m_history(kMaxLessons, kFirstId), m_open(std::move(open)) {
    auto* menu = new wxMenu;
    fileMenu->Insert(0, wxID_ANY, "Recent &lessons", menu, "Open a lesson opened before");
    fileMenu->InsertSeparator(1);
    m_history.UseMenu(menu);
    if (wxConfigBase* config = wxConfigBase::Get()) {
        InGroup group(config);
        m_history.Load(*config);
    }
    // The handler captures this, so the object must live as long as the frame can send these menu
    // events.
    frame->Bind(wxEVT_MENU, [this](wxCommandEvent& event) { Choose(event.GetId()); }, kFirstId,
                kFirstId + kMaxLessons - 1);
}

void RecentLessons::Add(const wxString& path) {
    m_history.AddFileToHistory(path);
    Save();
}

void RecentLessons::Choose(int id) {
    // Id 5203 gives index 3; an id below kFirstId would wrap to a huge index, which the next test
    // rejects.
    const size_t index = static_cast<size_t>(id - kFirstId);
    if (index >= m_history.GetCount()) return;
    const wxString path = m_history.GetHistoryFile(index);
    if (!wxFileName::FileExists(path)) {
        wxLogMessage("recent lesson not found: %s", path);
        m_history.RemoveFileFromHistory(index);
        Save();
        return;
    }
    m_open(path);
}

void RecentLessons::Save() {
    wxConfigBase* config = wxConfigBase::Get();
    if (!config) return;
    // Entries past the new count would come back at the next start.
    config->DeleteGroup(kGroup);
    {
        InGroup group(config);
        m_history.Save(*config);
    }
    config->Flush();
}
