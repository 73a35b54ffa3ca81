#pragma once
#include <wx/filehistory.h>
#include <wx/string.h>

#include <functional>

class wxConfigBase;
class wxFrame;
class wxMenu;

// The lessons opened last, newest first, under File > Recent lessons, so that a user comes back
// to yesterday's lesson in one step. They are kept in the user's settings (wxConfig) and written
// at once, so a crash loses none. Their menu ids lie outside the frame's fixed 5006-5075.
class RecentLessons {
public:
    static constexpr int kFirstId = 5200;
    static constexpr int kMaxLessons = 9;

    // Puts the submenu at the top of `fileMenu` and runs `open` with the path of a chosen lesson.
    RecentLessons(wxFrame* frame, wxMenu* fileMenu, std::function<void(const wxString&)> open);

    // A lesson that has just opened goes to the top of the list.
    void Add(const wxString& path);
    size_t Count() const { return m_history.GetCount(); }
    wxString Path(size_t i) const { return m_history.GetHistoryFile(i); }

private:
    void Choose(int id);
    void Save();

    wxFileHistory m_history;
    std::function<void(const wxString&)> m_open;
};
