// Any bytes: the listing, the disassembler and the decompiler (with its
// self-check) answer with text or a CobError, nothing else. A crash, a
// sanitizer report, a leak or any other exception is a finding.
#include "FuzzLimits.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Disassembler.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string image(reinterpret_cast<const char*>(data), size);
    quillmar::ClsCob cob;
    cob.setTextLimit(quillmar::fuzz::TextLimit);
    try {
        cob.LoadCobImage(image);
    } catch (const quillmar::CobError&) {
        // an answer like any other
    }
    quillmar::DiagnosticList warnings;
    try {
        (void)quillmar::disassembleCob(image, &warnings);
        (void)quillmar::decompileCob(image, {}, &warnings);
    } catch (const quillmar::CobError&) {}
    return 0;
}
