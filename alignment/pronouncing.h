#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

// The form a transcript word is looked up by: lower case, the punctuation around it dropped
// ("Well," -> "well", "'7:30'" -> "7:30"); what is inside a word stays ("don't", "u.s.").
// Empty when nothing speakable is left.
std::string SpokenForm(const std::string& utf8Word);

// Pronunciations in the acoustic model's phones (ARPAbet, e.g. "D OW N T") for a set of words:
// from the model's pronouncing dictionary where it has them, otherwise from espeak-ng's phonemes
// mapped onto the model's phones, otherwise letter by letter. Every word with a letter or a digit
// gets one, so no transcript word is left out of the grammar for lack of a pronunciation.
class PronouncingDictionary {
public:
    // `words` are spoken forms. False with `error` when the dictionary cannot be read.
    bool Load(const std::string& dictionaryPath, const std::set<std::string>& words, std::string& error);
    // All pronunciations of a word (variants first to last); empty for an unknown word.
    const std::vector<std::string>& Pronunciations(const std::string& word) const;
    // How many words got theirs from espeak-ng or the letters rather than the dictionary.
    int Guessed() const { return m_guessed; }
    // The dictionary file the recogniser reads: "word phones" lines, variants as word(2).
    std::string DictionaryText() const;

private:
    std::map<std::string, std::vector<std::string>> m_entries;
    int m_guessed = 0;
};

// espeak-ng's ASCII phoneme names (as espeak_TextToPhonemes gives them, stress marks and
// separators included) as model phones; unknown names are left out.
std::string EspeakToModelPhones(const std::string& espeakPhonemes);
// The phones espeak-ng gives for a piece of English text; empty when espeak-ng is unavailable.
std::string EspeakPhones(const std::string& utf8Text);
