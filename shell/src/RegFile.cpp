/*
 * Turns registry text into keys and values and back, while remembering which stretch of text set
 * which value. Parse cuts the text into a preamble and sections; a section names its key by index,
 * and a line names one of that key's values by index. Ensure and SetValue change keys and values
 * and mark what is new or edited, and Format walks the sections and uses those marks to choose
 * between the stored text and a fresh line. Since the links are plain indices, a copied tree stays
 * consistent, but keys, values and sections may only be appended, never removed or reordered.
 */
#include "RegFile.h"

#include <quillmar/AsciiCase.h>

#include <charconv>
#include <unordered_set>

namespace quillmar {
namespace {

constexpr std::string_view Header = "REGEDIT4";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Decides between the quoted and the hex form in AppendData: "ab\0" passes, while empty data, "ab"
// without its zero and "a\0b\0" do not. The searched characters are given with their length, 3,
// because a plain literal would end at its leading zero.
bool IsPlainText(std::string_view data) {
    // Text that survives the quoted form: one trailing zero, none inside, no line breaks.
    return !data.empty() && data.back() == '\0' &&
           data.substr(0, data.size() - 1).find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// The inverse of TakeQuoted: C:\a becomes "C:\\a" with its quotes.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// Reads a quoted text at the start of `line`, removing it from `line`.
std::optional<std::string> TakeQuoted(std::string_view& line) {
    if (line.empty() || line.front() != '"') return std::nullopt;
    std::string text;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '"') {
            // The closing quote goes too, leaving the caller whatever follows it. When no closing
            // quote is found, `line` is left untouched.
            line.remove_prefix(i + 1);
            return text;
        }
        // Only \\ and \" are escapes; any other backslash is the character itself.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) ++i;
        text += line[i];
    }
    return std::nullopt;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "41, 42" gives two bytes and empty text gives none. A comma at the very end is accepted, as
// nothing is left to read after it, but an empty item as in "41,,42" is refused.
std::optional<std::string> ParseHexBytes(std::string_view text) {
    std::string bytes;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        item = TrimRight(item);
        unsigned value = 0;
        auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value, 16);
        // At most two digits keep the value within a byte, and comparing `end` catches items such
        // as "4g", where from_chars stops early without an error.
        if (item.empty() || item.size() > 2 || error != std::errc() || end != item.data() + item.size())
            return std::nullopt;
        bytes += static_cast<char>(value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return bytes;
}

// The data part of a value line: "text", dword:XXXXXXXX, hex:.. or hex(N):..
std::optional<RegValue> ParseData(std::string_view data) {
    RegValue value;
    if (!data.empty() && data.front() == '"') {
        auto text = TakeQuoted(data);
        if (!text || !TrimRight(data).empty()) return std::nullopt;
        value.type = 1;
        // The quoted form leaves out the terminating zero, so it is put back here; AppendData
        // removes it again.
        value.data = *text + '\0';
        return value;
    }
    if (StartsWith(data, "dword:")) {
        data.remove_prefix(6);
        std::uint32_t number = 0;
        auto [end, error] = std::from_chars(data.data(), data.data() + data.size(), number, 16);
        if (data.size() != 8 || error != std::errc() || end != data.data() + data.size()) return std::nullopt;
        value.type = 4;
        // The lowest byte comes first whatever the machine's own byte order: dword:00000102 is
        // stored as 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8) value.data += static_cast<char>((number >> shift) & 0xFF);
        return value;
    }
    if (StartsWith(data, "hex:")) {
        value.type = 3;
        data.remove_prefix(4);
    } else if (StartsWith(data, "hex(")) {
        const auto close = data.find("):");
        if (close == std::string_view::npos) return std::nullopt;
        auto [end, error] = std::from_chars(data.data() + 4, data.data() + close, value.type, 16);
        // In "hex(2):" the digits lie between index 4 and `close`, which is 5. A `close` of 4
        // means "hex():", with no type at all.
        if (close == 4 || error != std::errc() || end != data.data() + close) return std::nullopt;
        data.remove_prefix(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(data);
    if (!bytes) return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

// Picks the most readable form that loses nothing, so that ParseData gets the same type and bytes
// back. A type 1 value that is not plain text is written as hex(1):, and a type 4 value that is
// not four bytes long as hex(4):.
void AppendData(std::string& out, const RegValue& value) {
    if (value.type == 1 && IsPlainText(value.data)) {
        AppendQuoted(out, std::string_view(value.data).substr(0, value.data.size() - 1));
        return;
    }
    constexpr char digits[] = "0123456789abcdef";
    if (value.type == 4 && value.data.size() == 4) {
        out += "dword:";
        // Runs from the last byte to the first, undoing the order ParseData stores: 02 01 00 00
        // gives 00000102.
        for (int i = 3; i >= 0; --i) {
            // Where char is signed, a byte from 0x80 up would be negative and index outside
            // `digits` without this cast.
            const auto byte = static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
        return;
    }
    if (value.type == 3) {
        out += "hex:";
    } else {
        // Eight characters hold the largest 32-bit type, ffffffff. to_chars writes no terminating
        // zero, so `end` marks the length.
        char type[8];
        auto [end, error] = std::to_chars(type, type + sizeof type, value.type, 16);
        (void)error;
        out += "hex(" + std::string(type, end) + "):";
    }
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value.data[i]);
        if (i > 0) out += ',';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
}

// The value line as the tree writes it, without its line end.
std::string FormatValue(const RegValue& value) {
    std::string out;
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    AppendData(out, value);
    return out;
}

} // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) { return equalsIgnoringAsciiCase(a, b); }

// The pointer leads into `values` and may dangle once SetValue adds another value.
const RegValue* RegKey::FindValue(std::string_view name) const {
    for (const auto& value : values)
        if (EqualIgnoringCase(value.name, name)) return &value;
    return nullptr;
}

// Returns the value's index, which Parse stores in the line that set it; a pointer would not
// survive the vector's growth.
std::size_t RegKey::SetValue(std::string_view name, std::uint32_t type, std::string_view data) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        RegValue& value = values[i];
        if (!EqualIgnoringCase(value.name, name)) continue;
        if (value.type != type || value.data != data) {
            value.type = type;
            value.data = std::string(data);
            value.edited = true;
        }
        return i;
    }
    // inText stays false, which is how Format knows that this value has no line yet.
    values.push_back({std::string(name), type, std::string(data), true});
    return values.size() - 1;
}

std::optional<std::string> RegKey::DefaultText() const {
    const RegValue* value = FindValue("");
    if (!value || value->type != 1 || !IsPlainText(value->data)) return std::nullopt;
    return value->data.substr(0, value->data.size() - 1);
}

// The header alone makes even a tree without keys format to text that Parse accepts.
RegTree::RegTree() : preamble_(std::string(Header) + "\n\n") {}

const RegKey* RegTree::Find(std::string_view path) const {
    const auto found = index_.find(asciiLowered(path));
    return found == index_.end() ? nullptr : &keys_[found->second];
}

// The path must not be in the tree yet: emplace would keep the older entry and Find would miss the
// new key. The order counts as well, since the key takes sections_.size() as its last section just
// before that section is pushed.
RegKey& RegTree::Add(std::string_view path, std::string heading) {
    index_.emplace(asciiLowered(path), keys_.size());
    keys_.push_back({std::string(path), {}, sections_.size()});
    sections_.push_back({std::move(heading), keys_.size() - 1, {}});
    return keys_.back();
}

RegKey& RegTree::Ensure(std::string_view path) {
    if (const auto found = index_.find(asciiLowered(path)); found != index_.end()) return keys_[found->second];
    const auto parent = path.rfind('\\');
    // Missing parents are added first, so their headings come first in the text. The recursion
    // stops below the root: for HKEY_CLASSES_ROOT\.cob the parent holds no backslash, so no
    // heading is written for the root itself.
    if (parent != std::string_view::npos && path.substr(0, parent).find('\\') != std::string_view::npos)
        Ensure(path.substr(0, parent));
    // A new key is written as the tree writes every key: heading, values, a blank line.
    std::string heading(1, '[');
    heading.append(path).append(1, ']').append(lineEnd_);
    RegKey& key = Add(path, std::move(heading));
    // The blank line sets no value, so Format puts the key's new values above it.
    sections_.back().lines.push_back({lineEnd_, NoValue});
    return key;
}

std::optional<RegTree> RegTree::Parse(std::string_view text) {
    RegTree tree;
    tree.preamble_.clear();
    // The first line's end decides which line end the tree uses for its own lines; lines that were
    // read keep theirs, even in a mixed file.
    if (const auto newline = text.find('\n');
        newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r')
        tree.lineEnd_ = "\r\n";
    bool seenHeader = false;
    // Points into a vector that may move its elements as it grows, so it is taken anew after each
    // section is added.
    Section* section = nullptr;
    std::string pending;    // a hex value continued over several lines
    std::string pendingRaw; // and the text of those lines
    bool first = true;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        const std::string_view raw = text.substr(0, length);
        text.remove_prefix(length);
        // `raw` keeps the exact text for writing back, while `line` is the trimmed view that gets
        // interpreted.
        std::string_view line = raw;
        if (first && line.starts_with(ByteOrderMark)) line.remove_prefix(ByteOrderMark.size());
        first = false;
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = TrimRight(line);
        if (!pending.empty()) {
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        }
        // Without the "=hex" test, a comment or other line that merely ends in a backslash would
        // swallow the next one.
        if (!line.empty() && line.back() == '\\' && (!pending.empty() || line.find("=hex") != std::string_view::npos)) {
            pending += line.substr(0, line.size() - 1);
            pendingRaw += raw;
            continue;
        }
        std::string joined;
        std::string joinedRaw;
        if (!pending.empty()) {
            joined = pending + std::string(line);
            joinedRaw = pendingRaw + std::string(raw);
            pending.clear();
            pendingRaw.clear();
            // `line` must view `joined`, which lives until the end of this turn, because `pending`
            // has just been cleared.
            line = joined;
        }
        const std::string_view lineText = joinedRaw.empty() ? raw : std::string_view(joinedRaw);
        // Until the header is seen, only blank lines and comments may precede it. Together with
        // the header they go to the preamble, as does all that follows up to the first heading.
        if (line.empty() || line.front() == ';' || !seenHeader) {
            if (!line.empty() && line.front() != ';') {
                if (line != Header) return std::nullopt;
                seenHeader = true;
            }
            if (section)
                section->lines.push_back({std::string(lineText), NoValue});
            else
                tree.preamble_ += lineText;
            continue;
        }
        if (line.front() == '[') {
            // Refuses "[]" and the "[-key]" form, which asks for a key to be deleted and has no
            // counterpart in this tree.
            if (line.size() < 3 || line.back() != ']' || line[1] == '-') return std::nullopt;
            const std::string_view path = line.substr(1, line.size() - 2);
            if (const auto found = tree.index_.find(asciiLowered(path)); found != tree.index_.end()) {
                // The same key again: its values join the key, its text stays where it is.
                tree.keys_[found->second].lastSection = tree.sections_.size();
                tree.sections_.push_back({std::string(lineText), found->second, {}});
            } else {
                tree.Add(path, std::string(lineText));
            }
            section = &tree.sections_.back();
            continue;
        }
        if (!section) return std::nullopt;
        std::string name;
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (auto quoted = TakeQuoted(line)) {
            name = std::move(*quoted);
        } else {
            return std::nullopt;
        }
        // The '=' must follow the name directly; a blank between them makes the whole text
        // invalid.
        if (line.empty() || line.front() != '=') return std::nullopt;
        auto value = ParseData(line.substr(1));
        if (!value) return std::nullopt;
        RegKey& key = tree.keys_[section->key];
        // A name set twice in the text yields the same index both times, and the later data wins.
        const std::size_t index = key.SetValue(name, value->type, value->data);
        // SetValue marked the value as edited, but it comes from the text itself. Without this
        // reset Format would rewrite lines nobody changed.
        key.values[index].edited = false;
        key.values[index].inText = true;
        section->lines.push_back({std::string(lineText), index});
    }
    // Also refuses text that ends in the middle of a continued hex value.
    if (!seenHeader || !pending.empty()) return std::nullopt;
    return tree;
}

// Changes no marks, so a second call gives the same text, and a value added since parsing goes on
// being written as a new one.
std::string RegTree::Format() const {
    std::string out = preamble_;
    // What the tree writes itself starts on a line of its own, also after a
    // last line that ended without its line end or with a lone CR.
    auto endLine = [&] {
        if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? "\n" : lineEnd_;
    };
    auto append = [&](std::string_view line) {
        endLine();
        out += line;
        out += lineEnd_;
    };
    std::unordered_set<const RegValue*> written; // edited values, written at their first line
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        const RegKey& key = keys_[section.key];
        endLine();
        out += section.heading;
        // Values new to the key go after the last value of its last section.
        std::size_t newValuesAt = section.lines.size() + 1;
        if (key.lastSection == s) {
            newValuesAt = 0;
            for (std::size_t i = 0; i < section.lines.size(); ++i)
                if (section.lines[i].value != NoValue) newValuesAt = i + 1;
        }
        // Runs one turn past the last line, so that new values can also go at the very end.
        for (std::size_t i = 0; i <= section.lines.size(); ++i) {
            if (i == newValuesAt) {
                for (const auto& value : key.values)
                    if (!value.inText) append(FormatValue(value));
            }
            if (i == section.lines.size()) break;
            const Line& line = section.lines[i];
            if (line.value == NoValue || !key.values[line.value].edited) {
                out += line.text;
                continue;
            }
            const RegValue& value = key.values[line.value];
            // When several lines set the same edited value, the first is replaced and the others
            // are dropped; otherwise an old line further down would override the new data on the
            // next read.
            if (written.insert(&value).second) append(FormatValue(value));
        }
    }
    return out;
}

} // namespace quillmar
