#pragma once

#include "CobBuilder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace quillmar::test {

inline const std::string Banner = "// Beta Version of Quillmar -0.0.9//\r\n";

// What one LoadCobImage left behind: the text and, if it threw, the message.
struct Translation {
    std::string text;
    std::string error; // empty when it succeeded
};

Translation translate(const std::string& image);
inline Translation translate(const CobBuilder& builder) { return translate(builder.build()); }

// A file with the pieces base, turret and barrel and the given scripts.
CobBuilder unit(std::vector<std::pair<std::string, Words>> scripts);

// The lines (without their CR LF) of a text.
std::vector<std::string> lines(const std::string& text);

// The instruction lines of a one-script file, without the TAB in front and
// without the brace lines.
std::vector<std::string> instructionLines(const Words& code);

// A test name made of a case's `what`, for tables of cases.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

} // namespace quillmar::test
