/*
 * Checks the encoder that turns single-byte text into output, optionally as UTF-8 and with CR LF
 * reduced to LF. Text arrives through encode() in pieces appended to the caller's string, and
 * finish() must follow the last one. State carries over between calls, both for line ends and for
 * the byte count held against the limit.
 */
#include "TextEncoder.h"

#include "quillmar/CobError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillmar::cli::TextEncoder;

std::string encodeInTwo(TextEncoder& encoder, const std::string& text, std::size_t cut) {
    std::string out;
    encoder.encode(std::string_view(text).substr(0, cut), out);
    encoder.encode(std::string_view(text).substr(cut), out);
    // A CR at the very end can't be judged until it is known that no LF follows; only this call
    // settles that.
    encoder.finish(out);
    return out;
}

TEST(TextEncoder, SplitAnywhereGivesTheTextOfTheWhole) {
    // A CR LF may be cut between two pieces; a lone CR, also at the very end, stays.
    const std::string text = "a\r\nb\r\r\n\xE9\x80\r";
    struct Case {
        bool utf8, lf;
        std::string expected;
    };
    const Case cases[] = {
        {false, false, text},
        {false, true, "a\nb\r\n\xE9\x80\r"},
        {true, false, "a\r\nb\r\r\n\xC3\xA9\xE2\x82\xAC\r"},
        {true, true, "a\nb\r\n\xC3\xA9\xE2\x82\xAC\r"},
    };
    for (const Case& c : cases)
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // A new encoder for every cut keeps produced() from adding up across runs. Cuts at 0
            // and at the full length also cover an empty piece.
            TextEncoder encoder(c.utf8, c.lf, 1000);
            EXPECT_EQ(encodeInTwo(encoder, text, cut), c.expected) << c.utf8 << c.lf << " cut at " << cut;
            EXPECT_EQ(encoder.produced(), c.expected.size());
        }
}

TEST(TextEncoder, LimitCountsTheBytesProducedAndNeverSplitsACharacter) {
    // Three euro signs are nine bytes in UTF-8; eight fit two of them.
    TextEncoder encoder(true, false, 8);
    std::string out;
    try {
        encoder.encode("\x80\x80\x80", out);
        ADD_FAILURE() << "no error";
    } catch (const quillmar::CobError& error) {
        EXPECT_STREQ(error.what(), "the text would exceed the limit of 8 bytes in UTF-8");
    }
    // The two characters that fit, six bytes, remain in the output despite the exception.
    EXPECT_EQ(out, "\xE2\x82\xAC\xE2\x82\xAC");

    TextEncoder exact(false, false, 3);
    std::string fits;
    exact.encode("abc", fits);
    exact.finish(fits);
    EXPECT_EQ(fits, "abc");
    // Exactly three bytes were allowed, and the count survives finish(), so one more fails.
    EXPECT_THROW(exact.encode("d", fits), quillmar::CobError);
}

} // namespace
