/*
 * Answers the two command lines that only print text, and leaves all others to the caller by
 * returning nothing.
 */
#include "ProgramInfo.h"

#include "quillmar/Version.h"

namespace quillmar {

std::optional<std::string> programInformation(const std::vector<std::string>& arguments) {
    // The option must stand alone: `--help` together with a file name counts as an ordinary
    // command line and gives nothing here.
    if (arguments.size() != 1) return std::nullopt;
    if (arguments[0] == "--version") return std::string("quillmar ") + VersionText + "\n";
    if (arguments[0] != "--help") return std::nullopt;
    return "Usage: quillmar [FILE.cob]\n"
           "The desktop app of Quillmar: shows the script source of a compiled unit\n"
           "script (a COB file) as a listing, as full BOS source or as a disassembly,\n"
           "and compiles BOS source back into a COB file. With FILE.cob it opens that\n"
           "file at the start.\n"
           "\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n";
}

} // namespace quillmar
