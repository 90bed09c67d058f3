/*
 * Turns file associations found in a registry tree into the files a freedesktop desktop reads.
 * FindAssociations collects the extensions, and for each one InstallDesktopAssociations builds a
 * MIME package, a desktop entry and an updated default list, tied together by the same MIME type
 * and desktop id. Text from the tree is cleaned and escaped for its target format, while ids and
 * file names derived from it go through Slug. WriteIfChanged records whether a file needed
 * writing, and those flags decide which database tools run once the loop is over.
 */
#include "DesktopAssociation.h"

#include "InstalledApp.h"
#include "WholeFile.h"

#include <quillmar/AsciiCase.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program; RunQuietly hands it on so that the tools run with
// this process's environment.
extern char** environ;

namespace quillmar {
namespace {

constexpr std::string_view RootName = "HKEY_CLASSES_ROOT\\";

struct Association {
    std::string extension; // the key name, e.g. .cob
    std::string programId;
    std::string description;
    std::string icon;
    std::string command; // with its file argument %1
};

// A missing key and a key without default text give the same empty result, so callers need only
// one test.
std::optional<std::string> DefaultTextOf(const RegTree& tree, const std::string& path) {
    const RegKey* key = tree.Find(path);
    return key ? key->DefaultText() : std::nullopt;
}

// Follows each extension key to its program id's keys. An extension without a program id, or whose
// program id has no open command, is left out; a missing description or icon becomes an empty
// text.
std::vector<Association> FindAssociations(const RegTree& tree) {
    std::vector<Association> found;
    for (const auto& key : tree.Keys()) {
        const std::string_view path = key.path;
        // The size test also drops the root key itself, so name is never empty below.
        if (path.size() <= RootName.size() || !EqualIgnoringCase(path.substr(0, RootName.size()), RootName)) continue;
        const std::string_view name = path.substr(RootName.size());
        // A further backslash means a subkey of some class, not a class directly under the root.
        if (name.find('\\') != std::string_view::npos || name.find('.') == std::string_view::npos) continue;
        const auto programId = key.DefaultText();
        if (!programId || programId->empty()) continue;
        // If .cob holds Cob.File, the command is looked up at
        // HKEY_CLASSES_ROOT\Cob.File\shell\open\command.
        const std::string programPath = std::string(RootName) + *programId;
        const auto command = DefaultTextOf(tree, programPath + "\\shell\\open\\command");
        if (!command) continue;
        found.push_back({std::string(name), *programId, DefaultTextOf(tree, programPath).value_or(""),
                         DefaultTextOf(tree, programPath + "\\DefaultIcon").value_or(""), *command});
    }
    return found;
}

// Lower-case letters and digits, every other run of characters one dash.
std::string Slug(std::string_view text) {
    // Dashes are added only after a letter or digit, so none leads or doubles, and trailing ones
    // are popped at the end: ".cob" gives "cob" and "My.File (2)" gives "my-file-2".
    std::string slug;
    for (char c : text) {
        c = asciiLower(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plain)
            slug += c;
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    // Text without a single ASCII letter or digit would otherwise leave an empty piece in file
    // names and MIME types.
    return slug.empty() ? "default" : slug;
}

// The length of the well-formed UTF-8 character at the start of text that
// XML and desktop entries allow, or 0.
std::size_t CharacterLength(std::string_view text) {
    // The text must not be empty, as byte 0 is read unchecked. The cast keeps bytes from 0x80 up
    // from comparing as negative where char is signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    // 0x80 to 0xBF are continuation bytes and 0xC0 and 0xC1 could only start overlong forms, so
    // neither counts as a lead.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
    // The shift leaves just the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length, the smallest code that needs that many bytes; anything lower is an
    // overlong form, such as E0 80 80. Surrogates and the two noncharacters are refused because
    // XML does not allow them.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool allowed = code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                         code != 0xFFFE && code != 0xFFFF;
    return allowed ? length : 0;
}

// Text that XML and desktop entries can carry: other programs' keys may hold
// control characters or bytes that are no UTF-8. Controls are dropped, and
// each byte of a broken sequence becomes U+FFFD.
std::string CleanText(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t length = CharacterLength(text);
        if (length > 0)
            out += text.substr(0, length);
        else if (static_cast<unsigned char>(text.front()) >= 0x80)
            out += "\xEF\xBF\xBD";
        // After a bad byte the scan moves on by one only, so a valid character right behind it
        // survives: E2 82 41 becomes two U+FFFD and then "A".
        text.remove_prefix(length > 0 ? length : 1);
    }
    return out;
}

// Serves element text and double-quoted attributes alike, which is why the double quote is escaped
// and the apostrophe can stay.
std::string XmlEscaped(std::string_view raw) {
    std::string out;
    for (char c : CleanText(raw)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A string value of a desktop entry.
std::string DesktopEscaped(std::string_view raw) {
    // A line break left raw would end the value early and let the rest be read as another line of
    // the entry.
    std::string out;
    for (char c : CleanText(raw)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// The command's arguments, split the way Windows splits a command line
// (blanks separate, double quotes group). A program path with blanks that
// names an existing file is one argument even when it is not quoted.
std::vector<std::string> CommandArguments(const std::string& command) {
    constexpr std::string_view fileArgument = " %1";
    // Only an unquoted start needs the file test, since quotes already settle where the program
    // ends. With "/opt/my app/run %1", an existing file gives two arguments; otherwise the blanks
    // split it into three.
    if (command.size() > fileArgument.size() && command.front() != '"' && command.ends_with(fileArgument)) {
        const std::string program = command.substr(0, command.size() - fileArgument.size());
        // The overload with an error code does not throw: a path that cannot be examined just
        // falls through to the ordinary split.
        std::error_code error;
        if (std::filesystem::is_regular_file(program, error)) return {program, "%1"};
    }
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    // Tells an empty quoted argument from no argument: "" sets it without adding a character, so
    // an empty string is still pushed, while repeated blanks push nothing.
    bool inArgument = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) arguments.push_back(std::move(current));
            // The string may just have been moved from, so its content is unspecified until
            // cleared.
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it; a quote left open also ends here.
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

// The Exec line: %1 becomes the file argument %f, other percent signs are
// doubled, and arguments with reserved characters are quoted.
std::string ExecLine(const std::string& command) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string exec;
    // Splitting first removes the command's own quotes, so they are set anew by desktop rules:
    // "/opt/my app/run" "%1" keeps them on the path, which has a blank, and ends in a bare %f.
    for (const auto& argument : CommandArguments(command)) {
        std::string field;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '1') {
                field += "%f";
                ++i;
            } else if (argument[i] == '%') {
                field += "%%";
            } else {
                field += argument[i];
            }
        }
        // An empty argument must be written as a pair of quotes, or it would vanish and shift
        // those after it.
        if (argument.empty() || argument.find_first_of(reserved) != std::string::npos) {
            std::string quotedField = "\"";
            for (char c : field) {
                // This is the quoting of the Exec value alone. DesktopEntry then applies
                // DesktopEscaped on top, so a dollar sign becomes \$ here and \\$ in the file;
                // both layers are needed.
                if (c == '"' || c == '`' || c == '$' || c == '\\') quotedField += '\\';
                quotedField += c;
            }
            field = quotedField + '"';
        }
        if (!exec.empty()) exec += ' ';
        exec += field;
    }
    return exec;
}

// The icon file of an icon location "path,index": the desktop has no index.
std::string IconFile(std::string icon) {
    // Only a whole number after the last comma counts as an index: "app.ico,0" and "app.ico,-3"
    // become "app.ico", while "a,b.png", "app.ico," and "app.ico,-" stay as they are.
    const auto comma = icon.rfind(',');
    if (comma != std::string::npos && comma + 1 < icon.size()) {
        std::size_t digits = comma + 1;
        if (icon[digits] == '-') ++digits;
        if (digits < icon.size() && icon.find_first_not_of("0123456789", digits) == std::string::npos)
            icon.erase(comma);
    }
    return icon;
}

// The MIME type goes in unescaped because its caller builds it from a Slug, which holds nothing
// XML reserves.
std::string MimePackage(const Association& association, const std::string& mimeType) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" +
           mimeType +
           "\">\n"
           "    <comment>" +
           XmlEscaped(association.description) +
           "</comment>\n"
           "    <glob pattern=\"*" +
           XmlEscaped(association.extension) +
           "\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// Whether the command runs the app from where its package installs it.
bool RunsInstalledApp(const std::string& command, const InstalledApp& app) {
    const auto arguments = CommandArguments(command);
    std::error_code error;
    return !arguments.empty() && !app.program.empty() &&
           std::filesystem::equivalent(arguments.front(), app.program, error);
}

// A null app means the command runs something other than the installed app; name and icon then
// come from the association.
std::string DesktopEntry(const Association& association, const std::string& mimeType, const InstalledApp* app) {
    const std::string name = app ? app->name : association.programId;
    const std::string icon = app ? app->icon : IconFile(association.icon);
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" +
                        DesktopEscaped(name) +
                        "\n"
                        "Comment=" +
                        DesktopEscaped(association.description) +
                        "\n"
                        "Exec=" +
                        DesktopEscaped(ExecLine(association.command)) + "\n";
    if (!icon.empty()) entry += "Icon=" + DesktopEscaped(icon) + "\n";
    entry += "MimeType=" + mimeType +
             ";\n"
             "Terminal=false\n";
    // A run from a build folder still opens .cob files, but only the
    // installed app belongs in the menus.
    if (!app) entry += "NoDisplay=true\n";
    return entry;
}

// mimeapps.list with mimeType's default set to desktopId, all else kept as
// it was; lines it adds end as the file's first line does.
std::string WithDefaultApplication(std::string_view list, const std::string& mimeType, const std::string& desktopId) {
    const std::string header = "[Default Applications]";
    // Without any newline in the list, plain "\n" is used.
    const auto firstNewline = list.find('\n');
    const std::string lineEnd =
        firstNewline != std::string_view::npos && firstNewline > 0 && list[firstNewline - 1] == '\r' ? "\r\n" : "\n";
    const std::string line = mimeType + "=" + desktopId + ";" + lineEnd;
    std::string out;
    bool inDefaults = false;
    bool done = false;
    // Runs at every section header and at the end of the list, so a missing entry is added as the
    // last line of the defaults section, before the next header.
    auto leaveDefaults = [&] {
        if (inDefaults && !done) {
            out += line;
            done = true;
        }
        inDefaults = false;
    };
    while (!list.empty()) {
        const auto newline = list.find('\n');
        const std::string_view raw = list.substr(0, newline == std::string_view::npos ? list.size() : newline + 1);
        list.remove_prefix(raw.size());
        std::string_view current = raw;
        while (!current.empty() && (current.back() == '\n' || current.back() == '\r')) current.remove_suffix(1);
        if (!current.empty() && current.front() == '[') {
            leaveDefaults();
            inDefaults = current == header;
        } else if (inDefaults && current.starts_with(mimeType + "=")) {
            // The first match is replaced where it stands and later duplicates are dropped. The
            // same MIME type in another section is copied through, as inDefaults is false there.
            if (!done) out += line;
            done = true;
            continue;
        }
        out += raw;
        // A last line without an ending gets one, or an entry appended after it would join it.
        if (raw.back() != '\n') out += lineEnd;
    }
    leaveDefaults();
    // Reached with done unset only when the list has no defaults section; the new one is set off
    // by an empty line unless it starts the file.
    if (!done) out += (out.empty() ? "" : lineEnd) + header + lineEnd + line;
    return out;
}

// Writes the file unless it already has this content.
bool WriteIfChanged(const std::filesystem::path& file, const std::string& content, bool& changed) {
    // The flag is only ever raised, so one variable can gather the outcome of several calls. A
    // file that cannot be read counts as different.
    std::string current;
    if (ReadWholeFile(file, current) == ReadStatus::Read && current == content) return true;
    std::error_code error;
    // An error here is not examined: if the folder is still missing, the result of ReplaceFile has
    // to tell.
    std::filesystem::create_directories(file.parent_path(), error);
    changed = true;
    return ReplaceFile(file, content);
}

// Runs a desktop database tool on folder, silently; a missing tool is no error.
void RunQuietly(const char* tool, const std::filesystem::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Must come after the open of descriptor 1, since it copies that descriptor and so sends
    // errors to /dev/null too.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = tool;
    std::string argument = folder.string();
    // The argument array takes pointers to writable characters, hence the local string copies,
    // which outlive the spawn.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, tool, &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        // A signal can interrupt the wait, so it is repeated; otherwise the child could be left
        // unreaped. Its exit status is ignored.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

const InstalledApp& ThisInstall() {
    // Built on the first call and kept until the program ends, so the reference may be held.
    static const InstalledApp app{installed::Program, installed::DesktopId, installed::Name, installed::Icon};
    return app;
}

bool InstallDesktopAssociations(const RegTree& tree, const std::filesystem::path& dataHome, const InstalledApp& app) {
    const auto applications = dataHome / "applications";
    const auto mime = dataHome / "mime";
    bool mimeChanged = false;
    bool applicationsChanged = false;
    bool written = true;
    for (const auto& association : FindAssociations(tree)) {
        // The type comes from the program id but the package file from the extension: two
        // extensions of one program id get two packages that add their patterns to one type.
        const std::string mimeType = "application/x-" + Slug(association.programId);
        // The installed app's entry replaces the package's one of the same
        // id, so that menus show it once.
        const InstalledApp* installedApp = RunsInstalledApp(association.command, app) ? &app : nullptr;
        const std::string desktopId =
            installedApp ? app.desktopId : "quillmar-" + Slug(association.programId) + ".desktop";
        // Once a write has failed, the short circuit skips every later one, and the result stays
        // false.
        written = written && WriteIfChanged(mime / "packages" / ("quillmar-" + Slug(association.extension) + ".xml"),
                                            MimePackage(association, mimeType), mimeChanged);
        written = written && WriteIfChanged(applications / desktopId, DesktopEntry(association, mimeType, installedApp),
                                            applicationsChanged);
        // Read afresh for each association, because the previous round may have rewritten the list
        // and its entry must be kept.
        std::string list;
        const auto listFile = applications / "mimeapps.list";
        // Going on with an empty text after a failed read would replace the user's other defaults
        // with this one entry.
        if (ReadWholeFile(listFile, list) == ReadStatus::Failed) return false;
        written =
            written && WriteIfChanged(listFile, WithDefaultApplication(list, mimeType, desktopId), applicationsChanged);
    }
    // Run after the loop, so each tool starts at most once per call however many associations
    // changed.
    if (mimeChanged) RunQuietly("update-mime-database", mime);
    if (applicationsChanged) RunQuietly("update-desktop-database", applications);
    return written;
}

} // namespace quillmar
