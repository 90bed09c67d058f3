#pragma once

// The names a rebuilt unit is written with: pieces and scripts as the file
// spells them, the engine's parameter names for its entry points, and short
// made-up names for the other parameters, locals and statics that collide
// with nothing, letter case ignored.

#include "quillmar/CobView.h"
#include "quillmar/Diagnostic.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillmar {

class UnitNames {
public:
    // The bytes that may be read from the start of a static's or a piece's
    // name, so that a short one is copied in one move whatever its length.
    static constexpr std::size_t NamePadding = 16;

    explicit UnitNames(const CobView& view);
    // The same in steps, for threads: the names looked at in ranges, any
    // ranges at once on different threads, then settled by finish() once
    // every name has been looked at; only then may the rest be asked.
    struct InSteps {};
    UnitNames(const CobView& view, InSteps);
    // Names [first, end), counting the pieces, then the scripts.
    void look(std::size_t first, std::size_t end);
    void finish();
    // Frees what look() kept for finish(), which a thread may do while
    // others ask the names: freed right after it, the memory would be given
    // back to the system while every thread waits.
    void freeLookTables();

    // Reports the names the language cannot take (pieces, scripts, sounds)
    // and statics beyond those declared.
    void reportProblems(DiagnosticSink* warnings) const;

    // Pieces and scripts as the text names them: as the file does, or under
    // a made-up name where the language cannot take the file's. A piece's
    // name has NamePadding bytes readable from its start.
    std::string_view piece(std::size_t i) const { return pieces_[i]; }
    std::string_view script(std::size_t i) const {
        const std::size_t at = view_.pieceCount() + i;
        return renamed(at) ? renamed_[at] : scripts_[i].name();
    }
    bool scriptRenamed(std::size_t i) const { return renamed(view_.pieceCount() + i); }
    // A script's name, where the text names it as the file does and it is no
    // longer than NamePadding, with NamePadding bytes readable from its
    // start: kept beside the script's entry, so that a call, whose script may
    // be any of the file's, reads its name without a second load far off.
    // Else a view without data, and the name is script(i).
    std::string_view scriptPadded(std::size_t i) const {
        const ScriptInfo& info = scripts_[i];
        if (info.fileNameSize > NamePadding || renamed(view_.pieceCount() + i)) return {};
        return {info.head.data(), info.fileNameSize};
    }
    // Asks for a script's entry ahead of a call that names it.
    void prefetchScript(std::size_t i) const {
        if (i < view_.scriptCount()) __builtin_prefetch(&scripts_[i]);
    }
    // How many pieces the text names otherwise than the file does.
    std::size_t renamedPieces() const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < view_.pieceCount() && !renamed_.empty(); ++i) count += renamed(i);
        return count;
    }
    std::size_t staticCount() const { return statics_.size(); }
    // A static's name, with NamePadding bytes readable from its start.
    std::string_view staticName(std::size_t i) const { return statics_[i]; }
    std::span<const std::string_view> staticNames() const { return statics_; }

    // The parameters of an engine entry point with `leading` CREATE_LOCAL_VARs
    // at its start: as many of the engine's as there are; 0 for other scripts.
    std::size_t entryParameters(std::size_t script, std::size_t leading) const;
    // The parameters of any script: an entry point's, else the most arguments
    // a call passes it (`calls`, -1 when nothing calls it), at most `leading`.
    std::size_t parameters(std::size_t script, std::size_t leading, std::int32_t calls) const;
    // Whether the engine reads the script's first parameter back as a piece.
    bool pieceParameter(std::size_t script) const { return scripts_[script].pieceParameter; }
    // Appends the name of local `index` (parameters first) of a script whose
    // first `entryParameters` locals are the engine's parameters.
    void appendLocalName(std::size_t script, std::size_t index, std::size_t entryParameters, std::string& out) const;

    // The piece and static-var declarations that open the text; a CobError
    // once `out` grows beyond `limit` bytes.
    void writeDeclarations(std::string& out, std::size_t limit) const;
    // `Name(a, b)`, the opening brace, and a `var` for the leading locals
    // beyond the parameters; a comment line before it gives the file's
    // name where the text makes one up.
    void writeHead(std::size_t script, std::size_t parameters, std::size_t leading, std::string& out) const;
    // `Name(a,b){}`: the least text that declares the script with its
    // parameters, for a compile that only needs to call it.
    void writeStub(std::size_t script, std::size_t parameters, std::size_t leading, std::string& out) const;

private:
    // Written whole by look(), so that the room for every script is taken
    // unset and first touched by the threads that look.
    struct ScriptInfo {
        std::array<char, NamePadding> head; // the name's first bytes, the rest unset
        const char* fileName;               // as the file spells it, found once by look()
        std::size_t fileNameSize;
        std::int8_t entry; // row of the engine's entry points, -1 for none
        bool pieceParameter;
        std::string_view name() const { return {fileName, fileNameSize}; }
    };
    std::string unique(std::string name) const;
    void padPieces();
    // Index i counts the pieces, then the scripts.
    bool renamed(std::size_t i) const { return i < renamed_.size() && !renamed_[i].empty(); }
    std::string_view fileName(std::size_t i) const {
        return i < view_.pieceCount() ? view_.pieceName(i) : view_.scriptName(i - view_.pieceCount());
    }
    void appendOrigin(std::size_t i, std::string& out) const;
    // The made-up names of the first locals as a list, `v0, v1, ...` for a
    // head and `v0,v1,...` for a stub, and where each starts in it (one
    // more: past the last one's separator), so that a run of them is one
    // append.
    struct MadeUpList {
        std::string_view separator;
        std::string text;
        std::vector<std::size_t> at;
    };
    // `Name(a, b)`: the script's name and its parameters' between the list's separators.
    void appendCall(std::size_t script, std::size_t parameters, std::size_t entryParameters, const MadeUpList& list,
                    std::string& out) const;
    // The names of locals [first, end) between the list's separators.
    void appendLocals(std::size_t script, std::size_t first, std::size_t end, std::size_t entryParameters,
                      const MadeUpList& list, std::string& out) const;
    void appendMadeUpLocal(std::size_t index, std::string& out) const;

    const CobView& view_;
    // Found by look() for finish(), by piece then script: each name's hash,
    // its letter case ignored, and what it was found to be.
    std::unique_ptr<std::uint64_t[]> hashes_;
    enum : std::uint8_t { CouldCollide = 1, SharesHash = 2 }; // a made-up name could equal it; an earlier name's hash
    std::unique_ptr<std::uint8_t[]> looked_;
    // A table of the names by hash, one of each hash.
    struct FreeTable {
        void operator()(std::uint32_t* table) const { std::free(table); }
    };
    std::unique_ptr<std::uint32_t[], FreeTable> table_;
    std::size_t slots_ = 0;
    std::size_t homeSlot(std::uint64_t hash) const;
    std::vector<std::string> lowered_; // what the made-up names must avoid
    std::unordered_set<std::string_view> taken_;
    bool madeUpClash_ = false; // whether a name of the file could equal a made-up one
    // The statics' names back to back, then NamePadding blanks: never short
    // enough to be kept inside the string, so a move leaves the views valid.
    std::string staticText_;
    std::vector<std::string_view> statics_;
    MadeUpList headList_{", ", {}, {}}, stubList_{",", {}, {}};
    std::vector<std::array<std::string, 2>> parameterNames_; // by entry point, as the text names them
    std::unique_ptr<ScriptInfo[]> scripts_;
    // Why the language cannot take a name, by piece then script: none, not
    // an identifier, a reserved word, or the same as an earlier one (its
    // index in sameAs_, which is empty where no two names share a hash).
    enum class Problem : std::uint8_t { None, NotIdentifier, Keyword, Clash };
    std::vector<Problem> problems_;
    std::vector<std::uint32_t> sameAs_;
    std::vector<std::string> renamed_; // the made-up names, empty where the file's is kept
    std::string pieceText_;            // the pieces' names as the text writes them, as staticText_
    std::vector<std::string_view> pieces_;
};

} // namespace quillmar
