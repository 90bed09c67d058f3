#pragma once

#include "quillmar/CobHeader.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/ImageReader.h"

#include <cstddef>
#include <cstdint>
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

// A validated, read-only view of a COB image, which must outlive it. Reading
// stops with CobError only where nothing can be read (a refused version,
// counts below 1 or beyond the file, negative offsets); what lies beyond the
// end of the file reads as zeros and is reported to the sink as a warning.
class CobView {
public:
    static CobView read(std::string_view image, DiagnosticSink* warnings = nullptr);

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

    // Script i's words are the code block's [first, end): from its start
    // index to the next script's (the last to header word 3), clipped to the
    // code that lies in the file. A start that goes backwards gives an empty
    // script.
    struct Range {
        std::size_t first = 0, end = 0;
        std::size_t size() const { return end - first; }
    };
    Range scriptRange(std::size_t i) const;
    std::int32_t scriptStart(std::size_t i) const { return scriptStarts_[i]; }

private:
    std::string_view image_;
    CobHeader header_;
    NameTable pieceNames_, scriptNames_, soundNames_;
    WordTable scriptStarts_;
    std::size_t codeWords_ = 0;
    std::int64_t declaredCodeWords_ = 0;
};

} // namespace quillmar
