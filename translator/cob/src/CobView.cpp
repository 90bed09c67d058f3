#include "quillmar/CobView.h"

#include "quillmar/CobError.h"
#include "quillmar/Codepage.h"

#include <algorithm>
#include <string>

namespace quillmar {
namespace {

std::string decimal(std::int64_t value) { return std::to_string(static_cast<long long>(value)); }

void report(DiagnosticSink* sink, DiagnosticPlace place, std::string message) {
    if (sink) sink->report({Severity::Warning, std::move(place), std::move(message)});
}

[[noreturn]] void fail(const std::string& field, const std::string& message) {
    throw CobError("header: " + field + " " + message);
}

std::size_t checkedCount(const char* field, std::int32_t count, std::int64_t fileSize) {
    if (count < 0) fail(field, "is " + decimal(count) + ", but a count cannot be negative");
    if (count > fileSize) fail(field, decimal(count) + " is larger than the file (" + decimal(fileSize) + " bytes)");
    return static_cast<std::size_t>(count);
}

void checkOffset(const char* field, std::int32_t offset) {
    if (offset < 0) fail(field, decimal(offset) + " lies before the start of the file");
}

// One warning per table for entries beyond the end, and one for names whose
// offsets lie outside the file, naming the first of each.
void checkTable(const char* table, const char* field, const WordTable& entries, DiagnosticSink* sink) {
    if (entries.count == 0 || entries.inFile()) return;
    const std::int64_t size = static_cast<std::int64_t>(entries.image.size());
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

CobHeader readCobHeader(std::string_view image) {
    const ImageReader file(image);
    std::int32_t w[13];
    file.readWords(0, 13, w);
    CobHeader header{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]};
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
    const bool printable = first.size() == 4 && std::all_of(first.begin(), first.end(), [](char c) {
                               const auto u = static_cast<unsigned char>(c);
                               return (u >= 0x20 && u < 0x7F) || u == '\t' || u == '\n' || u == '\r';
                           });
    if (printable) message += " (\"" + messageText(first) + "\")";
    message += "; accepted versions are 4 and 6";
    if (printable) message += "; this does not look like a COB file";
    return {Severity::Error, DiagnosticPlace::headerField("Version"), std::move(message)};
}

CobView CobView::read(std::string_view image, DiagnosticSink* warnings) {
    CobView view;
    view.image_ = image;
    const std::int64_t size = static_cast<std::int64_t>(image.size());
    if (size == 0) throw CobError("the file is empty");
    view.header_ = readCobHeader(image);
    const CobHeader& h = view.header_;
    if (!CobHeader::isAcceptedVersion(h.Version)) throw CobError(refusedVersion(image).message);
    if (size < CobHeader::Size)
        report(warnings, DiagnosticPlace::headerField("Version"),
               "the file has " + decimal(size) + " bytes, fewer than the header's " + decimal(CobHeader::Size) +
                   "; the rest reads as 0");

    const std::size_t scripts = checkedCount("ScriptCount", h.ScriptCount, size);
    const std::size_t pieces = checkedCount("PieceCount", h.PieceCount, size);
    checkOffset("ScriptStartTableOffset", h.ScriptStartTableOffset);
    checkOffset("ScriptNameTableOffset", h.ScriptNameTableOffset);
    checkOffset("PieceNameTableOffset", h.PieceNameTableOffset);
    checkOffset("CodeOffset", h.CodeOffset);
    if (h.StaticVarCount < 0)
        fail("StaticVarCount", "is " + decimal(h.StaticVarCount) + ", but a count cannot be negative");

    view.scriptStarts_ = {image, h.ScriptStartTableOffset, scripts};
    view.scriptNames_ = {{image, h.ScriptNameTableOffset, scripts}};
    view.pieceNames_ = {{image, h.PieceNameTableOffset, pieces}};
    checkTable("script start table", "ScriptStartTableOffset", view.scriptStarts_, warnings);
    checkTable("script name table", "ScriptNameTableOffset", view.scriptNames_.offsets, warnings);
    checkTable("piece name table", "PieceNameTableOffset", view.pieceNames_.offsets, warnings);
    checkNames("script name table", view.scriptNames_, warnings);
    checkNames("piece name table", view.pieceNames_, warnings);
    if (h.hasSoundTable()) {
        const std::size_t sounds = checkedCount("SoundCount", h.SoundCount, size);
        checkOffset("SoundNameTableOffset", h.SoundNameTableOffset);
        view.soundNames_ = {{image, h.SoundNameTableOffset, sounds}};
        checkTable("sound name table", "SoundNameTableOffset", view.soundNames_.offsets, warnings);
        checkNames("sound name table", view.soundNames_, warnings);
    }

    // Header word 3 counts the code block's words.
    view.declaredCodeWords_ = std::max<std::int32_t>(h.CodeEnd, 0);
    if (h.CodeEnd < 0)
        report(warnings, DiagnosticPlace::headerField("CodeEnd"),
               "the code length " + decimal(h.CodeEnd) + " is negative; the code block reads as empty");
    const std::int64_t inFile = h.CodeOffset < size ? (size - h.CodeOffset) / 4 : 0;
    view.codeWords_ = static_cast<std::size_t>(std::min(view.declaredCodeWords_, inFile));
    if (view.declaredCodeWords_ > inFile)
        report(warnings, DiagnosticPlace::headerField("CodeEnd"),
               "the code block of " + decimal(view.declaredCodeWords_) + " words from offset " + decimal(h.CodeOffset) +
                   " runs beyond the end of the file; " + decimal(inFile) + " words are read");

    for (std::size_t i = 0; i < scripts; ++i) {
        const std::int32_t start = view.scriptStarts_[i];
        if (start < 0 || start > view.declaredCodeWords_)
            report(warnings, DiagnosticPlace::scriptWord(static_cast<std::int64_t>(i), messageText(view.scriptName(i))),
                   "start index " + decimal(start) + " lies outside the code block of " +
                       decimal(view.declaredCodeWords_) + " words; the script reads as empty");
    }
    return view;
}

CobView::Range CobView::scriptRange(std::size_t i) const {
    const auto clip = [this](std::int64_t index) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(codeWords_)));
    };
    const std::int64_t start = scriptStarts_[i];
    const std::int64_t next = i + 1 < scriptStarts_.size() ? std::int64_t{scriptStarts_[i + 1]} : declaredCodeWords_;
    if (start < 0 || start > declaredCodeWords_ || next < start) return {clip(start), clip(start)};
    return {clip(start), clip(std::min(next, declaredCodeWords_))};
}

} // namespace quillmar
