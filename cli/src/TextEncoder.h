#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmar::cli {

// Turns the translator's text (Windows-1252, CR LF) into the bytes the user
// asked for, piece by piece: UTF-8 and LF line ends where wanted. It counts
// the bytes it produces and refuses to go beyond `limit`, whatever the
// encoding makes of the text.
class TextEncoder {
public:
    TextEncoder(bool utf8, bool lf, std::size_t limit) : utf8_(utf8), lf_(lf), limit_(limit) {}

    // Appends the encoding of `piece` to `out`; throws CobError when the
    // limit would be passed (`out` then holds what fits).
    void encode(std::string_view piece, std::string& out);
    // The encoding of `piece`: the piece itself when nothing is converted,
    // else its bytes in `room`; throws as encode() does, `room` then holding
    // what fits.
    std::string_view encoded(std::string_view piece, std::string& room);
    // What a CR at the very end is held back for.
    void finish(std::string& out);

    std::size_t produced() const { return produced_; }

private:
    void put(std::string_view bytes, std::string& out);

    bool utf8_, lf_;
    std::size_t limit_;
    std::size_t produced_ = 0;
    bool heldCr_ = false;
};

} // namespace quillmar::cli
