#include "scripts/script_filters.h"

#include "platform/text_file.h"

namespace {

bool Contains(const std::string& line, const char* text) {
    return line.find(text) != std::string::npos;
}

bool InOrder(const std::string& line, std::initializer_list<const char*> words) {
    return MarkersInOrder(line, words.begin(), words.size());
}

void WithBreak(const std::string& line, std::string& out) {
    out += line;
    out += '\n';
}

// Steps 1 to 10 of the markup pass that the generic and VOA pages share. The VOA2 layout keeps
// "&quot;" and "<br>" for its own re-flow and lets a tag run on to the line end.
struct MarkupPass {
    bool quotToBlank = false;
    bool breaks = true;
    bool tagsThroughLineEnd = false;

    void run(std::string& line) const {
        StripTags(line, "<a href=", tagsThroughLineEnd);
        ReplaceAll(line, "</a>", " ");
        StripTags(line, "<font ", tagsThroughLineEnd);
        ReplaceAll(line, "</font>", " ");
        StripTags(line, "<span ", tagsThroughLineEnd);
        ReplaceAll(line, "</span>", " ");
        for (const char* tag : {"<span>", "<em>", "</em>", "<u>", "</u>", "<sup>", "</sup>",
                                "<strong>", "</strong>"})
            ReplaceAll(line, tag, " ");
        if (quotToBlank) ReplaceAll(line, "&quot;", " ");
        ReplaceAll(line, "&nbsp;", " ");
        ReplaceAll(line, "&lsquo;", "'");
        ReplaceAll(line, "&rsquo;", "'");
        ReplaceAll(line, "&ldquo;", "\"");
        ReplaceAll(line, "&rdquo;", "\"");
        ReplaceAll(line, "&mdash;", " - ");
        if (breaks) ReplaceAll(line, "<br>", "\n");
    }
};

// Pages without a script region: every line is cleaned and written with a break.
class PlainFilter : public ScriptFilter {
public:
    explicit PlainFilter(bool quotToBlank) { m_pass.quotToBlank = quotToBlank; }
    void feed(std::string line, std::string& out) override {
        m_pass.run(line);
        WithBreak(line, out);
    }

private:
    MarkupPass m_pass;
};

// Pages whose script lies between a start and an end marker, possibly in several regions. The
// line order is fixed: extra lines (headings, titles) first, then the start test while outside,
// the passes and the write while inside, and the end test last.
class RegionFilter : public ScriptFilter {
public:
    void feed(std::string line, std::string& out) override {
        extraLines(line, out);
        if (!m_inRegion) {
            if (!isStart(line)) return;
            m_inRegion = true;
            if (writesStartLine()) {
                process(line, out);
            }
        } else {
            process(line, out);
        }
        if (isEnd(line)) m_inRegion = false;
    }

protected:
    virtual void extraLines(std::string& /*line*/, std::string& /*out*/) {}
    virtual bool isStart(const std::string& line) const = 0;
    virtual bool writesStartLine() const = 0;
    // Passes and the write of a region line.
    virtual void process(std::string& line, std::string& out) = 0;
    virtual bool isEnd(const std::string& line) const = 0;

private:
    bool m_inRegion = false;
};

const char kHeading[] = "<h2 class=\"PrinterFriendlyHead\">";

// Printer-friendly pages and Storynory pages carry the title as a heading line, wherever it is.
void HeadingLine(std::string& line, std::string& out) {
    if (!Contains(line, kHeading)) return;
    ReplaceAll(line, kHeading, "");
    ReplaceAll(line, "</h2>", "");
    ReplaceAll(line, "<br>", "\n");
    WithBreak(line, out);
}

class StFilter : public RegionFilter {
public:
    explicit StFilter(const std::string& baseName) {
        // Pages of these weeks put part of the script itself inside anchors.
        for (const char* date : {"20100514", "20100521", "20100528", "20100604", "20100611"})
            if (Contains(baseName, date)) m_keepAnchors = true;
    }

protected:
    void extraLines(std::string& line, std::string& out) override { HeadingLine(line, out); }
    bool isStart(const std::string& line) const override {
        return Contains(line, kParagraph);
    }
    bool writesStartLine() const override { return true; }
    void process(std::string& line, std::string& out) override {
        ReplaceAll(line, kParagraph, "");
        if (!m_keepAnchors) {
            StripTags(line, "<a href=");
            ReplaceAll(line, "</a>", " ");
        }
        ReplaceAll(line, "<br>", "\n");
        out += line;
    }
    bool isEnd(const std::string& line) const override { return Contains(line, "<h4>"); }

private:
    static constexpr const char* kParagraph = "<p class=\"PrinterFriendlyP\">";
    bool m_keepAnchors = false;
};

class StorynoryFilter : public RegionFilter {
protected:
    void extraLines(std::string& line, std::string& out) override { HeadingLine(line, out); }
    bool isStart(const std::string& line) const override {
        return Contains(line, "<div class='story'>");
    }
    bool writesStartLine() const override { return true; }
    void process(std::string& line, std::string& out) override {
        StripTags(line, "<span class=");
        ReplaceAll(line, "</span>", " ");
        ReplaceAll(line, "<br>", "\n");
        out += line;
    }
    bool isEnd(const std::string& line) const override { return Contains(line, "<h4>"); }
};

class VoaFilter : public RegionFilter {
protected:
    bool isStart(const std::string& line) const override {
        return InOrder(line, {"sectionHeader", "Related", "Articles"});
    }
    bool writesStartLine() const override { return false; }
    void process(std::string& line, std::string& out) override {
        MarkupPass{}.run(line);
        ReplaceAll(line, "<br />", "\n");
        WithBreak(line, out);
    }
    bool isEnd(const std::string& line) const override {
        return InOrder(line, {"sectionHeader", "Comments"});
    }
};

// The second VOA layout breaks paragraphs over page lines: the page's own line ends become
// blanks and text lines end only at line breaks and paragraph ends.
class Voa2Filter : public RegionFilter {
protected:
    bool isStart(const std::string& line) const override {
        return InOrder(line, {"Article", "Goes", "Here"});
    }
    bool writesStartLine() const override { return false; }
    void process(std::string& line, std::string& out) override {
        MarkupPass pass;
        pass.breaks = false;
        pass.tagsThroughLineEnd = true;
        pass.run(line);
        ReplaceAll(line, "\n", " ");
        ReplaceAll(line, "<br>", "\n");
        ReplaceAll(line, "<br />", "\n");
        ReplaceAll(line, "</p>", "</p>\n");
        ReplaceAll(line, "</P>", "</P>\n");
        out += line;
    }
    bool isEnd(const std::string& line) const override {
        return InOrder(line, {"Article", "End"});
    }
};

// The ESL page keeps its script in table cells; its own line ends mean nothing, "<br>" does.
void EslPass(std::string& line) {
    for (const char* text : {"\n", "\t", "</span>", "</table>", "<tr>", "</tr>", "<td>", "</td>",
                             "<b>", "</b>", "<span class=\"pod_body\">", "<span class=\"pod_body \">"})
        ReplaceAll(line, text, "");
    ReplaceAll(line, "<br>", "\n");
    // The page's right single quotation mark (0x92) in contractions and possessives.
    for (char letter : std::string("tvsmrdla")) {
        ReplaceAll(line, std::string("\x92") + letter, std::string("'") + letter);
    }
}

class EslFilter : public RegionFilter {
protected:
    void extraLines(std::string& line, std::string& out) override {
        if (InOrder(line, {"<title>", "</title>"})) {
            EslPass(line);
            out += line;
        }
        if (InOrder(line, {"<TITLE>", "</TITLE>"})) {
            EslPass(line);
            out += line;
        }
    }
    bool isStart(const std::string& line) const override {
        return Contains(line, "podcast_table_home");
    }
    bool writesStartLine() const override { return false; }
    void process(std::string& line, std::string& out) override {
        EslPass(line);
        out += line;
    }
    bool isEnd(const std::string& line) const override { return Contains(line, "Script by"); }
};

}  // namespace


void StripTags(std::string& line, const std::string& prefix, bool throughLineEnd) {
    if (prefix.empty()) return;
    for (;;) {
        std::string::size_type start = line.find(prefix);
        if (start == std::string::npos) return;
        std::string::size_type close = line.find('>', start);
        if (close == std::string::npos && throughLineEnd) close = line.find('\n', start);
        if (close != std::string::npos) {
            ReplaceAll(line, line.substr(start, close - start + 1), " ");
            continue;
        }
        // Unclosed tag: it runs to the end of the line, so nothing after it is text.
        std::string::size_type end = line.size();
        if (end > start && line[end - 1] == '\n') --end;
        line.replace(start, end - start, " ");
    }
}

bool MarkersInOrder(const std::string& line, const char* const* words, std::size_t count) {
    std::string::size_type previous = std::string::npos;
    for (std::size_t i = 0; i < count; ++i) {
        std::string::size_type pos = line.find(words[i]);
        if (pos == std::string::npos) return false;
        if (previous != std::string::npos && pos <= previous) return false;
        previous = pos;
    }
    return true;
}

std::unique_ptr<ScriptFilter> MakeScriptFilter(FilterKind kind, const std::string& baseName) {
    switch (kind) {
        case FilterKind::Esl: return std::make_unique<EslFilter>();
        case FilterKind::St: return std::make_unique<StFilter>(baseName);
        case FilterKind::Storynory: return std::make_unique<StorynoryFilter>();
        case FilterKind::Std2: return std::make_unique<PlainFilter>(false);
        case FilterKind::Std3: return std::make_unique<PlainFilter>(true);
        case FilterKind::Voa: return std::make_unique<VoaFilter>();
        case FilterKind::Voa2: return std::make_unique<Voa2Filter>();
        case FilterKind::None: break;
    }
    return nullptr;
}

bool FilterLines(FilterKind kind, const std::string& baseName, TextLineReader& in,
                 std::size_t lineBuffer, TextFileWriter& out) {
    std::unique_ptr<ScriptFilter> filter = MakeScriptFilter(kind, baseName);
    if (!filter) return false;
    std::string line;
    std::string kept;
    bool ok = true;
    while (in.readLine(line, lineBuffer)) {
        kept.clear();
        filter->feed(line, kept);
        if (!kept.empty() && !out.write(kept)) ok = false;
    }
    return ok;
}
