/*
 * Shows a modal dialog for each question and turns its return code into an Answer, or into a bool
 * with the text or path written to the caller's string. On a cancel that string is left as it was,
 * so a caller must test the result before using it.
 */
#include "app/questions.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "lesson/recording_files.h"

UserQuestions::Answer DialogQuestions::AskYesNoCancel(const wxString& message, const wxString& caption) {
    wxMessageDialog dialog(nullptr, message, caption, wxYES_NO | wxCANCEL | wxNO_DEFAULT | wxICON_INFORMATION);
    switch (dialog.ShowModal()) {
        case wxID_YES:
            return Answer::Yes;
        case wxID_NO:
            return Answer::No;
        // Closing the dialog without pressing a button also counts as Cancel.
        default:
            return Answer::Cancel;
    }
}

bool DialogQuestions::AskText(const wxString& message, const wxString& caption, const wxString& defaultValue,
                              wxString& answer) {
    wxTextEntryDialog dialog(m_frame, message, caption, defaultValue, wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK) return false;
    answer = dialog.GetValue();
    return true;
}

// wxFD_CHANGE_DIR makes the chosen file's folder the working directory of the process, so relative
// paths resolve there afterwards.
bool DialogQuestions::AskOpenPath(wxString& path) {
    // Memo files stay the first choice; the second lets a user reach a recording of their own,
    // which the reader offers to make a lesson from.
    wxFileDialog dialog(m_frame, "Choose a sound file or memo file", "", "",
                        "memo files (*.wmo)|*.wmo|recordings (MP3, M4A, WAV, video, ...)|" + RecordingFilePatterns(), wxFD_OPEN | wxFD_CHANGE_DIR);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.GetPath();
    return true;
}

UserQuestions::Answer DialogQuestions::AskYesNo(const wxString& message, const wxString& caption) {
    wxMessageDialog dialog(m_frame, message, caption, wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION);
    // Every code but wxID_YES counts as No, so this question never answers Cancel.
    return dialog.ShowModal() == wxID_YES ? Answer::Yes : Answer::No;
}

bool DialogQuestions::AskFilePath(const wxString& message, const wxString& wildcard, const wxString& folder,
                                  wxString& path) {
    wxFileDialog dialog(m_frame, message, folder, "", wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.GetPath();
    return true;
}
