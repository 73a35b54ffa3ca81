#pragma once
#include <string>

#include "memo/arch_memo.h"
#include "platform/message_sink.h"

// The memo list file (".wmo"): a version line, the number of memos, and per memo the parameter
// memo's record, the priority memo's record, the entry count and the entries' records. A record
// is eight lines: text, type text, four whole numbers, two reals ("%f"). Line breaks inside texts
// are stored as "&#xD;". Written with CR LF; CR LF and LF are read alike.

struct MemoLists {
    MemoList params;
    MemoList priorities;
    GroupList groups;
};

enum class MemoFileParse { Ok, NoVersion, Broken };
// Parses a whole file. A file that ends early or holds a number that does not parse is Broken
// and yields nothing: a partial list would be saved over the user's file at the next change.
MemoFileParse ParseMemoList(const std::string& bytes, MemoLists& out);

// Whether a file that starts with `head` is meant as a memo list, however damaged: its first line
// that is not blank names the version ("Ver."). Every file ParseMemoList takes passes; a text
// such as a transcript, an empty file or one of NUL bytes does not. Decides whether a ".txt"
// beside a recording is its memo list, since a transcript is often named like the recording.
bool LooksLikeMemoList(const std::string& head);

// The file's text for the lists, lines ending in LF (TextFileWriter writes them as CR LF). False,
// with `bytes` incomplete, when a list holds a missing record or group.
bool FormatMemoList(const MemoList& params, const MemoList& priorities, const GroupList& groups,
                    std::string& bytes);

// Reads the memo list of the lesson whose MP3 is `soundPath` and appends its memos to the three
// lists (which the caller has emptied). memoFileKind 0 falls back to the ".txt" import when there
// is no ".wmo" (a ".txt" that is no memo list counts as none); 1 reads only the ".wmo". Every outcome is logged; false when nothing was read.
bool ReadMemoListFile(const std::string& soundPath, int memoFileKind, MemoList& params,
                      MemoList& priorities, GroupList& groups, const MessageSink& log);

// Saves the lists as the lesson's ".wmo". The new list is written to a hidden file of this save's
// own beside it, flushed to the disk and renamed over the ".wmo", so that every failure, and a
// reader killed half way, leaves the old file whole. The new file keeps the old one's
// permissions; a ".wmo" that is read-only, or not a regular file, is not replaced.
bool SaveMemoListFile(const std::string& soundPath, const MemoList& params,
                      const MemoList& priorities, const GroupList& groups, const MessageSink& log);
