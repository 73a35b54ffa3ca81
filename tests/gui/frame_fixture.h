#pragma once
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/end_signals.h"
#include "app/frame.h"
#include "app/questions.h"
#include "canvas/myCanvasPanel.h"
#include "tests/support/fake_sound.h"

// Answers the reader's questions from queues that a test fills; every question asked is kept.
class ScriptedQuestions : public UserQuestions {
public:
    Answer AskYesNoCancel(const wxString& message, const wxString& caption) override {
        if (whileAsking) whileAsking();
        asked.push_back(caption + " | " + message);
        if (yesNoCancel.empty()) return Answer::Cancel;
        Answer a = yesNoCancel.front();
        yesNoCancel.pop_front();
        return a;
    }
    bool AskText(const wxString& message, const wxString& caption, const wxString& defaultValue,
                 wxString& answer) override {
        if (whileAsking) whileAsking();
        asked.push_back(caption + " | " + message + " | " + defaultValue);
        return Take(texts, answer);
    }
    bool AskOpenPath(wxString& path) override {
        if (whileAsking) whileAsking();
        asked.push_back("open");
        return Take(paths, path);
    }
    Answer AskYesNo(const wxString& message, const wxString& caption) override {
        if (whileAsking) whileAsking();
        asked.push_back(caption + " | " + message);
        if (yesNo.empty()) return Answer::No;
        Answer a = yesNo.front();
        yesNo.pop_front();
        return a;
    }
    bool AskFilePath(const wxString& message, const wxString&, const wxString& folder, wxString& path) override {
        if (whileAsking) whileAsking();
        asked.push_back(message);
        fileFolders.push_back(folder);
        return Take(files, path);
    }

    std::deque<Answer> yesNoCancel;
    std::deque<Answer> yesNo;  // empty: No
    std::deque<std::optional<wxString>> files;  // nullopt: the user cancels
    std::vector<wxString> fileFolders;          // where each file dialog started
    std::deque<std::optional<wxString>> texts;  // nullopt: the user cancels
    std::deque<std::optional<wxString>> paths;
    std::vector<wxString> asked;
    // Runs while each question is on the screen, before it is answered.
    std::function<void()> whileAsking;

private:
    // The next scripted answer; false (the user cancels) for nullopt or when none is left.
    static bool Take(std::deque<std::optional<wxString>>& answers, wxString& out) {
        if (answers.empty()) return false;
        const std::optional<wxString> a = answers.front();
        answers.pop_front();
        if (!a) return false;
        out = *a;
        return true;
    }
};

// A fresh reader window per test, started as the program starts it (without a command-line path),
// with scripted questions and a sound device that records instead of playing.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForgetTerminationRequests();
        frame = new MyFrame("Varnel reader");
        auto q = std::make_unique<ScriptedQuestions>();
        questions = q.get();
        frame->SetQuestions(std::move(q));
        auto s = std::make_unique<RecordingSoundDevice>();
        sound = s.get();
        frame->SetSoundDevice(std::move(s));
        frame->Show(true);
        Pump(50);
        frame->StartUp("");
    }

    void TearDown() override {
        if (frame) {
            frame->Destroy();
            wxTheApp->ProcessIdle();
            frame = nullptr;
        }
    }

    // Lets the event loop run (timers, repaints, child-process ends) for about `ms` milliseconds.
    static void Pump(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            wxYield();
            wxMilliSleep(2);
        } while (std::chrono::steady_clock::now() < end);
    }

    // Pumps until `done` holds or `ms` pass; returns whether it held.
    template <class Done>
    static bool PumpUntil(Done done, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            wxYield();
            wxMilliSleep(5);
        }
        return done();
    }

    // The log list's lines without their "HH:MM:SS: " time stamps.
    std::vector<std::string> Log() const {
        std::vector<std::string> out;
        for (unsigned i = 0; i < frame->m_lboxLog->GetCount(); ++i) {
            std::string line = std::string(frame->m_lboxLog->GetString(i).utf8_str());
            std::size_t stamp = line.find(": ");
            out.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
        return out;
    }
    bool Logged(const std::string& text) const {
        for (const auto& line : Log())
            if (line == text) return true;
        return false;
    }
    void ClearLog() { frame->m_lboxLog->Clear(); }

    static wxCommandEvent Command() { return wxCommandEvent(); }

    // A menu command as its accelerator sends it.
    void Menu(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    // The typing area holds `text` alone.
    void Type(const wxString& text) {
        frame->m_decttext->Clear();
        frame->m_decttext->AppendText(text);
    }

    MyFrame* frame = nullptr;
    ScriptedQuestions* questions = nullptr;
    RecordingSoundDevice* sound = nullptr;
};
