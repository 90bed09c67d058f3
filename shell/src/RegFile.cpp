#include "RegFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillmar {
namespace {

constexpr std::string_view Header = "REGEDIT4";

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsPlainText(std::string_view data) {
    // Text that survives the quoted form: one trailing zero, none inside, no line breaks.
    return !data.empty() && data.back() == '\0' &&
           data.substr(0, data.size() - 1).find_first_of(std::string_view("\0\r\n", 3)) ==
               std::string_view::npos;
}

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Reads a quoted text at the start of `line`, removing it from `line`.
std::optional<std::string> TakeQuoted(std::string_view& line) {
    if (line.empty() || line.front() != '"')
        return std::nullopt;
    std::string text;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '"') {
            line.remove_prefix(i + 1);
            return text;
        }
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        text += line[i];
    }
    return std::nullopt;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
    std::string bytes;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        item = TrimRight(item);
        unsigned value = 0;
        auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value, 16);
        if (item.empty() || item.size() > 2 || error != std::errc() ||
            end != item.data() + item.size())
            return std::nullopt;
        bytes += static_cast<char>(value);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return bytes;
}

// The data part of a value line: "text", dword:XXXXXXXX, hex:.. or hex(N):..
std::optional<RegValue> ParseData(std::string_view data) {
    RegValue value;
    if (!data.empty() && data.front() == '"') {
        auto text = TakeQuoted(data);
        if (!text || !TrimRight(data).empty())
            return std::nullopt;
        value.type = 1;
        value.data = *text + '\0';
        return value;
    }
    if (StartsWith(data, "dword:")) {
        data.remove_prefix(6);
        std::uint32_t number = 0;
        auto [end, error] = std::from_chars(data.data(), data.data() + data.size(), number, 16);
        if (data.size() != 8 || error != std::errc() || end != data.data() + data.size())
            return std::nullopt;
        value.type = 4;
        for (int shift = 0; shift < 32; shift += 8)
            value.data += static_cast<char>((number >> shift) & 0xFF);
        return value;
    }
    if (StartsWith(data, "hex:")) {
        value.type = 3;
        data.remove_prefix(4);
    } else if (StartsWith(data, "hex(")) {
        const auto close = data.find("):");
        if (close == std::string_view::npos)
            return std::nullopt;
        auto [end, error] = std::from_chars(data.data() + 4, data.data() + close, value.type, 16);
        if (close == 4 || error != std::errc() || end != data.data() + close)
            return std::nullopt;
        data.remove_prefix(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(data);
    if (!bytes)
        return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

void AppendData(std::string& out, const RegValue& value) {
    if (value.type == 1 && IsPlainText(value.data)) {
        AppendQuoted(out, std::string_view(value.data).substr(0, value.data.size() - 1));
        return;
    }
    constexpr char digits[] = "0123456789abcdef";
    if (value.type == 4 && value.data.size() == 4) {
        out += "dword:";
        for (int i = 3; i >= 0; --i) {
            const auto byte = static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
        return;
    }
    if (value.type == 3) {
        out += "hex:";
    } else {
        char type[8];
        auto [end, error] = std::to_chars(type, type + sizeof type, value.type, 16);
        (void)error;
        out += "hex(" + std::string(type, end) + "):";
    }
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value.data[i]);
        if (i > 0)
            out += ',';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
}

} // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

const RegValue* RegKey::FindValue(std::string_view name) const {
    for (const auto& value : values)
        if (EqualIgnoringCase(value.name, name))
            return &value;
    return nullptr;
}

void RegKey::SetValue(std::string_view name, std::uint32_t type, std::string_view data) {
    for (auto& value : values) {
        if (EqualIgnoringCase(value.name, name)) {
            value.type = type;
            value.data = std::string(data);
            return;
        }
    }
    values.push_back({std::string(name), type, std::string(data)});
}

std::optional<std::string> RegKey::DefaultText() const {
    const RegValue* value = FindValue("");
    if (!value || value->type != 1 || !IsPlainText(value->data))
        return std::nullopt;
    return value->data.substr(0, value->data.size() - 1);
}

const RegKey* RegTree::Find(std::string_view path) const {
    for (const auto& key : keys_)
        if (EqualIgnoringCase(key.path, path))
            return &key;
    return nullptr;
}

RegKey& RegTree::Ensure(std::string_view path) {
    for (auto& key : keys_)
        if (EqualIgnoringCase(key.path, path))
            return key;
    const auto parent = path.rfind('\\');
    if (parent != std::string_view::npos && path.substr(0, parent).find('\\') != std::string_view::npos)
        Ensure(path.substr(0, parent));
    keys_.push_back({std::string(path), {}});
    return keys_.back();
}

std::optional<RegTree> RegTree::Parse(std::string_view text) {
    RegTree tree;
    bool seenHeader = false;
    RegKey* current = nullptr;
    std::string pending; // a hex value continued over several lines
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = TrimRight(line);
        if (!pending.empty()) {
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '\\' && (!pending.empty() || line.find("=hex") != std::string_view::npos)) {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        std::string joined;
        if (!pending.empty()) {
            joined = pending + std::string(line);
            pending.clear();
            line = joined;
        }
        if (line.empty() || line.front() == ';')
            continue;
        if (!seenHeader) {
            if (line != Header)
                return std::nullopt;
            seenHeader = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']' || line[1] == '-')
                return std::nullopt;
            current = &tree.Ensure(line.substr(1, line.size() - 2));
            continue;
        }
        if (!current)
            return std::nullopt;
        std::string name;
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (auto quoted = TakeQuoted(line)) {
            name = std::move(*quoted);
        } else {
            return std::nullopt;
        }
        if (line.empty() || line.front() != '=')
            return std::nullopt;
        auto value = ParseData(line.substr(1));
        if (!value)
            return std::nullopt;
        current->SetValue(name, value->type, value->data);
    }
    if (!seenHeader || !pending.empty())
        return std::nullopt;
    return tree;
}

std::string RegTree::Format() const {
    std::string out(Header);
    out += "\n\n";
    for (const auto& key : keys_) {
        out += '[' + key.path + "]\n";
        for (const auto& value : key.values) {
            if (value.name.empty())
                out += '@';
            else
                AppendQuoted(out, value.name);
            out += '=';
            AppendData(out, value);
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

} // namespace quillmar
