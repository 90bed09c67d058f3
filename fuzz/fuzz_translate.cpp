// Any bytes: the translator answers with text or a CobError, nothing else.
// A crash, a sanitizer report, a leak or any other exception is a finding.
#include "FuzzLimits.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quillmar::ClsCob cob;
    cob.setTextLimit(quillmar::fuzz::TextLimit);
    try {
        cob.LoadCobImage(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const quillmar::CobError&) {
        // an answer like any other
    }
    return 0;
}
