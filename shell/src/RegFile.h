#pragma once

// The registry store's contents and its text form, the REGEDIT4 .reg format.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

struct RegValue {
    std::string name; // empty for the default value
    std::uint32_t type = 0;
    std::string data; // raw bytes, a REG_SZ text with its terminating zero
};

struct RegKey {
    std::string path; // full path from the root, e.g. HKEY_CLASSES_ROOT\.cob
    std::vector<RegValue> values;

    const RegValue* FindValue(std::string_view name) const;
    void SetValue(std::string_view name, std::uint32_t type, std::string_view data);
    // The default value as text, when it is a REG_SZ text.
    std::optional<std::string> DefaultText() const;
};

// Keys in file order (a deque, so references stay valid as keys are added). Key and value names compare without regard to ASCII
// letter case, as the registry's do; the first spelling is kept.
class RegTree {
public:
    const RegKey* Find(std::string_view path) const;
    // The key, created with any missing keys above it (up to the root).
    RegKey& Ensure(std::string_view path);
    const std::deque<RegKey>& Keys() const { return keys_; }

    // Nothing when the text is not a well-formed REGEDIT4 file.
    static std::optional<RegTree> Parse(std::string_view text);
    std::string Format() const;

private:
    std::deque<RegKey> keys_;
};

bool EqualIgnoringCase(std::string_view a, std::string_view b);

} // namespace quillmar
