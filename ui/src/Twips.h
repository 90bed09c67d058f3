#pragma once

#include <QPaintDevice>

namespace quillmar {

// Window layouts are given in twips, 1/1440 inch; this gives device pixels.
inline int twipsToPixels(const QPaintDevice& device, int twips) { return twips * device.logicalDpiX() / 1440; }

} // namespace quillmar
