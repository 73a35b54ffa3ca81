/*
 * Encodes mono 16-bit samples with LAME and writes the MP3 bytes to a newly created file. Open
 * sets up the encoder, the file and one output buffer, which Write and Finish both reuse for
 * LAME's output before passing it to WriteBytes. Write may be called repeatedly; Finish must come
 * last, since it drains the encoder, goes back to fill in the tag and closes both handles. After a
 * failed Write, both handles stay open until Release runs, from the destructor or the next Open.
 */
#include "audio/mp3_encoder.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kChunk = 8192;  // samples handed to LAME at a time
}

Mp3Encoder::~Mp3Encoder() { Release(); }

// Can run in any state, twice in a row too: each handle is reset to its closed value (null, -1)
// once freed. The file itself stays on disk.
void Mp3Encoder::Release() {
    if (m_lame) lame_close(m_lame);
    m_lame = nullptr;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

bool Mp3Encoder::Open(const std::string& path, long rate, std::string& error) {
    Release();
    m_path = path;
    m_lame = lame_init();
    if (!m_lame) {
        error = "out of memory";
        return false;
    }
    lame_set_num_channels(m_lame, 1);
    lame_set_mode(m_lame, MONO);
    lame_set_in_samplerate(m_lame, static_cast<int>(rate));
    lame_set_out_samplerate(m_lame, static_cast<int>(rate));
    lame_set_VBR(m_lame, vbr_default);
    lame_set_VBR_quality(m_lame, 4.0f);
    lame_set_bWriteVbrTag(m_lame, 1);
    if (lame_init_params(m_lame) < 0) {
        error = "LAME cannot make an MP3 at " + std::to_string(rate) + " Hz";
        Release();
        return false;
    }
    // Created only after LAME has accepted the settings, so a refused rate leaves no file behind.
    // O_EXCL makes an existing path an error instead of overwriting it.
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        Release();
        return false;
    }
    // LAME's own bound for a chunk: 1.25 times the samples plus 7200 bytes.
    m_buffer.resize(kChunk * 5 / 4 + 7200);
    return true;
}

bool Mp3Encoder::WriteBytes(const unsigned char* data, size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t n = write(m_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as a full disk.
        if (n <= 0) {
            error = "cannot write " + m_path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Mp3Encoder::Write(const int16_t* samples, size_t count, std::string& error) {
    if (!m_lame) {
        error = "internal error: the MP3 encoder is not open";
        return false;
    }
    while (count > 0) {
        // 20000 samples go in as 8192, 8192 and 3616, so the output buffer of 17440 bytes holds
        // what each call can give.
        const size_t n = std::min(count, kChunk);
        const int bytes = lame_encode_buffer(m_lame, samples, nullptr, static_cast<int>(n), m_buffer.data(),
                                             static_cast<int>(m_buffer.size()));
        if (bytes < 0) {
            error = "LAME failed to encode " + m_path + " (error " + std::to_string(bytes) + ")";
            return false;
        }
        // LAME may keep samples back and give 0 bytes; WriteBytes then does nothing.
        if (!WriteBytes(m_buffer.data(), static_cast<size_t>(bytes), error)) return false;
        samples += n;
        count -= n;
    }
    return true;
}

bool Mp3Encoder::Finish(std::string& error) {
    if (!m_lame) {
        error = "internal error: the MP3 encoder is not open";
        return false;
    }
    const int bytes = lame_encode_flush(m_lame, m_buffer.data(), static_cast<int>(m_buffer.size()));
    if (bytes < 0 || !WriteBytes(m_buffer.data(), static_cast<size_t>(std::max(bytes, 0)), error)) {
        if (bytes < 0) error = "LAME failed to finish " + m_path;
        return false;
    }
    // The first frame LAME wrote holds room for the tag, which only now knows the frame count,
    // the seek table and the encoder's delay and padding.
    unsigned char tag[2880];
    const size_t tagSize = lame_get_lametag_frame(m_lame, tag, sizeof tag);
    if (tagSize > 0 && tagSize <= sizeof tag) {
        size_t done = 0;
        while (done < tagSize) {
            // Writes at absolute offsets from the start of the file, over the bytes already there,
            // so the file does not grow.
            const ssize_t n = pwrite(m_fd, tag + done, tagSize - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = "cannot write " + m_path + ": " + std::strerror(errno);
                return false;
            }
            done += static_cast<size_t>(n);
        }
    }
    const bool synced = fsync(m_fd) == 0;
    // Kept now because close can overwrite errno.
    const int why = errno;
    const bool closed = close(m_fd) == 0;
    m_fd = -1;
    lame_close(m_lame);
    m_lame = nullptr;
    if (!synced || !closed) {
        error = "cannot write " + m_path + ": " + std::strerror(synced ? errno : why);
        return false;
    }
    return true;
}
