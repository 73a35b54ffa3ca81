#pragma once
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "lesson/lesson_maker.h"
#include "platform/message_sink.h"

class UserQuestions;
class wxWindow;

// Makes a lesson from a recording, from the window: asks for the MP3 and, if the user has one,
// its transcript, runs the lesson maker on a worker thread behind a progress dialog (Cancel, time
// left) and says in the log what came of it. The lesson is written next to the recording; the
// caller opens it.
// Once an end of the reader was asked for (a termination signal while a question was on the
// screen), it asks nothing more and starts no job.
class LessonMakerFlow {
public:
    // MakeLesson, or a stand-in for tests.
    using Maker = std::function<LessonResult(const LessonOptions&, const std::function<void(double)>&,
                                             const std::atomic<bool>&)>;

    // `log` is the frame's log, which shows a path that is not UTF-8 as well.
    LessonMakerFlow(wxWindow* parent, UserQuestions& questions, MessageSink log, Maker maker = MakeLesson)
        : m_parent(parent), m_questions(questions), m_log(std::move(log)), m_maker(std::move(maker)) {}

    // The menu command. The new lesson's MP3 when one was made. Nothing while another job runs.
    std::optional<std::string> AskAndMake();

    // Opening `recording` found no memo list beside it: offers to make a lesson. False when the
    // user declines (the opening goes on as before); otherwise `made` is the new lesson's MP3, or
    // empty when none was made.
    bool Offer(const std::string& recording, std::string& made);

private:
    std::optional<std::string> AskTranscriptAndMake(const std::string& recording);
    std::optional<std::string> Make(const std::string& recording, const std::string& transcript);

    wxWindow* m_parent;
    UserQuestions& m_questions;
    MessageSink m_log;
    Maker m_maker;
};
