// Writes realistic COB files for the speed and memory measurements.
//
//   quillmar_make_realistic_cob [--seed S] SIZE FILE
//       one file of at least SIZE bytes (suffix K or M for KiB or MiB)
//   quillmar_make_realistic_cob --folder N [--seed S] DIR
//       N small unit files, DIR/NNN/unitNNNNN.cob, a hundred to a subfolder

#include "RealisticCob.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* Usage = "Usage: quillmar_make_realistic_cob [--seed S] SIZE FILE\n"
                              "       quillmar_make_realistic_cob --folder N [--seed S] DIR\n";

// Takes digits followed by nothing, K or M: "25M" gives 25 << 20 = 26214400, while "25MB", "25m"
// and "-1" are refused. The value may already be overwritten when the suffix is refused, so
// callers must not use it after false.
bool parseCount(std::string_view text, unsigned long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return false;
    const std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
    if (suffix == "K")
        value <<= 10;
    else if (suffix == "M")
        value <<= 20;
    else if (!suffix.empty())
        return false;
    return true;
}

bool writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out errors still held back by buffering. A failed open shows
    // here too, since the stream stays in its failed state.
    if (out.flush()) return true;
    std::fprintf(stderr, "quillmar_make_realistic_cob: %s: cannot write\n", path.string().c_str());
    return false;
}

// Pads but never cuts: 7 at width 3 gives "007", and 1234 stays "1234".
std::string zeroPadded(unsigned long long value, std::size_t width) {
    std::string text = std::to_string(value);
    return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 1, folderFiles = 0;
    bool folder = false;
    std::vector<std::string_view> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last, without a value, is taken as an operand.
        if ((arg == "--seed" || arg == "--folder") && i + 1 < argc) {
            if (!parseCount(argv[++i], arg == "--seed" ? seed : folderFiles)) {
                std::fputs(Usage, stderr);
                return 2;
            }
            folder = folder || arg == "--folder";
        } else {
            operands.push_back(arg);
        }
    }

    if (folder) {
        if (operands.size() != 1) {
            std::fputs(Usage, stderr);
            return 2;
        }
        const fs::path dir(operands[0]);
        for (unsigned long long i = 0; i < folderFiles; ++i) {
            // File 1234 becomes 012/unit01234.cob.
            const fs::path sub = dir / zeroPadded(i / 100, 3);
            fs::create_directories(sub);
            // The factor keeps the runs of neighbouring seeds apart: seed 1 starts at 1000003 and
            // seed 2 at 2000006, so they share no unit seed until a folder holds more than 1000003
            // files.
            const auto unitSeed = static_cast<std::uint32_t>(seed * 1000003u + i);
            if (!writeFile(sub / ("unit" + zeroPadded(i, 5) + ".cob"), quillmar::bench::smallUnitCob(unitSeed)))
                return 1;
        }
        return 0;
    }

    unsigned long long size = 0;
    // The size is parsed only once there are two operands, so operands[0] exists.
    if (operands.size() != 2 || !parseCount(operands[0], size)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Only the low 32 bits of the seed count. A failed write ends with status 1, wrong usage with
    // 2.
    return writeFile(fs::path(operands[1]), quillmar::bench::realisticCob(size, static_cast<std::uint32_t>(seed))) ? 0
                                                                                                                   : 1;
}
