#include "CommandLine.h"

#include <charconv>

namespace quillmar::cli {

namespace {

constexpr std::string_view UsageLine =
    "Usage: quillmar-cli [--utf8] [-o PATH | -d DIR] [--force] [-j N] FILE...\n";

bool parseJobCount(std::string_view text, unsigned& jobs)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, jobs);
    return error == std::errc{} && stop == end && jobs > 0;
}

} // namespace

std::string_view usageText()
{
    static const std::string text =
        std::string(UsageLine) + "Try 'quillmar-cli --help' for more information.\n";
    return text;
}

std::string_view helpText()
{
    static const std::string text = std::string(UsageLine) +
        "Translate compiled unit scripts (COB) into script source (BOS).\n"
        "\n"
        "Without -o or -d the text of every FILE goes to standard output, in the\n"
        "order given, byte for byte: Windows-1252 with CR LF line ends.\n"
        "\n"
        "  --utf8     write UTF-8 instead of Windows-1252\n"
        "  -o PATH    write the text of the one FILE to PATH\n"
        "  -d DIR     write each FILE's text to DIR/NAME.bos, creating DIR;\n"
        "             a FILE that is a folder then stands for every *.cob file\n"
        "             in it and its subfolders (without -d a folder is an error)\n"
        "  --force    replace output files that exist (otherwise they are skipped)\n"
        "  -j N       use N threads: N files at a time, or one file in\n"
        "             N stretches (default: one per core)\n"
        "  -h, --help show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "A file that cannot be translated is reported and the others go on; on\n"
        "standard output its text up to the fault is still written.\n"
        "Exit status: 0 if every FILE was translated, 1 if any was not,\n"
        "2 for a usage error.\n";
    return text;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine result;
    Options& options = result.options;
    auto fail = [&result](std::string message) {
        result.usageError = std::move(message);
        return result;
    };

    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyFiles || arg.size() < 2 || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--utf8") {
            options.utf8 = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg[1] == 'o' || arg[1] == 'd' || arg[1] == 'j') {
            // The value follows directly (-j4) or as the next argument (-j 4).
            std::string value;
            if (arg.size() > 2) {
                value = arg.substr(2);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return fail("option " + arg.substr(0, 2) + " needs a value");
            }
            if (value.empty())
                return fail("option " + arg.substr(0, 2) + " needs a value");
            if (arg[1] == 'o') {
                options.outputFile = value;
            } else if (arg[1] == 'd') {
                options.outputDir = value;
            } else if (!parseJobCount(value, options.jobs)) {
                return fail("-j needs a positive whole number, not '" + value + "'");
            }
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }

    if (options.help || options.version)
        return result;
    if (options.inputs.empty())
        return fail("no FILE given");
    if (options.outputFile && options.outputDir)
        return fail("-o and -d cannot be used together");
    if (options.outputFile && options.inputs.size() > 1)
        return fail("-o takes exactly one FILE");
    return result;
}

} // namespace quillmar::cli
