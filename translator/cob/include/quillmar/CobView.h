#pragma once

#include "quillmar/CobHeader.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/ImageReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

// A table of words read in place in the image, entry by entry: a header may
// give counts as large as the file itself, and a copy of every table would
// take many times the file's size. Entries at or beyond the end read as 0.
struct WordTable {
    std::string_view image;
    std::int64_t offset = 0;
    std::size_t count = 0;
    std::size_t size() const { return count; }
    std::int32_t operator[](std::size_t i) const {
        const std::int64_t at = offset + 4 * static_cast<std::int64_t>(i);
        if (at >= 0 && at + 4 <= static_cast<std::int64_t>(image.size())) return ImageReader::load(image.data() + at);
        return ImageReader(image).word(at);
    }
    // Whether every entry lies wholly inside the file.
    bool inFile() const {
        return offset >= 0 && offset + 4 * static_cast<std::int64_t>(count) <= static_cast<std::int64_t>(image.size());
    }
};

// Names by number: the NUL-terminated bytes at the offset a table gives.
struct NameTable {
    WordTable offsets;
    std::size_t size() const { return offsets.size(); }
    // A name whose offset lies outside the file reads as empty, as the view's warning says.
    std::string_view operator[](std::size_t i) const {
        const std::int32_t at = offsets[i];
        return at < 0 ? std::string_view() : ImageReader(offsets.image).name(at);
    }
};

// Reads the header's words as they stand: 11 words, and for version 6 the
// sound table's two when the code starts at byte 52 or later.
CobHeader readCobHeader(std::string_view image);

// The error for a version other than 4 and 6, such as
// `refused version 5; accepted versions are 4 and 6`, adding that the file
// does not look like a COB file when its first four bytes are printable text.
Diagnostic refusedVersion(std::string_view image);

// A name as the listing's messages show it: UTF-8, and short even when the
// file holds a name of megabytes (60 characters, then "...").
std::string shortName(std::string_view cp1252);

// How a file is read where the modes' rules differ.
enum class ReadingRule {
    // The view's own: reading stops with CobError where nothing can be read.
    View,
    // The listing's: reading never stops, and the first fault by the
    // listing's checks is kept in fault(). A file has at least one script;
    // a table's offset, a name's offset and each script's start must make a
    // 32-bit byte position (from 1), and the first script's start must lie
    // in the file; the piece table is read only when there are pieces, the
    // statics and the sounds not at all. The warnings are the view's own, as
    // far as the view's own rule can read the file.
    Listing,
};

// What stops a reading by the listing's rule, and at which step: the steps
// come in the order the listing reads the file, the piece line first, so
// that a reader that writes as it goes stops at the same place.
struct CobFault {
    enum class Step {
        Version,    // a version other than 4 and 6 (an empty file too)
        PieceCount, // the piece count
        PieceTable, // the piece name table's offset
        PieceName,  // the name offset of piece `entry`
        Scripts,    // the script count, the scripts' tables, names and starts
    };
    Step step = Step::Version;
    std::size_t entry = 0;
    std::string message;
};

// A validated, read-only view of a COB image, which must outlive it. By the
// view's own rule reading stops with CobError only where nothing can be read
// (a refused version, counts below 0 or beyond the file, negative offsets);
// what lies beyond the end of the file reads as zeros and is reported to the
// sink as a warning.
class CobView {
public:
    static CobView read(std::string_view image, DiagnosticSink* warnings = nullptr,
                        ReadingRule rule = ReadingRule::View);

    // The first fault by the listing's rule; null by the view's own, or
    // when there is none.
    const CobFault* fault() const { return fault_ ? &*fault_ : nullptr; }

    std::string_view image() const { return image_; }
    const CobHeader& header() const { return header_; }

    std::size_t pieceCount() const { return pieceNames_.size(); }
    std::string_view pieceName(std::size_t i) const { return pieceNames_[i]; }
    std::size_t scriptCount() const { return scriptNames_.size(); }
    std::string_view scriptName(std::size_t i) const { return scriptNames_[i]; }
    std::size_t soundCount() const { return soundNames_.size(); }
    std::string_view soundName(std::size_t i) const { return soundNames_[i]; }
    std::int32_t staticCount() const { return header_.StaticVarCount; }

    // Words of the code block that lie in the file (at most header word 3).
    std::size_t codeWordCount() const { return codeWords_; }
    // Code word `index` of the block, read in place; 0 beyond the file.
    std::int32_t codeWord(std::size_t index) const {
        return index < codeWords_ ? ImageReader::load(image_.data() + header_.CodeOffset + 4 * index) : 0;
    }

    // By the view's own rule script i's words are the code block's
    // [first, end): from its start index to the next script's (the last to
    // header word 3), clipped to the code that lies in the file. A start
    // that goes backwards gives an empty script.
    struct Range {
        std::size_t first = 0, end = 0;
        std::size_t size() const { return end - first; }
    };
    // Inline: the decompiler asks for every script's range several times.
    Range scriptRange(std::size_t i) const {
        const auto clip = [this](std::int64_t index) {
            return static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(codeWords_)));
        };
        const std::int64_t start = scriptStarts_[i];
        const std::int64_t next =
            i + 1 < scriptStarts_.size() ? std::int64_t{scriptStarts_[i + 1]} : declaredCodeWords_;
        if (start < 0 || start > declaredCodeWords_ || next < start) return {clip(start), clip(start)};
        return {clip(start), clip(std::min(next, declaredCodeWords_))};
    }
    std::int32_t scriptStart(std::size_t i) const { return scriptStarts_[i]; }

    // Code words read in place: those wholly inside the file, then at most
    // one cut short by its end, whose missing bytes read as 0.
    struct WordRun {
        const char* whole = nullptr;
        std::size_t wholeCount = 0;
        std::size_t count = 0;
        std::int32_t tail = 0;
        std::int32_t operator[](std::size_t i) const {
            return i < wholeCount ? ImageReader::load(whole + 4 * i) : tail;
        }
    };

    // By the listing's rule the code is read by byte offsets in one pass:
    // script i's words run from `offset` (where the script before it
    // stopped; for the first, firstWordOffset()) up to the next script's
    // start (the last script's up to CodeOffset + 4 x CodeEnd), each word
    // that starts in the file. `offset` moves past them, so the reading
    // never moves back.
    WordRun scriptWords(std::size_t i, std::int64_t& offset) const;
    std::int64_t firstWordOffset() const { return startPosition(0) - 1; }
    // Script i's start as a byte position from 1: 4 x its start index +
    // CodeOffset + 1.
    std::int64_t startPosition(std::size_t i) const {
        return std::int64_t{scriptStarts_[i]} * 4 + header_.CodeOffset + 1;
    }

private:
    void readByOwnRule(DiagnosticSink* warnings);
    std::optional<CobFault> listingFault();

    std::string_view image_;
    CobHeader header_;
    NameTable pieceNames_, scriptNames_, soundNames_;
    WordTable scriptStarts_;
    std::size_t codeWords_ = 0;
    std::int64_t declaredCodeWords_ = 0;
    std::optional<CobFault> fault_;
};

} // namespace quillmar
