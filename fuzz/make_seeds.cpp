// Writes a small seed corpus for the fuzz targets: one file per group of
// instructions, laid out by the tests' COB builder, plus a few layouts that
// reach the odd corners of the reader (tables out of order, names at the
// end, a bound beyond the file). The bundled examples are copied beside
// them by the fuzz script.
//
//   quillmar_fuzz_seeds DIR

#include "CobBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace quillmar::test;

namespace {

// Gives the unit the same three pieces whatever its scripts are, so piece operands 0, 1 and 2 in
// the seeds stand for base, turret and barrel. The scripts are added in the order of the list, and
// operands that name a script by its number count on that order.
CobBuilder unitOf(std::vector<std::pair<std::string, Words>> scripts) {
    CobBuilder b;
    b.pieces({"base", "turret", "barrel"});
    for (auto& [name, code] : scripts) b.script(name, code);
    return b;
}

std::vector<std::pair<std::string, std::string>> seeds() {
    std::vector<std::pair<std::string, std::string>> all;
    auto add = [&all](const char* name, const CobBuilder& b) { all.emplace_back(name, b.build()); };

    add("motion", unitOf({{"Create", words({push(MoveUnit * 2),
                                            push(MoveUnit / 2),
                                            {op::Move, 0, 0},
                                            push(AngleUnit * 45),
                                            push(AngleUnit * 90),
                                            {op::Turn, 1, 1},
                                            push(455),
                                            {op::Spin, 2, 2},
                                            push(10),
                                            {op::StopSpin, 2, 2},
                                            push(0),
                                            {op::MoveNow, 0, 1},
                                            push(0),
                                            {op::TurnNow, 1, 2},
                                            {op::WaitForTurn, 1, 1},
                                            {op::WaitForMove, 0, 0}})}}));
    // The last word is a Show without the piece operand that the first Show has, so the code ends
    // in the middle of an instruction.
    add("visibility", unitOf({{"Create",
                               {op::Show, 0, op::Hide, 1, op::Cache, 2, op::DontCache, 0, op::DontShade, 1, op::EmitSfx,
                                0, op::Show}}}));
    // The two IfNot words and the Jump carry raw targets: 7 and 0 point forward and back within
    // the code, while -2 is no word of the code at all.
    add("expressions",
        unitOf({{"Create", words({push(1),
                                  push(2),
                                  {op::Add, op::Subtract, op::Multiply, op::Divide, op::BitwiseOr, op::Rand},
                                  push(4),
                                  {op::Get},
                                  push(-1),
                                  push(10),
                                  {op::LessEqual},
                                  {op::IfNot, 7},
                                  push(3),
                                  push(3),
                                  {op::Equal, op::CompareAnd, op::CompareOr, op::CompareNot},
                                  {op::IfNot, -2},
                                  {op::Jump, 0}})}}));
    // Create's calls have two operand words behind them; Killed is a bare CallScript with neither,
    // which ends the code where operands are expected.
    add("calls", unitOf({{"Create", {op::StartScript, 1, 0, op::CallScript, 0, 0}},
                         {"Activate", words({push(2),
                                             {op::Signal},
                                             push(3),
                                             {op::SetSignalMask},
                                             push(17),
                                             {op::Explode, 3, op::SetValue, op::AttachUnit, op::DropUnit}})},
                         {"Killed", {op::CallScript}}}));
    // The parentheses matter: Words(37, op::Show) is 37 words of one value, while braces would
    // make a list of two words.
    add("build-word", unitOf({{"Create", words({{op::Build}, Words(37, op::Show), {op::Hide, 0}})}}));
    add("skip-carries", unitOf({{"A", {0, 0, 0, op::Move, 0, 0}}, {"B", {7, 7, 7, 7, op::Show, 1, 7}}}));
    add("version6", unitOf({{"Create", words({push(500), {op::Sleep}})}}).version(6));
    add("empty-script", unitOf({{"Empty", {}}, {"Next", {op::Hide, 2, 0}}}));
    // A lone byte E9 is a letter in Windows-1252 but is not valid UTF-8 before a t. The t also
    // ends the hex escape, as it is no hex digit.
    add("one-piece", CobBuilder().pieces({"b\xE9ton"}).script("Create", {op::Show, 0, 0}));
    // The start table holds four bytes per script, so offset 4 is B's entry. Setting it to 0 sends
    // B back to the beginning of the code although it comes after A in the table.
    add("moved-back", unitOf({{"A", {op::Hide, 1, 0}}, {"B", {}}, {"C", {op::Show, 2, 0}}})
                          .patch([](CobImage& im, const CobLayout& at) { im.put32(at.scriptStartTable + 4, 0); }));
    // CodeOffset must take the image's size before the Hide word is put there, so that the code
    // starts exactly at the old end of the file. The single byte added after it leaves Hide's
    // operand with one byte of its four, and CodeEnd claims far more code than the file has.
    add("code-last", unitOf({{"Create", {}}}).patch([](CobImage& im, const CobLayout&) {
        im.setField(Field::CodeOffset, static_cast<std::int32_t>(im.bytes.size()));
        im.setField(Field::CodeEnd, 0x7FFFFFFF);
        im.put32(im.bytes.size(), op::Hide);
        im.bytes += '\x02';
    }));
    // Dropping the last byte leaves the file one byte shorter than its own tables say.
    add("name-at-end",
        CobBuilder().pieces({"base", "tail"}).script("Create", {0}).patch([](CobImage& im, const CobLayout&) {
            im.bytes.pop_back();
        }));
    // Offset 8 lies inside the header, so the reader takes a header field for the offset of the
    // piece's name.
    add("tables-in-header",
        CobBuilder().pieces({"p"}).script("S", {op::Show, 0, 0}).patch([](CobImage& im, const CobLayout&) {
            im.setField(Field::PieceNameTableOffset, 8);
        }));
    return all;
}

} // namespace

// Returns 2 for a wrong call and 1 at the first file that cannot be written; the seeds written
// before that one stay in the folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: quillmar_fuzz_seeds DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : seeds()) {
        const auto path = dir / (name + ".cob");
        // Binary mode keeps bytes of value 0A as they are on Windows. A failed open needs no test
        // of its own: the stream stays in its failed state, the write does nothing, and the check
        // after flush reports it.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "quillmar_fuzz_seeds: %s: cannot write\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
