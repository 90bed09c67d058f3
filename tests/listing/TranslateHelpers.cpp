/*
 * Builds small script files in memory, translates them and cuts the text into lines that tests can
 * compare. unit() supplies a builder with three fixed pieces, translate() turns an image into text
 * and error, and lines() splits the text. instructionLines() runs these in that order and keeps
 * just the body.
 */
#include "TranslateHelpers.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <gtest/gtest.h>

namespace quillmar::test {

Translation translate(const std::string& image) {
    ClsCob cob;
    try {
        cob.LoadCobImage(image);
    } catch (const CobError& e) {
        return {cob.TxtStr, e.what()};
    }
    return {cob.TxtStr, {}};
}

CobBuilder unit(std::vector<std::pair<std::string, Words>> scripts) {
    CobBuilder builder;
    builder.pieces({"base", "turret", "barrel"});
    for (auto& [name, code] : scripts) builder.script(name, code);
    return builder;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        result.push_back(text.substr(start, end - start));
    // Text after the last CR LF counts as a line unless it is empty, so "a\r\nb\r\n" gives two
    // lines.
    if (start < text.size()) result.push_back(text.substr(start));
    return result;
}

std::vector<std::string> instructionLines(const Words& code) {
    const Translation t = translate(unit({{"Create", code}}));
    EXPECT_EQ(t.error, "");
    std::vector<std::string> result;
    const auto all = lines(t.text);
    // banner, piece line, heading, then the body up to the empty line
    for (std::size_t i = 3; i < all.size() && !all[i].empty(); ++i) {
        if (all[i] == "\t{" || all[i] == "\t}") continue;
        EXPECT_EQ(all[i].substr(0, 1), "\t") << all[i];
        result.push_back(all[i].substr(1));
    }
    return result;
}

} // namespace quillmar::test
