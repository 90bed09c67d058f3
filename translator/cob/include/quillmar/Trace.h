/*
 * Records timestamped events in a fixed in-process array and, at program exit, writes them as text
 * lines to the path in the environment variable QTIME, when that is set.
 */
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
namespace quillmar::trace {
struct Event { const char* what; long a; long b; long long ns; };
inline Event events[1 << 16];
inline std::atomic<int> count{0};
inline long long now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
/* The counter keeps rising after the 65536 slots are full and later events are dropped, which is
   why Dump clamps it. */
inline void stamp(const char* what, long a = 0, long b = 0) { int i = count.fetch_add(1); if (i < (1<<16)) events[i] = {what, a, b, now()}; }
struct Dump { ~Dump() { if (!std::getenv("QTIME")) return; FILE* f = std::fopen(std::getenv("QTIME"), "w"); int n = count.load(); if (n > (1<<16)) n = 1<<16; for (int i = 0; i < n; ++i) std::fprintf(f, "%s %ld %ld %lld\n", events[i].what, events[i].a, events[i].b, events[i].ns); std::fclose(f);} };
inline Dump dump;
}
