/*
 * Turns the program's arguments into an Options value or a single usage error, and supplies the
 * help texts and the file extensions that go with each mode. The parser makes one pass from left
 * to right, in which each argument is a FILE, a switch or an option with a value, and the first
 * bad one ends it. Rules that tie several options together wait until the pass is over, so they
 * hold in whatever order the options were typed. Nothing is printed and no file is opened here:
 * errors travel back to the caller as text.
 */
#include "CommandLine.h"

#include "InputFile.h"

#include "quillmar/ProjectFile.h"

#include <algorithm>
#include <charconv>

namespace quillmar::cli {

namespace {

constexpr std::string_view UsageLine = "Usage: quillmar-cli [MODE] [OPTION]... FILE...\n";

// The whole text has to be the number: from_chars skips no blanks and takes no sign, "4x" stops
// before the end, and a number too big for unsigned sets the error. 0 is refused because
// Options::jobs uses it for "one per core". `jobs` may already be overwritten when the result is
// false, as "4x" leaves 4 in it.
bool parseJobCount(std::string_view text, unsigned& jobs) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, jobs);
    return error == std::errc{} && stop == end && jobs > 0;
}

// Options that take a value, joined (-j4) or as the next argument (-j 4).
bool takesValue(char letter) {
    // Keep this in step with the switch in parseCommandLine: a letter added here without a case of
    // its own there falls to the default and is read as a job count.
    return letter == 'o' || letter == 'd' || letter == 'j' || letter == 'I' || letter == 'D';
}

} // namespace

std::string_view inputExtension(Mode mode) { return mode == Mode::Compile || mode == Mode::Format ? ".bos" : ".cob"; }

std::string_view outputExtension(Mode mode) {
    switch (mode) {
    case Mode::Disassemble: return ".asm";
    case Mode::Compile: return ".cob";
    case Mode::Format: return ".bos";
    default: return ".bos";
    }
}

std::string_view usageText() {
    // Static because the caller gets only a view: the string is built on the first call and must
    // outlive the return.
    static const std::string text = std::string(UsageLine) + "Try 'quillmar-cli --help' for more information.\n";
    return text;
}

std::string_view helpText() {
    static const std::string text = std::string(UsageLine) +
                                    "Turn compiled unit scripts (COB) into source (BOS) and back.\n"
                                    "Modes (text is Windows-1252 with CR LF; -d writes DIR/NAME.EXT):\n"
                                    "  (none)         the listing of each COB FILE (.bos)\n"
                                    "  --disassemble  every word, its instruction and the stack depth (.asm)\n"
                                    "  --decompile    BOS source that compiles back to the same file (.bos)\n"
                                    "    --no-verify  do not compile each script back to check it\n"
                                    "    -v           a line per FILE on stderr: exact, equivalent, settings found\n"
                                    "  --compile      each BOS FILE into a COB file (.cob), never to a terminal\n"
                                    "    -I DIR, -D NAME[=TEXT]  an #include folder, a definition (repeatable)\n"
                                    "  --set KEY=VALUE  (--compile, --decompile; repeatable) linear, circle,\n"
                                    "            rounding, logic or tail of the file's compiler; see quillmar.toml\n"
                                    "  --format       each BOS FILE restyled; -i in place, --check: exit 1 if any\n"
                                    "Output (without -o or -d: standard output, in FILE order):\n"
                                    "  -o PATH   the one FILE's output\n"
                                    "  -d DIR    DIR/NAME.EXT per FILE; a folder FILE stands for its *.cob\n"
                                    "            (--compile: *.bos) files, its subfolders kept below DIR\n"
                                    "  --force   replace existing outputs by renaming a new file into place\n"
                                    "            (the mode stays; a link or hard link is replaced, not followed)\n"
                                    "  --utf8    text in UTF-8 (--compile: sources in UTF-8); --lf LF line ends\n"
                                    "  -j N      N threads side by side (default one per core, at most 4 per core)\n"
                                    "  -h, --help  this help; --version  the version; FILE - reads standard input\n"
                                    "Messages: 'quillmar-cli: FILE: message' or 'quillmar-cli: FILE: warning: ...'\n"
                                    "Exit status: 0 if every FILE was written, 1 if any was not, 2 for usage.\n";
    return text;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine result;
    Options& options = result.options;
    // Returns a copy of the result with the options gathered so far, so the caller has to test
    // usageError before using any of them.
    auto fail = [&result](std::string message) {
        result.usageError = std::move(message);
        return result;
    };

    bool onlyFiles = false;
    bool modeGiven = false;
    // Repeating the same mode is accepted, a different one is a clash. modeGiven is needed because
    // options.mode starts as Listing, which would make the first mode option look like a clash.
    const auto setMode = [&](Mode mode) {
        const bool clash = modeGiven && options.mode != mode;
        options.mode = mode;
        modeGiven = true;
        return !clash;
    };
    // The value of the option args[i], joined to it from `joined` on (-j4,
    // --set=KEY=VALUE) or the next argument.
    const auto valueOf = [&args](std::size_t& i, std::size_t nameLength,
                                 std::size_t joined) -> std::optional<std::string> {
        // For -j4 the size 3 exceeds the name's 2, and substr(2) gives "4". For --set=KEY=VALUE
        // the name has 5 characters and the value starts at 6, past the '='.
        if (args[i].size() > nameLength) return args[i].substr(joined);
        // Moving the caller's index keeps the loop from reading the value again as an argument.
        // The next argument is taken whatever it looks like, so "-o --lf" names an output "--lf".
        if (i + 1 < args.size()) return args[++i];
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        // This reference stays on the option itself even after valueOf has moved i on to the
        // value.
        const std::string& arg = args[i];
        // The size test lets a lone "-" through as a FILE, and an empty argument too.
        if (onlyFiles || arg.size() < 2 || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--utf8") {
            options.utf8 = true;
        } else if (arg == "--lf") {
            options.lf = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--no-verify") {
            options.verify = false;
        } else if (arg == "-v") {
            options.verbose = true;
        } else if (arg == "-i") {
            options.inPlace = true;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--disassemble" || arg == "--decompile" || arg == "--compile" || arg == "--format") {
            const Mode mode = arg == "--disassemble" ? Mode::Disassemble
                              : arg == "--decompile" ? Mode::Decompile
                              : arg == "--compile"   ? Mode::Compile
                                                     : Mode::Format;
            if (!setMode(mode)) return fail("choose one of --disassemble, --decompile, --compile and --format");
        } else if (arg == "--set" || arg.starts_with("--set=")) {
            const std::optional<std::string> given = valueOf(i, 5, 6);
            if (!given) return fail("option --set needs KEY=VALUE");
            const std::string& assignment = *given;
            SettingValues one;
            if (std::optional<std::string> bad = one.setAssignment(assignment)) return fail("--set: " + *bad);
            // Both orders agree unless the two give one key different values.
            if (one.over(options.settings) != options.settings.over(one))
                return fail("--set: '" + assignment + "' contradicts an earlier --set");
            options.settings = one.over(options.settings);
            // Only noted here, since the mode option may still follow; the check comes after the
            // loop.
            options.settingsGiven = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (takesValue(arg[1])) {
            // A missing value and an empty one (-o "") end in the same error. A repeated -o, -d or
            // -j replaces the earlier value, while -I and -D add up in the order given.
            const std::string value = valueOf(i, 2, 2).value_or("");
            if (value.empty()) return fail("option " + arg.substr(0, 2) + " needs a value");
            switch (arg[1]) {
            case 'o': options.outputFile = value; break;
            case 'd': options.outputDir = value; break;
            case 'I': options.includeDirs.push_back(value); break;
            case 'D': {
                auto definition = parseDefinition(value);
                if (!definition) return fail("-D needs a NAME before '='");
                options.defines.push_back(std::move(*definition));
                break;
            }
            default:
                if (!parseJobCount(value, options.jobs))
                    return fail("-j needs a positive whole number, not '" + value + "'");
            }
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }

    // Help and version need no FILE and skip the checks below, but an error found in the loop
    // still comes first: "--help --bogus" is a usage error.
    if (options.help || options.version) return result;
    if (options.inputs.empty()) return fail("no FILE given");
    if (options.outputFile && options.outputDir) return fail("-o and -d cannot be used together");
    // This counts arguments, not files: a folder passes here as one FILE, and collectJobs then
    // reports it, because without -d it is not searched.
    if (options.outputFile && options.inputs.size() > 1) return fail("-o takes exactly one FILE");
    // Both spellings count, so "- /dev/stdin" is refused as well.
    const auto standardInputs = std::count_if(options.inputs.begin(), options.inputs.end(),
                                              [](const std::string& input) { return isStandardInput(input); });
    if (standardInputs > 1) return fail("standard input can be read only once");
    if (standardInputs > 0 && options.outputDir)
        return fail("standard input has no name for -d; use -o PATH or standard output");
    const bool compiling = options.mode == Mode::Compile;
    if (!compiling && (!options.includeDirs.empty() || !options.defines.empty()))
        return fail("-I and -D are options of --compile");
    if (options.settingsGiven && !compiling && options.mode != Mode::Decompile)
        return fail("--set is an option of --compile and --decompile");
    // Neither option has a "given" flag; a value that differs from its default shows it was used.
    // Plain listing refuses them too.
    if (options.mode != Mode::Decompile && (!options.verify || options.verbose))
        return fail("--no-verify and -v are options of --decompile");
    // --utf8 stays allowed, as it tells how the sources are encoded.
    if (compiling && options.lf) return fail("--lf is not an option of --compile, which writes COB files");
    const bool formatting = options.mode == Mode::Format;
    if (!formatting && (options.inPlace || options.check)) return fail("-i and --check are options of --format");
    if (formatting && (options.lf || options.utf8))
        return fail("--utf8 and --lf are not options of --format, which keeps the bytes and line ends of each file");
    if (options.inPlace && options.check) return fail("-i rewrites files and --check writes nothing; choose one");
    if ((options.inPlace || options.check) && (options.outputFile || options.outputDir))
        return fail("-i and --check write no other file; -o and -d cannot be used with them");
    // --check may read standard input, since it writes nothing back.
    if (options.inPlace && standardInputs > 0) return fail("-i cannot rewrite standard input");
    return result;
}

} // namespace quillmar::cli
