#pragma once

#include "quillmar/Diagnostic.h"
#include "quillmar/Settings.h"
#include "quillmar/TextLimit.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

struct DecompileOptions {
    // Compile each rebuilt script again and compare it with the file's words.
    bool verify = true;
    // With verify: also compare the tree each rebuilt script's text parses
    // to with the tree its words were lifted to, and report each script
    // where they differ, as a check of the decompiler itself (the counts
    // are the words'). Each part's lifted trees are kept until its check.
    bool compareTrees = false;
    // Threads that rebuild scripts side by side; the text is the same.
    unsigned threads = 1;
    // Join the text into DecompileResult::text; when false it is left in
    // DecompileResult::parts instead, never copied whole.
    bool wholeText = true;
    // The text may not grow beyond this many bytes (a CobError says so): a
    // small hostile file can name one long piece in every instruction.
    std::size_t textLimit = DefaultTextLimit;
    // Settings the user gave; the others are detected from the file's words.
    SettingValues settings;
};

struct DecompileResult {
    std::string text;               // BOS source, Windows-1252 with CR LF line ends
    std::vector<std::string> parts; // the same text in order, when not asked for whole
    std::size_t scripts = 0;        // scripts in the file
    std::size_t exact = 0;          // scripts whose source compiled back to the same words (when verified)
    // Scripts whose source compiles to other words that do the same: dead
    // words left out, a bare return in its usual words, names the language
    // cannot take made up (when verified, only those the check confirmed).
    std::size_t equivalent = 0;
    std::size_t notRebuilt = 0; // scripts left as a comment of their words, which do not compile
    bool verified = false;
    Settings settings; // what the text was written under (detected or given)
};

// Rebuilds BOS source from a COB image. For a file in the standard layout
// the text compiles back to the very same bytes; the settings it was made
// under (units, tail) are found from its words, unless given, and written as
// pragmas first in the text. A script that cannot be expressed keeps its
// disassembly in a comment in its body and a line that stops its compile,
// and each such script, and each that does not compile back exactly, is
// reported to `warnings`. Throws CobError when the file cannot be read at all, and
// what a thread throws (std::bad_alloc) once all threads have stopped.
DecompileResult decompileCob(std::string_view image, const DecompileOptions& options = {},
                             DiagnosticSink* warnings = nullptr);

// The counts and settings of a result for a line of messages: "12 scripts,
// 10 exact, 1 equivalent, 1 not rebuilt; settings linear=65536,
// tail=code-block" ("not verified" for the counts the check gives;
// "default settings" when none differs; without them when not `settings`).
std::string describeResult(const DecompileResult& result, bool settings = true);

} // namespace quillmar
