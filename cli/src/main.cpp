#include "Platform.h"
#include "Runner.h"
#include "Terminal.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

class StandardConsole : public quillmar::cli::Console {
public:
    bool writeOutput(std::string_view bytes) override {
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
    }
    void writeError(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
    bool errorIsTerminal() const override { return quillmar::cli::isTerminal(stderr); }
    bool outputIsTerminal() const override { return quillmar::cli::isTerminal(stdout); }
};

} // namespace

int main(int argc, char** argv) {
    // First of all, so that no file opened later becomes standard error.
    quillmar::cli::ensureStandardDescriptors();
    quillmar::cli::removeTemporariesOnInterrupt();
    quillmar::cli::reserveThreadHeaps();
    quillmar::cli::setBinaryMode(stdout);
    // Unbuffered: each text leaves in one write of its own.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    StandardConsole console;
    try {
        return quillmar::cli::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), console);
    } catch (const std::bad_alloc&) {
        // Each file's own failures are its errors; this is the run's, such as a folder too large to list.
        console.writeError("quillmar-cli: out of memory\n");
        return 1;
    }
}
