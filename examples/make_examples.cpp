// Rebuilds the bundled examples from their sources: each DIR/NAME.bos is
// compiled into DIR/NAME.cob, and the listing of that file is written to
// DIR/NAME.listing (Windows-1252, CR LF, as quillmar-cli prints it).
//
//   quillmar_make_examples DIR

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"
#include "quillmar/Compiler.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the test below.
    out.close();
    if (!out) std::cerr << "quillmar_make_examples: " << path.string() << ": cannot write the file\n";
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quillmar_make_examples DIR\n";
        return 2;
    }
    std::vector<fs::path> sources;
    // Lists DIR itself, not its subfolders, and finishes before any output file is created there.
    for (const auto& entry : fs::directory_iterator(argv[1]))
        if (entry.path().extension() == ".bos") sources.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the order of work and messages the same from
    // run to run.
    std::sort(sources.begin(), sources.end());
    int status = 0;
    for (const fs::path& bos : sources) {
        std::ifstream in(bos, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        quillmar::DiagnosticList diagnostics;
        const quillmar::CompileResult result = quillmar::compileBos(text.str(), bos.generic_string(), {}, diagnostics);
        // Printed before the result is tested, so diagnostics of a successful compile show too.
        for (const auto& d : diagnostics.items) std::cerr << d.render();
        if (!result.ok) {
            // A source that fails leaves its existing .cob and .listing untouched, and the loop
            // goes on; the exit status still becomes 1.
            status = 1;
            continue;
        }
        fs::path cob = bos, listing = bos;
        // For DIR/a.bos this gives DIR/a.cob, and the next line DIR/a.listing, both beside the
        // source.
        cob.replace_extension(".cob");
        listing.replace_extension(".listing");
        quillmar::ClsCob translator;
        try {
            translator.LoadCobImage(result.image);
        } catch (const quillmar::CobError& e) {
            std::cerr << "quillmar_make_examples: " << cob.string() << ": " << e.what() << "\n";
            status = 1;
        }
        // The listing is written only once the COB has been; if the first write fails, the second
        // is not tried.
        if (!writeFile(cob, result.image) || !writeFile(listing, translator.TxtStr)) status = 1;
    }
    return status;
}
