#pragma once
#include <cstddef>
#include <string>

// A server that has lost a file often still answers 200, with an error page or nothing at all.
// Stored under the lesson's MP3 or picture name, such a body would count as the media from then
// on and never be fetched again, so the download program looks at what arrived before the body
// takes the target's name. The reader says what it asks for through the target's name: every
// MP3 it fetches is "<base>.mp3" and every picture "<base>-NNNN.jpg".
enum class MediaKind { Mp3, Jpeg, Other };

// By the end of the name, ignoring ASCII case: ".mp3"; ".jpg" or ".jpeg"; anything else.
MediaKind MediaKindOfTarget(const std::string& path);

// How many leading bytes MediaBodyStartFits needs to decide.
constexpr std::size_t kMediaHeadSize = 4;

// Whether a body beginning with `head` (all of it, or its first kMediaHeadSize bytes) can be a
// file of that kind: an ID3 tag or an MPEG audio frame header for an MP3, the start-of-image
// marker followed by another marker for a JPEG. Any body fits Other.
bool MediaBodyStartFits(MediaKind kind, const std::string& head);
