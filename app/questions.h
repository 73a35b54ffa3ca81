#pragma once
#include <wx/string.h>

// The modal questions the reader asks. The frame answers them with real dialogs; tests install
// a scripted answerer so that every path behind a question runs on the real frame.
class UserQuestions {
public:
    enum class Answer { Yes, No, Cancel };
    virtual ~UserQuestions() = default;
    // Yes / No / Cancel with No as the default button and the information icon.
    virtual Answer AskYesNoCancel(const wxString& message, const wxString& caption) = 0;
    // A text entry dialog; false when cancelled.
    virtual bool AskText(const wxString& message, const wxString& caption,
                         const wxString& defaultValue, wxString& answer) = 0;
    // The "open" file dialog; false when cancelled.
    virtual bool AskOpenPath(wxString& path) = 0;
    // Yes / No with Yes as the default button and the question icon.
    virtual Answer AskYesNo(const wxString& message, const wxString& caption) = 0;
    // An "open" file dialog for one existing file matching `wildcard`, starting in `folder`
    // (empty: where the last one was); false when cancelled.
    virtual bool AskFilePath(const wxString& message, const wxString& wildcard, const wxString& folder,
                             wxString& path) = 0;
};

class wxWindow;
// The real dialogs, parented as the reader's questions are.
class DialogQuestions : public UserQuestions {
public:
    explicit DialogQuestions(wxWindow* frame) : m_frame(frame) {}
    Answer AskYesNoCancel(const wxString& message, const wxString& caption) override;
    bool AskText(const wxString& message, const wxString& caption, const wxString& defaultValue,
                 wxString& answer) override;
    bool AskOpenPath(wxString& path) override;
    Answer AskYesNo(const wxString& message, const wxString& caption) override;
    bool AskFilePath(const wxString& message, const wxString& wildcard, const wxString& folder,
                     wxString& path) override;

private:
    wxWindow* m_frame;
};
