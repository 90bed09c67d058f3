#pragma once

#include <filesystem>
#include <string>

namespace quillmar::cli {

// Opens /dev/null on any of the descriptors 0 to 2 that is closed, so that
// no file the program opens later takes the place of standard error.
void ensureStandardDescriptors();

// From here on SIGINT, SIGTERM and SIGHUP remove the run's registered
// temporary files before the process ends by the signal. Call before any
// other thread starts.
void removeTemporariesOnInterrupt();

// Has the allocator make a large stretch of each thread's heap writable when
// it first takes it, instead of a few pages at a time as the heap grows:
// every such step changes the process's memory map, which stalls the other
// threads' page faults, and the decompiler's threads grow their heaps
// together.
// Call before any other thread starts.
void reserveThreadHeaps();

// The running process's id, for names of temporary files.
long currentProcessId();
// Whether a process with this id still runs (true when that is unknown).
bool processIsAlive(long pid);

// Temporary files that an interrupt removes. `create` makes the file (new,
// never through a link) and registers it in one step, so none escapes an
// interrupt that comes in between; it returns a descriptor, or -1 with
// errno set.
int createTemporary(const std::filesystem::path& path);
void forgetTemporary(const std::filesystem::path& path);

} // namespace quillmar::cli
