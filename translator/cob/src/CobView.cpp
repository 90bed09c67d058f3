/*
 * Reads the header and tables of a COB image into a CobView and checks them by one of two rules.
 * CobView::read runs the view's own rule first: it throws CobError for what it cannot read past
 * and reports the rest as warnings. Under the listing rule that exception is swallowed, and a
 * second pass in the listing's order returns the first fault as a value. Once the tables are set,
 * scriptWords cuts the code block into one run of words per script, moving the caller's offset
 * along.
 */
#include "quillmar/CobView.h"

#include "quillmar/CobError.h"
#include "quillmar/Codepage.h"

#include <algorithm>
#include <limits>
#include <string>

namespace quillmar {
namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

std::string decimal(std::int64_t value) { return std::to_string(static_cast<long long>(value)); }

// Without a sink the finding is dropped, so callers need not test for one.
void report(DiagnosticSink* sink, DiagnosticPlace place, std::string message) {
    if (sink) sink->report({Severity::Warning, std::move(place), std::move(message)});
}

[[noreturn]] void fail(const std::string& field, const std::string& message) {
    throw CobError("header: " + field + " " + message);
}

// What is wrong with a count, after "header: FIELD ", if anything. The
// listing asks for at least one script: a unit may have no piece at all (a
// wall), never no script.
std::optional<std::string> countFault(std::int32_t count, std::int64_t fileSize, std::int32_t least = 0) {
    if (count < least)
        return "is " + decimal(count) +
               (least > 0 ? ", but a file has at least 1" : ", but a count cannot be negative");
    // A coarse bound in bytes, though an entry takes 4: a 100-byte file passes with a count of 100
    // and fails with 101. It keeps the loops over a table in proportion to the file; entries past
    // the end are left to checkTable.
    if (count > fileSize) return decimal(count) + " is larger than the file (" + decimal(fileSize) + " bytes)";
    return std::nullopt;
}

// The fault test comes before the cast, which would turn a negative count into a huge one. The
// minimum stays 0 here, so the view's own rule accepts a file without scripts.
std::size_t checkedCount(const char* field, std::int32_t count, std::int64_t fileSize) {
    if (const auto fault = countFault(count, fileSize)) fail(field, *fault);
    return static_cast<std::size_t>(count);
}

// By the listing's rule an offset must name a byte of a 32-bit file
// position: not negative, and one below the largest value since positions
// count from 1. What is wrong with it, after "PLACE OFFSET ", if anything.
const char* positionFault(std::int32_t offset) {
    if (offset < 0) return "lies before the start of the file";
    if (offset == Int32Max) return "has no 32-bit byte position";
    return nullptr;
}

std::string tableEntry(const char* table, std::int32_t tableOffset, std::size_t index) {
    // The sum is made in 64 bits, since a table offset near the 32-bit limit would overflow. Entry
    // 3 of a table at 100 is shown with offset 112.
    return std::string(table) + ", entry " + decimal(static_cast<std::int64_t>(index)) + " (offset " +
           decimal(std::int64_t{tableOffset} + 4 * static_cast<std::int64_t>(index)) + ")";
}

// An offset beyond the end passes, because reads there give 0 and checkTable warns of them.
void checkOffset(const char* field, std::int32_t offset) {
    if (offset < 0) fail(field, decimal(offset) + " lies before the start of the file");
}

// One warning per table for entries beyond the end, and one for names whose
// offsets lie outside the file, naming the first of each.
void checkTable(const char* table, const char* field, const WordTable& entries, DiagnosticSink* sink) {
    if (entries.count == 0 || entries.inFile()) return;
    const std::int64_t size = static_cast<std::int64_t>(entries.image.size());
    // Rounds up, so an entry with at least one byte in the file counts as present. With 103 bytes
    // and a table at 92, (11 + 3) / 4 = 3: entry 2 at 100 is partly there and entry 3 is the first
    // one out. A table that starts past the end gives a value of 0 or less, hence the max.
    const std::int64_t firstOut = std::max<std::int64_t>(0, (size - entries.offset + 3) / 4);
    report(sink, DiagnosticPlace::tableEntry(table, firstOut, entries.offset + 4 * firstOut),
           "lies beyond the end of the file (" + decimal(size) + " bytes); " +
               decimal(static_cast<std::int64_t>(entries.count) - firstOut) + " of " +
               decimal(static_cast<std::int64_t>(entries.count)) + " entries read as 0 (" + field + " " +
               decimal(entries.offset) + ")");
}

void checkNames(const char* table, const NameTable& names, DiagnosticSink* sink) {
    const std::int64_t size = static_cast<std::int64_t>(names.offsets.image.size());
    std::size_t outside = 0, first = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::int32_t at = names.offsets[i];
        // An entry that itself lies beyond the end reads as 0, which is inside a non-empty file,
        // so checkTable's finding is not repeated here.
        if (at < 0 || at >= size) {
            if (outside++ == 0) first = i;
        }
    }
    if (outside == 0) return;
    const std::int32_t at = names.offsets[first];
    std::string message =
        "name offset " + decimal(at) + " lies outside the file (" + decimal(size) + " bytes); the name reads as empty";
    if (outside > 1) message += " (" + decimal(static_cast<std::int64_t>(outside)) + " names in all)";
    report(sink,
           DiagnosticPlace::tableEntry(table, static_cast<std::int64_t>(first),
                                       names.offsets.offset + 4 * static_cast<std::int64_t>(first)),
           std::move(message));
}

} // namespace

std::string shortName(std::string_view cp1252) {
    constexpr std::size_t Shown = 60;
    // Cut before the conversion: one Windows-1252 byte is one character, so the cut cannot split a
    // UTF-8 sequence. Unlike messageText, this escapes nothing.
    std::string text = cp1252ToUtf8(cp1252.substr(0, Shown));
    if (cp1252.size() > Shown) text += "...";
    return text;
}

CobHeader readCobHeader(std::string_view image) {
    const ImageReader file(image);
    std::int32_t w[13];
    file.readWords(0, 13, w);
    CobHeader header{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]};
    // The first 11 words must be in place before this question is asked. Without a sound table,
    // whatever the file holds in words 11 and 12 is ignored.
    if (header.hasSoundTable()) {
        header.SoundNameTableOffset = w[11];
        header.SoundCount = w[12];
    }
    return header;
}

Diagnostic refusedVersion(std::string_view image) {
    const std::int32_t version = ImageReader(image).word(0);
    std::string message = "refused version " + decimal(version);
    const std::string_view first = image.substr(0, 4);
    // The size test comes first because all_of is true for an empty range. A file that begins with
    // RIFF is reported as version 1179011410 ("RIFF"), which shows at once that another kind of
    // file was given.
    const bool printable = first.size() == 4 && std::all_of(first.begin(), first.end(), [](char c) {
                               const auto u = static_cast<unsigned char>(c);
                               return (u >= 0x20 && u < 0x7F) || u == '\t' || u == '\n' || u == '\r';
                           });
    if (printable) message += " (\"" + messageText(first) + "\")";
    message += "; accepted versions are 4 and 6";
    if (printable) message += "; this does not look like a COB file";
    return {Severity::Error, DiagnosticPlace::headerField("Version"), std::move(message)};
}

CobView CobView::read(std::string_view image, DiagnosticSink* warnings, ReadingRule rule) {
    CobView view;
    view.image_ = image;
    view.header_ = readCobHeader(image);
    try {
        view.readByOwnRule(warnings);
    } catch (const CobError&) {
        // By the listing's rule a fault of the view's own ends only its warnings.
        if (rule == ReadingRule::View) throw;
    }
    // Sets the piece and script tables again, since the own rule may have thrown before it reached
    // them. A CodeOffset of -4 ends that rule, yet passes here when script 0 starts at word 1: 1 *
    // 4 - 4 + 1 = 1.
    if (rule == ReadingRule::Listing) view.fault_ = view.listingFault();
    return view;
}

void CobView::readByOwnRule(DiagnosticSink* warnings) {
    const std::int64_t size = static_cast<std::int64_t>(image_.size());
    // Tested before the version, which would read as 0 in an empty file and give a misleading
    // message.
    if (size == 0) throw CobError("the file is empty");
    const CobHeader& h = header_;
    if (!CobHeader::isAcceptedVersion(h.Version)) throw CobError(refusedVersion(image_).message);
    if (size < CobHeader::Size)
        report(warnings, DiagnosticPlace::headerField("Version"),
               "the file has " + decimal(size) + " bytes, fewer than the header's " + decimal(CobHeader::Size) +
                   "; the rest reads as 0");

    // These checks must all come before the tables are read: ImageReader gives 0 beyond the end,
    // but relies on its callers to keep negative offsets out.
    const std::size_t scripts = checkedCount("ScriptCount", h.ScriptCount, size);
    const std::size_t pieces = checkedCount("PieceCount", h.PieceCount, size);
    checkOffset("ScriptStartTableOffset", h.ScriptStartTableOffset);
    checkOffset("ScriptNameTableOffset", h.ScriptNameTableOffset);
    checkOffset("PieceNameTableOffset", h.PieceNameTableOffset);
    checkOffset("CodeOffset", h.CodeOffset);
    // No upper bound here, as this count has no table in the file to measure it against.
    if (h.StaticVarCount < 0)
        fail("StaticVarCount", "is " + decimal(h.StaticVarCount) + ", but a count cannot be negative");

    scriptStarts_ = {image_, h.ScriptStartTableOffset, scripts};
    scriptNames_ = {{image_, h.ScriptNameTableOffset, scripts}};
    pieceNames_ = {{image_, h.PieceNameTableOffset, pieces}};
    checkTable("script start table", "ScriptStartTableOffset", scriptStarts_, warnings);
    checkTable("script name table", "ScriptNameTableOffset", scriptNames_.offsets, warnings);
    checkTable("piece name table", "PieceNameTableOffset", pieceNames_.offsets, warnings);
    checkNames("script name table", scriptNames_, warnings);
    checkNames("piece name table", pieceNames_, warnings);
    if (h.hasSoundTable()) {
        const std::size_t sounds = checkedCount("SoundCount", h.SoundCount, size);
        checkOffset("SoundNameTableOffset", h.SoundNameTableOffset);
        soundNames_ = {{image_, h.SoundNameTableOffset, sounds}};
        checkTable("sound name table", "SoundNameTableOffset", soundNames_.offsets, warnings);
        checkNames("sound name table", soundNames_, warnings);
    }

    // Header word 3 counts the code block's words.
    declaredCodeWords_ = std::max<std::int32_t>(h.CodeEnd, 0);
    if (h.CodeEnd < 0)
        report(warnings, DiagnosticPlace::headerField("CodeEnd"),
               "the code length " + decimal(h.CodeEnd) + " is negative; the code block reads as empty");
    // Whole words only: with 110 bytes and code at 100, 2 words are read and the last 2 bytes are
    // left out. The comparison keeps an offset past the end from giving a negative count.
    const std::int64_t inFile = h.CodeOffset < size ? (size - h.CodeOffset) / 4 : 0;
    codeWords_ = static_cast<std::size_t>(std::min(declaredCodeWords_, inFile));
    if (declaredCodeWords_ > inFile)
        report(warnings, DiagnosticPlace::headerField("CodeEnd"),
               "the code block of " + decimal(declaredCodeWords_) + " words from offset " + decimal(h.CodeOffset) +
                   " runs beyond the end of the file; " + decimal(inFile) + " words are read");

    for (std::size_t i = 0; i < scripts; ++i) {
        const std::int32_t start = scriptStarts_[i];
        // Measured against the declared length, not the words present, so a truncated file does
        // not add a warning for each script past the cut. A start equal to the length passes as an
        // empty script at the end of the block.
        if (start < 0 || start > declaredCodeWords_)
            report(warnings, DiagnosticPlace::scriptWord(static_cast<std::int64_t>(i), messageText(scriptName(i))),
                   "start index " + decimal(start) + " lies outside the code block of " + decimal(declaredCodeWords_) +
                       " words; the script reads as empty");
    }
}

// The listing's checks, in the order the listing reads the file; the tables
// are set as far as their counts pass.
std::optional<CobFault> CobView::listingFault() {
    using Step = CobFault::Step;
    const CobHeader& h = header_;
    const std::int64_t size = static_cast<std::int64_t>(image_.size());
    // Each check returns at once, so the order of the checks decides which fault is named when a
    // file has several.
    const auto fault = [](Step step, std::string message, std::size_t entry = 0) {
        return CobFault{step, entry, std::move(message)};
    };
    const auto headerFault = [&](Step step, const char* field, const std::string& what) {
        return fault(step, std::string("header: ") + field + " " + what);
    };
    const auto offsetFault = [](std::int32_t offset) -> std::optional<std::string> {
        if (const char* what = positionFault(offset)) return decimal(offset) + " " + what;
        return std::nullopt;
    };

    if (!CobHeader::isAcceptedVersion(h.Version)) return fault(Step::Version, refusedVersion(image_).message);

    if (const auto what = countFault(h.PieceCount, size)) return headerFault(Step::PieceCount, "PieceCount", *what);
    // Set before its offset is checked: after a PieceTable fault the table has its size, but its
    // entries lie at an offset that did not pass.
    pieceNames_ = {{image_, h.PieceNameTableOffset, static_cast<std::size_t>(h.PieceCount)}};
    // With no pieces the offset is never used, so even a negative one passes here, while the
    // view's own rule refuses it.
    if (h.PieceCount > 0) {
        if (const auto what = offsetFault(h.PieceNameTableOffset))
            return headerFault(Step::PieceTable, "PieceNameTableOffset", *what);
        for (std::size_t i = 0; i < pieceNames_.size(); ++i) {
            const std::int32_t at = pieceNames_.offsets[i];
            // The fault carries i, the first bad entry; the names before it have passed.
            if (const char* what = positionFault(at))
                return fault(Step::PieceName,
                             tableEntry("piece name table", h.PieceNameTableOffset, i) + ": name offset " +
                                 decimal(at) + " " + what,
                             i);
        }
    }

    if (const auto what = countFault(h.ScriptCount, size, 1)) return headerFault(Step::Scripts, "ScriptCount", *what);
    const auto scripts = static_cast<std::size_t>(h.ScriptCount);
    if (const auto what = offsetFault(h.ScriptStartTableOffset))
        return headerFault(Step::Scripts, "ScriptStartTableOffset", *what);
    if (const auto what = offsetFault(h.ScriptNameTableOffset))
        return headerFault(Step::Scripts, "ScriptNameTableOffset", *what);
    scriptStarts_ = {image_, h.ScriptStartTableOffset, scripts};
    scriptNames_ = {{image_, h.ScriptNameTableOffset, scripts}};

    // start index * 4 + CodeOffset + 1, each step in 32 bits.
    for (std::size_t i = 0; i < scripts; ++i) {
        // Computed in 64 bits so that the test itself cannot overflow. Each step must fit, not
        // just the result: index 536870912 fails at times4 = 2147483648, even if a CodeOffset of
        // -100 would bring the sum back into range.
        const std::int64_t index = scriptStarts_[i];
        const std::int64_t times4 = index * 4;
        const std::int64_t plusCode = times4 + h.CodeOffset;
        const auto fits = [](std::int64_t v) { return v >= std::numeric_limits<std::int32_t>::min() && v <= Int32Max; };
        if (!fits(times4) || !fits(plusCode) || !fits(plusCode + 1))
            return fault(Step::Scripts, tableEntry("script start table", h.ScriptStartTableOffset, i) +
                                            ": start index " + decimal(index) + " with CodeOffset " +
                                            decimal(h.CodeOffset) + " overflows a 32-bit byte position");
    }
    // A loop of its own, so that a bad start of a late script is reported before a bad name of an
    // early one.
    for (std::size_t i = 0; i < scripts; ++i) {
        const std::int32_t at = scriptNames_.offsets[i];
        if (const char* what = positionFault(at))
            return fault(Step::Scripts, tableEntry("script name table", h.ScriptNameTableOffset, i) + ": name offset " +
                                            decimal(at) + " " + what);
    }
    // Positions count from 1, so 1 is the first byte. Later scripts are not tested for this:
    // scriptWords takes their starts as the end of the script before, and one at or below the
    // running offset just gives an empty run.
    if (startPosition(0) < 1)
        return fault(Step::Scripts, "script 0 (" + shortName(scriptName(0)) + "): start position " +
                                        decimal(startPosition(0)) + " lies before the start of the file");
    return std::nullopt;
}

CobView::WordRun CobView::scriptWords(std::size_t i, std::int64_t& offset) const {
    // A script ends where the next one in the table starts, less 1 to turn the position into an
    // offset; the last ends with the declared code block. The script's own start is not consulted:
    // `offset`, which must not be negative, says where to read from.
    const std::int64_t bound = i + 1 < scriptStarts_.size()
                                   ? startPosition(i + 1) - 1
                                   : std::int64_t{header_.CodeOffset} + 4 * std::int64_t{header_.CodeEnd};
    // Clamping to the file leaves at most one word that runs past its end, and that is the one
    // word wordsInPlace can put in the run's tail.
    const std::int64_t limit = std::min(bound, static_cast<std::int64_t>(image_.size()));
    // Rounds up, so a started word is taken whole. From offset 100 to a limit of 110 this gives 3
    // words and moves `offset` to 112, past the limit; the next run then continues from there.
    const std::int64_t count = offset < limit ? (limit - offset + 3) / 4 : 0;
    const auto words = ImageReader(image_).wordsInPlace<WordRun>(offset, static_cast<std::size_t>(count));
    offset += 4 * count;
    return words;
}

} // namespace quillmar
