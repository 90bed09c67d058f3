#pragma once

#include <cstdio>

namespace quillmar::cli {

// The few console facts the program needs, behind one portable face.
bool isTerminal(std::FILE* stream);
// Makes `stream` pass bytes unchanged (no CR inserted before LF on Windows).
void setBinaryMode(std::FILE* stream);

} // namespace quillmar::cli
