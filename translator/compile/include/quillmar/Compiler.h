#pragma once

#include "quillmar/CobWriter.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/Settings.h"
#include "quillmar/SyntaxTree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar {

struct CompileOptions {
    // Folders searched for `#include "…"` after the including file's own.
    std::vector<std::string> includeDirs;
    // -D NAME[=TEXT]: NAME and its text ("1" when none was given).
    std::vector<std::pair<std::string, std::string>> defines;
    // Sources are Windows-1252 unless this is set.
    bool utf8 = false;
    // Reads a file by its path (UTF-8); nullopt when it cannot be read. When
    // empty, files are read from the file system.
    std::function<std::optional<std::string>(const std::string& path)> readFile;
    // Errors reported before the compiler gives up on a file.
    std::size_t errorLimit = 20;
    // The user's settings for this run (the command line's over a project
    // file's); a source's own `#pragma quillmar` lines win over them.
    SettingValues settings;
    // Whether the code block this source continues ended in RETURN, for a
    // few scripts compiled apart from the rest of their unit: under
    // tail=code-block that decides whether the first script gets its tail.
    bool previousEndsInReturn = false;
    // When set, called with each script's tree once the script is read and
    // before its words are made: the tree, its root (a block) and the
    // script's name. The tree is reused for the next script.
    std::function<void(const syntax::Tree& tree, syntax::NodeId root, std::string_view script)> scriptTree;
    // When set, the place of each instruction with an operand that depends
    // on the layout of the unit (a jump's target, a script, a sound), in
    // words from the start of the code block, is appended to it in the order
    // of the words; such a source is compiled on one thread.
    std::vector<std::uint32_t>* layoutPlaces = nullptr;
    // The names of scripts declared after the source's own, in this order,
    // without words of their own and taking any number of arguments: for a
    // few scripts compiled apart from the rest of their unit, whose calls
    // name scripts elsewhere in it. Such a source is compiled on one thread.
    std::span<const std::string_view> laterScripts;
    // Threads that may read and lower scripts side by side while one reads
    // the source. The file and the diagnostics are the same as on one
    // thread: a source that gives any diagnostic, has a scriptTree observer
    // or is unusual in its shape is compiled on one thread from the start.
    unsigned threads = 1;
    // Sources shorter than this are compiled on one thread, where threads
    // would cost more than they save.
    std::size_t sideBySideBytes = std::size_t{256} << 10;
};

struct CompileResult {
    bool ok = false;         // no errors; warnings may have been reported
    CobTables unit;          // what was compiled, when ok: its names and where each script begins
    std::string image;       // the COB file in the standard layout, when ok; it holds the only copy of the words
    Settings settings;       // the settings it was compiled under
    bool sideBySide = false; // its scripts were compiled on several threads
    // The words of script `script` (< unit.scripts.size()) as compiled,
    // read from the image.
    std::vector<std::int32_t> code(std::size_t script) const;
};

// Compiles BOS source. `fileName` names the source in diagnostics and gives
// the folder its includes are searched from ("-" and names without a folder:
// the current one). Errors and warnings go to `diagnostics` with their file,
// line and column.
CompileResult compileBos(std::string_view source, const std::string& fileName, const CompileOptions& options,
                         DiagnosticSink& diagnostics);

} // namespace quillmar
