#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct mpg123_handle_struct;
struct Mpg123Stream;
struct Mp3OutputFormat;

// Byte offsets of every MPEG frame of one file, as a walk over the frame headers finds them (the
// frames libmpg123 finds, see MpegFrameWalker). With it a seek jumps straight to the frame it
// needs instead of reading the file up to there, which on an hour-long recording costs hundreds
// of milliseconds.
struct MpegIndex {
    std::string path;
    off_t fileSize = 0;
    int64_t fileMtimeNs = 0;
    std::vector<off_t> offsets;
    off_t step = 1;

    // The frames of a file joined from parts in different formats, for placing a sample: the
    // library converts later parts to the first one's format but counts their samples as if the
    // whole file were in it, so its own sample seeks land up to a frame or more away.
    struct Run {
        int64_t firstFrame = 0;
        long rate = 0;
        int layer = 0;
        int version = 0;  // mpg123_version
        bool mono = false;
        bool freeFormat = false;  // no bit rate in the header: the library guesses the frame length
        bool operator==(const Run& o) const {
            return rate == o.rate && layer == o.layer && version == o.version && mono == o.mono &&
                   freeFormat == o.freeFormat;
        }
    };
    // One run of frames per format; a single run for an ordinary file.
    std::vector<Run> runs;
    // Frames go on past the end the encoder's tag announces (files joined in one format, the
    // first one's tag kept): the library cuts the first part's padding and more where that part
    // ends, so the samples of later frames do not follow from their frame numbers either.
    bool pastTagEnd = false;
    // The frames the tag announces, when it gives the encoder's delay and padding (only then
    // does the library cut anything where they end).
    int64_t tagFrames = 0;
    // Only for a joined file (above): where each frame's output begins in a decode from the
    // start in the output format below, and one more entry for the end of the output.
    std::vector<int64_t> frameStarts;
    long outputRate = 0;
    int outputChannels = 0;
    bool Joined() const { return runs.size() > 1 || pastTagEnd; }

    // True while the file on disk is still the one the index was built from.
    bool Matches(const std::string& otherPath) const;
};

// The frames an index build has walked so far, shared with a decoder that seeks before the build
// is done: it waits for the walk to pass the frame it needs instead of walking the same headers
// again on its own.
class MpegWalkProgress {
public:
    // For the walk: more frames (`firstChange`, the first frame of another format or past the
    // tag's end, or -1), then the end of the walk, `complete` unless it was cancelled.
    void Add(const std::vector<off_t>& offsets, size_t from, int64_t firstChange);
    void Finish(bool complete);
    // Waits until `frame` has been walked or the walk has ended, and adds to `offsets` those walked
    // since it was last given. False when the walk was cancelled before `frame`: the caller walks
    // for itself.
    bool WaitFor(int64_t frame, std::vector<off_t>& offsets, int64_t& firstChange);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<off_t> m_offsets;
    int64_t m_firstChange = -1;
    bool m_done = false;
    bool m_complete = false;
};

// Walks every frame header of the file; a joined file is decoded once as well, for where its
// frames' output begins. Gives null when the file cannot be read as MPEG audio, or when `cancel`
// became true on the way. `progress`, when given, hears of the frames as they are walked.
std::shared_ptr<const MpegIndex> BuildMpegIndex(const std::string& path, const std::atomic<bool>& cancel,
                                                MpegWalkProgress* progress = nullptr);

// One MP3 file decoded to signed 16-bit samples at the rate and channel count it starts with;
// a later part in another format (a joined file) is converted to that one.
// Gapless (encoder delay and padding removed) and sample exact: after SeekSample(s) the next
// samples read are, bit for bit, those a decode from the start gives from sample s on. Decodes as
// it is read, so memory does not grow with the length of the file. Sample positions count one
// sample per channel (a stereo pair is one position).
class Mp3Decoder {
public:
    Mp3Decoder();
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // `index`, when given and built from this file, makes seeks cheap.
    bool Open(const std::string& path, std::shared_ptr<const MpegIndex> index = nullptr);
    // Before Open: a stereo Layer III file is decoded as one channel, the mean of its two, which
    // the library forms before its filter bank and synthesis, so that only one channel goes
    // through them (a sixth of the decoding of a joint-stereo hour saved). Within a step of the
    // mean of a stereo decode's two channels, as the two round differently; seeks are as exact as
    // in stereo, against a decode from the start in this mode. A file that starts in Layer I or
    // II stays stereo, as Channels() then says: the library would give its left channel alone
    // (and does so for such a part later in a joined file).
    void MixToMono(bool on) { m_mixToMono = on; }
    // After Open, without an index: `walk`, of a build of one on its way, gives the frames a seek
    // needs as soon as they are walked, instead of the decoder walking them as well.
    void FollowIndexWalk(std::shared_ptr<MpegWalkProgress> walk) { m_walk = std::move(walk); }
    // Without an index, the first seek past a change of format in a joined file indexes the file
    // (its frame headers, and a decode of it all: seconds for an hour). Window code that has an
    // index on its way turns this off; until the index is there, such a seek is then placed by the
    // library, as many samples per frame as in the first part.
    void IndexJoinedFilesOnSeek(bool on) { m_indexJoinedOnSeek = on; }
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    // True when the index was handed to the library.
    bool UsesIndex() const { return m_usesIndex; }

    long Rate() const { return m_rate; }
    int Channels() const { return m_channels; }
    size_t BytesPerPosition() const { return static_cast<size_t>(m_channels) * 2; }

    bool SeekSample(int64_t position);
    // Fills up to `bytes` bytes; gives the count written, 0 at the end of the file or on an error.
    size_t Read(unsigned char* out, size_t bytes);

private:
    struct FormatScan;

    bool OpenHandle();
    // For a joined file with its frame table: from a frame some way before the one that holds
    // `position`, dropping what lies before it.
    bool SeekByFrameTable(int64_t position);
    // Without an index: walks frame headers up to `frame` (counted from 0), once, as far as the
    // farthest seek so far, or waits for the build on its way to walk them, and hands their offsets
    // to the library. False when the format changes on the way.
    bool HeadersReadTo(int64_t frame);
    bool SeekJoinedWithoutIndex(int64_t position);
    // Within the first frames a seek saves little, and the library's seek into the first frame
    // that gives sound rounds a few samples of the next frame differently from a decode from the
    // start (MPEG-2 files): there, decode from the start and drop what lies before `position`.
    bool DecodeFromStartTo(int64_t position);
    // Reads and throws away `count` sample positions (fewer at the end of the file).
    bool DropSamples(int64_t count);

    std::string m_path;
    std::shared_ptr<const MpegIndex> m_index;
    std::unique_ptr<Mpg123Stream> m_stream;
    mpg123_handle_struct* m_handle = nullptr;  // m_stream's
    std::unique_ptr<Mp3OutputFormat> m_format;    // found when the file was opened
    long m_rate = 0;
    int m_channels = 0;
    bool m_usesIndex = false;
    bool m_usesFrameTable = false;
    bool m_indexJoinedOnSeek = true;
    bool m_mixToMono = false;
    bool m_decoded = false;      // samples were decoded since the handle was opened
    bool m_ended = false;        // the output ended (or failed): nothing more until a seek
    std::unique_ptr<FormatScan> m_scan;
    std::shared_ptr<MpegWalkProgress> m_walk;
    std::vector<off_t> m_walked;  // offsets m_walk gave
    int m_layer = 0;
    int64_t m_frameSamples = 1;  // output samples of one frame
    long m_minPreframes = 0;
    long m_synthPeriod = 1;      // frames after which the synthesis buffer is back in step
    long m_tablePreframes = 3;   // frames decoded before the one sought, with a frame table
};
