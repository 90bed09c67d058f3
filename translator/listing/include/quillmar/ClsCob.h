#pragma once

#include "quillmar/CobHeader.h"
#include "quillmar/CobView.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/TextLimit.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

// Anything with a settable text, such as a status line or a text box:
// CompileMacro reports on one.
class TextTarget {
public:
    virtual ~TextTarget() = default;
    virtual void setText(const std::string& text) = 0;
};

// Reads a whole file (its name in UTF-8) as LoadCob does, refusing folders
// and other files that are not regular; throws CobError.
std::string readCobFile(const std::string& filename);

// The COB-to-BOS translator. One LoadCob reads one COB file and leaves the
// script source it yields in TxtStr (Windows-1252 bytes, CR LF line ends).
// Every failure is thrown as CobError; TxtStr then keeps the text produced
// up to the failing step.
class ClsCob {
public:
    std::string TxtStr;
    std::string ErrorMsg; // kept for callers that expect it; nothing sets it

    // Reads the file (its name in UTF-8) into memory once and translates it.
    // An empty name does nothing. A version other than 4 or 6 leaves TxtStr empty (no error).
    void LoadCob(const std::string& filename);

    // The same translation for a COB image already in memory; the image
    // need only live as long as the call.
    void LoadCobImage(std::string_view image);

    // Preprocessor entry point: reports its start and end on `updates`,
    // leaves TxtStr unchanged and returns 0.
    int CompileMacro(const std::string& OutputFile, TextTarget& updates);

    // Splits Source at every CR LF into Dest (see the tests for the exact
    // treatment of empty pieces).
    void CopyBuffer(const std::string& Source, std::vector<std::string>& Dest) const;

    // With a sink, the text is handed over in pieces of about SinkPiece
    // bytes, each at the end of a script, as it is made; TxtStr then holds
    // only the text not yet handed over, also after an error. A long text
    // need not be held whole that way.
    using TextSink = std::function<void(std::string_view)>;
    static constexpr std::size_t SinkPiece = TextPieceBytes;
    void setTextSink(TextSink sink) { Sink = std::move(sink); }

    // Up to `threads` threads translate stretches of about `chunkWords` code
    // words side by side; the text is the same as with one thread, which is
    // the default.
    static constexpr std::size_t DefaultChunkWords = std::size_t{1} << 16;
    void setParallelism(unsigned threads, std::size_t chunkWords = DefaultChunkWords) {
        Threads = threads;
        ChunkWords = chunkWords ? chunkWords : 1;
    }

    // What the file holds beyond its end (tables, names, code), which reads
    // as zeros, goes to `warnings` as the format layer finds it; nothing by
    // default. The sink must outlive the calls.
    void setWarnings(DiagnosticSink* warnings) { Warnings = warnings; }

    // The header of the file read last (all zeros before the first one).
    const CobHeader& header() const { return Header; }

    // Why the file read last gave no text: set when its version was refused
    // (which the text itself does not say), empty otherwise.
    const std::vector<Diagnostic>& diagnostics() const { return Diagnostics; }

    // The text may not grow beyond this many bytes: a small hostile file can
    // name one long piece in every instruction and ask for terabytes.
    static constexpr std::size_t DefaultTextLimit = quillmar::DefaultTextLimit;
    void setTextLimit(std::size_t bytes) { TextLimit = bytes; }
    std::size_t textLimit() const { return TextLimit; }

private:
    friend class ClsCobInspector; // tests reach the private helpers through it

    void ReadPieces();
    void DecodeScripts();
    static std::string TabString(const std::int32_t& Level);
    static std::string_view AxisName(const std::int32_t& axis);
    static std::string_view UnitValueName(const std::int32_t& number);
    static void ClearLong(std::int32_t& Target);

    class Walk;

    CobHeader Header;
    std::vector<Diagnostic> Diagnostics;
    // The file being read, by the listing's rule of the format layer, during
    // a call only: its tables and names are read in place and never copied.
    CobView File;
    std::size_t TextLimit = DefaultTextLimit;
    TextSink Sink;
    DiagnosticSink* Warnings = nullptr;
    unsigned Threads = 1;
    std::size_t ChunkWords = DefaultChunkWords;
    std::size_t HandedOver = 0; // bytes given to the sink in this call
};

} // namespace quillmar
