// The same bytes translated twice on one ClsCob give the same text and the
// same error: nothing of the first call leaks into the second. Translated in
// stretches on several threads, they give that answer too. The disassembler
// and the decompiler (in order and side by side) answer the same twice too.
#include "FuzzLimits.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Disassembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Answer {
    std::string text;
    std::string error;
    bool failed = false;
};

Answer translate(quillmar::ClsCob& cob, const std::string& image) {
    Answer answer;
    try {
        cob.LoadCobImage(image);
    } catch (const quillmar::CobError& e) {
        answer.error = e.what();
        answer.failed = true;
    }
    answer.text = cob.TxtStr;
    return answer;
}

// The text, or the error, of one mode.
template <typename Mode>
Answer answer(Mode mode) {
    Answer a;
    try {
        a.text = mode();
    } catch (const quillmar::CobError& e) {
        a.error = e.what();
        a.failed = true;
    }
    return a;
}

void expectSame(const char* what, const Answer& first, const Answer& other) {
    if (first.failed == other.failed && first.error == other.error && first.text == other.text) return;
    std::fprintf(stderr, "%s differs\nfirst error: %s\nother error: %s\ntexts %s\n", what, first.error.c_str(),
                 other.error.c_str(), first.text == other.text ? "equal" : "differ");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string image(reinterpret_cast<const char*>(data), size);
    quillmar::ClsCob cob;
    cob.setTextLimit(quillmar::fuzz::TextLimit);
    const Answer first = translate(cob, image);
    const Answer second = translate(cob, image);
    quillmar::ClsCob parallel;
    parallel.setTextLimit(quillmar::fuzz::TextLimit);
    parallel.setParallelism(3, 48);
    const Answer third = translate(parallel, image);
    expectSame("second translation", first, second);
    expectSame("side-by-side translation", first, third);
    const auto disassemble = [&] { return quillmar::disassembleCob(image); };
    expectSame("disassembly", answer(disassemble), answer(disassemble));
    quillmar::DecompileOptions inOrder;
    inOrder.verify = false;
    // The last byte, still part of the file, may also give settings.
    if (size > 0 && quillmar::fuzz::isSettingsByte(data[size - 1]))
        inOrder.settings = quillmar::fuzz::givenSettings(data[size - 1]);
    quillmar::DecompileOptions sideBySide = inOrder;
    sideBySide.threads = 3;
    const Answer decompiled = answer([&] { return quillmar::decompileCob(image, inOrder).text; });
    expectSame("decompiled text", decompiled, answer([&] { return quillmar::decompileCob(image, inOrder).text; }));
    expectSame("side-by-side decompiled text", decompiled,
               answer([&] { return quillmar::decompileCob(image, sideBySide).text; }));
    return 0;
}
