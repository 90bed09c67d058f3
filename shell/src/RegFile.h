#pragma once

// The registry store's contents and its text form, the REGEDIT4 .reg format.
// The tree keeps the text it was read from: what nobody changed is written
// back byte for byte (comments, spacing, escapes, line ends), and only
// changed or new values and keys are written in the tree's own form.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmar {

struct RegValue {
    std::string name; // empty for the default value
    std::uint32_t type = 0;
    std::string data;    // raw bytes, a REG_SZ text with its terminating zero
    bool edited = false; // changed since the text was read: written anew
    bool inText = false; // has a line in the text it was read from
};

struct RegKey {
    std::string path; // full path from the root, e.g. HKEY_CLASSES_ROOT\.cob
    std::vector<RegValue> values;

    const RegValue* FindValue(std::string_view name) const;
    // Changes nothing when the value already has this type and data.
    std::size_t SetValue(std::string_view name, std::uint32_t type, std::string_view data);
    // The default value as text, when it is a REG_SZ text.
    std::optional<std::string> DefaultText() const;

    std::size_t lastSection = 0; // the section new values go to
};

// Keys in file order (a deque, so references stay valid as keys are added),
// found through an index. Key and value names compare without regard to
// ASCII letter case, as the registry's do; the first spelling is kept.
class RegTree {
public:
    RegTree();
    const RegKey* Find(std::string_view path) const;
    // The key, created with any missing keys above it (up to the root).
    RegKey& Ensure(std::string_view path);
    const std::deque<RegKey>& Keys() const { return keys_; }

    // Nothing when the text is not a well-formed REGEDIT4 file. A UTF-8
    // byte-order mark before the header is allowed and kept.
    static std::optional<RegTree> Parse(std::string_view text);
    std::string Format() const;

private:
    // A stretch of the text: a line (or a value continued over several) as
    // it was read, and the value it sets, if any.
    struct Line {
        std::string text;
        std::size_t value = NoValue;
    };
    static constexpr std::size_t NoValue = static_cast<std::size_t>(-1);
    // A [key] heading with the lines up to the next one.
    struct Section {
        std::string heading;
        std::size_t key = 0;
        std::vector<Line> lines;
    };

    RegKey& Add(std::string_view path, std::string heading);

    std::string preamble_; // everything before the first heading
    std::string lineEnd_ = "\n";
    std::deque<RegKey> keys_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> index_; // lower-case path -> key
};

bool EqualIgnoringCase(std::string_view a, std::string_view b);

} // namespace quillmar
