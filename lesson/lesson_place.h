#pragma once
#include <string>

// Where a lesson made from `recording` keeps its MP3; its other files are named by that MP3's
// path without ".mp3". An MP3 recording is the lesson's own MP3 when the lesson is made beside
// it (`outDir` empty); any other recording gets an MP3 of the same name made from it, or
// "<name>-lesson.mp3" when that name is the recording itself (a WAV named ".mp3"), which is
// never changed.
std::string LessonSoundPath(const std::string& recording, const std::string& outDir, bool recordingIsMp3);
