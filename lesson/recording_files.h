#pragma once
#include <string>

// The files that go with a recording when a lesson is made from it.

// Where a lesson made from `recording` keeps its MP3; its other files are named by that MP3's
// path without ".mp3". An MP3 recording is the lesson's own MP3 when the lesson is made beside
// it (`outDir` empty); any other recording gets an MP3 of the same name made from it, or
// "<name>-lesson.mp3" when that name is the recording itself (a WAV named ".mp3"), which is
// never changed.
std::string LessonSoundPath(const std::string& recording, const std::string& outDir, bool recordingIsMp3);

// A transcript beside the recording with the same name: subtitles first ("talk.srt", "talk.vtt",
// then "talk.en.srt" and the like, whose times guide the placement), then "talk.txt". Empty when
// there is none.
std::string SameStemTranscript(const std::string& recording);

// File dialog patterns ("*.mp3;*.MP3;*.m4a;...") for the recordings a lesson can be made from.
// A file dialog filters by name; the maker itself goes by content.
std::string RecordingFilePatterns();
