#pragma once

// Realistic BOS source from a seed, for property tests, fuzz seeds and
// benchmarks: pieces, statics, the engine's entry points and helper scripts
// called with matching argument counts, every statement and expression kind.
// The same seed gives the same text on every platform.

#include <cstdint>
#include <string>

namespace quillmar::test {

struct RandomUnitOptions {
    int helperScripts = 4; // scripts beyond the engine's entry points
    int maxStatements = 8; // per block, at the top level of a script
    int maxDepth = 3;      // nesting of if, else and while
    bool sounds = true;    // may use play-sound (a version 6 file)
    // Also what newer and rarer real sources hold: ^^, break in a while,
    // attach-unit to an expression, scale, a script that ends in an if
    // whose body returns. Without it a seed gives the text it always gave.
    bool dialect = false;
};

std::string randomUnitSource(std::uint64_t seed, const RandomUnitOptions& options = {});

} // namespace quillmar::test
