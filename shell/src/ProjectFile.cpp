/*
 * Finds a TOML project file, reads it into settings, include folders and definitions, and merges
 * those beneath what the user gave. The search climbs from the input's folder; reading checks the
 * file's kind and size, then hands the whole text to a Reader made for that one file. Problems
 * with the file come back as a Diagnostic in the result, whose project part then holds nothing but
 * its path. The error has to be looked at before merging, because a failed read merges like an
 * empty project.
 */
#include "quillmar/ProjectFile.h"

#include <algorithm>

#include <fstream>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

namespace quillmar {

namespace fs = std::filesystem;

namespace {

// A project file holds a few lines; anything this large is not one.
constexpr std::uintmax_t MaxProjectFileBytes = 1 << 20;

// Paths in options and messages are UTF-8 on every system.
std::string utf8(const fs::path& path) {
    // Since C++20 u8string() holds char8_t, which does not convert to std::string, so the bytes
    // are copied one by one.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Line `number` (from 1) of `text`, without its line end.
std::string lineOf(std::string_view text, std::size_t number) {
    std::size_t start = 0;
    for (std::size_t line = 1; line < number && start != std::string_view::npos; ++line) {
        start = text.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    if (start == std::string_view::npos || start > text.size()) return {};
    // On a last line without '\n' the count becomes npos - start, which still exceeds what is
    // left, so substr stops at the end of the text.
    std::string_view line = text.substr(start, text.find('\n', start) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

std::string mustBe(std::string_view key, std::string_view what) {
    std::string message = "'";
    message.append(key).append("' must be ").append(what);
    return message;
}

// Good for one read(), which moves the result out. The text is kept after parsing because fail()
// quotes the faulty line from it.
class Reader {
public:
    Reader(fs::path path, std::string text) : text_(std::move(text)) { read_.project.path = std::move(path); }

    ProjectFileRead read() {
        try {
            const toml::table root = toml::parse(text_, utf8(read_.project.path));
            // The loop goes on after a bad key, so that fail() can compare all the places and keep
            // the earliest.
            for (const auto& [key, node] : root) readKey(key.str(), node, key.source());
        } catch (const toml::parse_error& error) {
            fail(error.source(), std::string(error.description()));
        }
        if (read_.error) read_.project = ProjectFile{read_.project.path, {}, {}, {}};
        return std::move(read_);
    }

private:
    void readKey(std::string_view key, const toml::node& node, const toml::source_region& keyPlace) {
        if (key == "include" || key == "define") {
            const toml::array* list = node.as_array();
            if (!list) return fail(node.source(), mustBe(key, "an array of strings"));
            for (const toml::node& item : *list) {
                // value_exact converts nothing: a number in the list is an error, not text.
                const std::optional<std::string> text = item.value_exact<std::string>();
                if (!text) return fail(item.source(), mustBe(key, "an array of strings"));
                if (key == "include") {
                    if (text->empty()) return fail(item.source(), "an include folder cannot be empty");
                    // Folders count from the project file, not the current folder: "../inc" in
                    // /work/app becomes /work/inc. An absolute entry replaces the folder, as
                    // operator/ does.
                    read_.project.includeDirs.push_back(
                        utf8((read_.project.path.parent_path() / std::u8string(text->begin(), text->end()))
                                 .lexically_normal()));
                } else if (auto definition = parseDefinition(*text)) {
                    read_.project.defines.push_back(std::move(*definition));
                } else {
                    return fail(item.source(), "a definition needs a NAME, as NAME or NAME=TEXT");
                }
            }
            return;
        }
        // The settings take text, so a whole number is turned back into digits here; only its type
        // is checked before set() judges the value.
        std::string value;
        if (key == "linear" || key == "circle") {
            const std::optional<std::int64_t> number = node.value_exact<std::int64_t>();
            if (!number) return fail(node.source(), mustBe(key, "a whole number"));
            value = std::to_string(*number);
        } else if (key == "rounding" || key == "logic" || key == "tail") {
            const std::optional<std::string> text = node.value_exact<std::string>();
            if (!text) return fail(node.source(), mustBe(key, "a string"));
            value = *text;
        } else {
            std::string message = "unknown key '";
            message.append(key).append("': expected ");
            for (std::string_view setting : SettingKeys) message.append(setting).append(", ");
            message.append("include or define");
            return fail(keyPlace, std::move(message));
        }
        if (std::optional<std::string> bad = read_.project.settings.set(key, value)) fail(node.source(), *bad);
    }

    // Keeps the first error in the file's order: the table's keys come in
    // their own order.
    void fail(const toml::source_region& place, std::string message) {
        const int line = static_cast<int>(place.begin.line), column = static_cast<int>(place.begin.column);
        // Pairs compare line first, then column: an error at 5:3 gives way to a later reported one
        // at 2:9, but not to one at 5:8.
        if (read_.error && std::pair(read_.error->place.line, read_.error->place.column) <= std::pair(line, column))
            return;
        read_.error =
            Diagnostic{Severity::Error,
                       DiagnosticPlace::source(utf8(read_.project.path), line, column, lineOf(text_, place.begin.line)),
                       std::move(message)};
    }

    std::string text_;
    ProjectFileRead read_;
};

} // namespace

CompileOptions overProject(CompileOptions user, const ProjectFile& project) {
    user.includeDirs.insert(user.includeDirs.end(), project.includeDirs.begin(), project.includeDirs.end());
    // The list searched grows with each addition, so a user's A=1 beats the project's A=2, and of
    // two project entries for one name the first wins.
    for (const auto& definition : project.defines)
        if (std::none_of(user.defines.begin(), user.defines.end(),
                         [&](const auto& given) { return given.first == definition.first; }))
            user.defines.push_back(definition);
    user.settings = user.settings.over(project.settings);
    return user;
}

// Splits at the first '=': "A=1=2" gives A and "1=2", "A=" gives an empty text, a bare "A" gives
// "1", and "=x" is refused.
std::optional<std::pair<std::string, std::string>> parseDefinition(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (text.empty() || equals == 0) return std::nullopt;
    if (equals == std::string_view::npos) return std::pair(std::string(text), std::string("1"));
    return std::pair(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
}

std::optional<fs::path> findProjectFile(const fs::path& input) {
    std::error_code error;
    const bool standardInput = input.empty() || input == "-";
    fs::path folder = fs::absolute(standardInput ? fs::path(".") : input, error).lexically_normal();
    if (error) return std::nullopt;
    // For standard input the normalized path is the current folder with a trailing slash;
    // parent_path() removes just that slash, so the folder itself is searched first.
    if (!standardInput || !folder.has_filename()) folder = folder.parent_path();
    for (;;) {
        const fs::path candidate = folder / ProjectFileName;
        // A candidate that cannot be examined counts as absent and the climb goes on.
        if (fs::exists(candidate, error)) return candidate;
        const fs::path up = folder.parent_path();
        // The root is its own parent, which ends the loop.
        if (up == folder || up.empty()) return std::nullopt;
        folder = up;
    }
}

ProjectFileRead readProjectFile(const fs::path& path) {
    const auto failure = [&](const std::string& why) {
        ProjectFileRead read;
        read.project.path = path;
        // Line and column 0 stand for the file as a whole, as there is no line to quote.
        read.error = Diagnostic{Severity::Error, DiagnosticPlace::source(utf8(path), 0, 0), why};
        return read;
    };
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return failure("cannot read: not a regular file");
    // Checked before reading, so that an oversized file is never loaded into memory.
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return failure("cannot read: " + error.message());
    if (size > MaxProjectFileBytes)
        return failure("cannot read: larger than " + std::to_string(MaxProjectFileBytes) + " bytes");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail bit on `text`, not on `in`, so it passes here and parses as an
    // empty table.
    if (!in && !in.eof()) return failure("cannot read");
    return Reader(path, std::move(text).str()).read();
}

} // namespace quillmar
