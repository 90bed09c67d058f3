// The same bytes translated twice on one ClsCob give the same text and the
// same error: nothing of the first call leaks into the second. Translated in
// stretches on several threads, they give that answer too.
#include "FuzzLimits.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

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
    for (const Answer* other : {&second, &third}) {
        if (first.failed != other->failed || first.error != other->error || first.text != other->text) {
            std::fprintf(stderr, "%s translation differs\nfirst error: %s\nother error: %s\ntexts %s\n",
                         other == &second ? "second" : "side-by-side", first.error.c_str(), other->error.c_str(),
                         first.text == other->text ? "equal" : "differ");
            std::abort();
        }
    }
    return 0;
}
