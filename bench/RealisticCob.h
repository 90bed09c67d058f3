#pragma once

// Realistic COB files for measuring the translator: scripts laid out the way
// the script compiler lays them out, from a fixed seed so that every run
// measures the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmar::bench {

// One file of at least `minBytes` bytes (it overshoots by at most one
// script): a few dozen pieces and as many scripts of 50 to 2,000 words as
// the size takes, in groups of one unit's scripts each.
std::string realisticCob(std::size_t minBytes, std::uint32_t seed = 1);

// One unit's file of a few kilobytes: the pieces and a dozen scripts.
std::string smallUnitCob(std::uint32_t seed);

} // namespace quillmar::bench
