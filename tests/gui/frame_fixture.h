#pragma once
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/questions.h"
#include "canvas/myCanvasPanel.h"
#include "tests/support/fake_sound.h"

// Answers the reader's questions from queues that a test fills; every question asked is kept.
class ScriptedQuestions : public UserQuestions {
public:
    Answer AskYesNoCancel(const wxString& message, const wxString& caption) override {
        asked.push_back(caption + " | " + message);
        if (yesNoCancel.empty()) return Answer::Cancel;
        Answer a = yesNoCancel.front();
        yesNoCancel.pop_front();
        return a;
    }
    bool AskText(const wxString& message, const wxString& caption, const wxString& defaultValue,
                 wxString& answer) override {
        asked.push_back(caption + " | " + message + " | " + defaultValue);
        if (texts.empty() || !texts.front()) {
            if (!texts.empty()) texts.pop_front();
            return false;
        }
        answer = *texts.front();
        texts.pop_front();
        return true;
    }
    bool AskOpenPath(wxString& path) override {
        asked.push_back("open");
        if (paths.empty() || !paths.front()) {
            if (!paths.empty()) paths.pop_front();
            return false;
        }
        path = *paths.front();
        paths.pop_front();
        return true;
    }

    std::deque<Answer> yesNoCancel;
    std::deque<std::optional<wxString>> texts;  // nullopt: the user cancels
    std::deque<std::optional<wxString>> paths;
    std::vector<wxString> asked;
};

// A fresh reader window per test, started as the program starts it (without a command-line path),
// with scripted questions and a sound device that records instead of playing.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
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

    MyFrame* frame = nullptr;
    ScriptedQuestions* questions = nullptr;
    RecordingSoundDevice* sound = nullptr;
};
