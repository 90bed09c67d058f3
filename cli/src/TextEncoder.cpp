/*
 * Converts text in steps of 64 KiB: line ends first, then UTF-8, then put(), which counts bytes
 * against the limit. The count and a held CR carry over between calls, so pieces must come in
 * order, with finish() last.
 */
#include "TextEncoder.h"

#include "quillmar/CobError.h"
#include "quillmar/Codepage.h"

namespace quillmar::cli {

void TextEncoder::put(std::string_view bytes, std::string& out) {
    // produced_ never passes limit_, so this subtraction cannot wrap.
    if (bytes.size() > limit_ - produced_) {
        std::size_t fits = limit_ - produced_;
        // Never half a UTF-8 character.
        while (utf8_ && fits > 0 && (static_cast<unsigned char>(bytes[fits]) & 0xC0) == 0x80) --fits;
        out.append(bytes.substr(0, fits));
        // Counts as full even when fewer bytes fitted, so a later non-empty put() throws too.
        produced_ = limit_;
        throw CobError("the text would exceed the limit of " + std::to_string(limit_) + " bytes" +
                       (utf8_ ? " in UTF-8" : ""));
    }
    out.append(bytes);
    produced_ += bytes.size();
}

void TextEncoder::encode(std::string_view piece, std::string& out) {
    // Small steps keep the converted copy small whatever the piece's size.
    constexpr std::size_t Step = std::size_t{1} << 16;
    std::string converted;
    while (!piece.empty()) {
        std::string_view step = piece.substr(0, Step);
        piece.remove_prefix(step.size());
        if (lf_) {
            converted.clear();
            for (const char c : step) {
                // A CR waits for the next character, even across pieces: CR LF gives LF, while CR
                // CR LF gives CR LF.
                if (heldCr_ && c != '\n') converted += '\r';
                heldCr_ = c == '\r';
                if (!heldCr_) converted += c;
            }
            step = converted;
        }
        put(utf8_ ? std::string_view(cp1252ToUtf8(step)) : step, out);
    }
}

std::string_view TextEncoder::encoded(std::string_view piece, std::string& room) {
    room.clear();
    if (utf8_ || lf_ || piece.size() > limit_ - produced_) {
        encode(piece, room);
        return room;
    }
    produced_ += piece.size();
    return piece;
}

void TextEncoder::finish(std::string& out) {
    if (heldCr_) {
        heldCr_ = false;
        put("\r", out);
    }
}

} // namespace quillmar::cli
