#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One pocketsphinx decoder over 16 kHz mono samples. A decoder is not shared between threads;
// several may run side by side.
class Recogniser {
public:
    struct Word {
        std::string text;   // the dictionary word, variant marks dropped
        int64_t start = 0;  // samples from the start of what was passed in
        int64_t end = 0;
    };
    struct Setup {
        std::string acousticModel;  // folder
        std::string dictionary;     // "word phones" file holding every word used
        // ARPA file: the decoder recognises freely (Recognise); without one it aligns (Align).
        std::string languageModel;
    };

    Recogniser() = default;
    ~Recogniser();
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    bool Open(const Setup& setup, std::string& error);
    // Free recognition with the language model; silence and noise are left out.
    std::vector<Word> Recognise(const int16_t* samples, size_t count);
    // Forced alignment of `words` (dictionary words, in order). `required[k]` false lets the
    // grammar pass over word k, and each of `passable` (first and last word index) may be passed
    // over as a whole for less; silence and noise may come between any two words. Returns the
    // words the best path went through, each with its index into `words`; none when no path got
    // through. `wideSearch` keeps far more paths alive, for a window that found none.
    struct Placed {
        int index = 0;
        int64_t start = 0;
        int64_t end = 0;
    };
    std::vector<Placed> Align(const int16_t* samples, size_t count, const std::vector<std::string>& words,
                              const std::vector<bool>& required, const std::vector<std::pair<int, int>>& passable, bool wideSearch = false);

private:
    std::vector<Word> Decode(const int16_t* samples, size_t count);
    struct Impl;
    Impl* m_impl = nullptr;
};
