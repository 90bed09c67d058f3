#include "CobBuilder.h"

#include <utility>

namespace quillmar::test {

Words words(std::initializer_list<Words> runs) {
    Words all;
    for (const Words& run : runs) all.insert(all.end(), run.begin(), run.end());
    return all;
}

Words push(std::int32_t value) { return {op::PushConstant, value}; }

void CobImage::put32(std::size_t offset, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    const char le[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                        static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
    putBytes(offset, std::string_view(le, 4));
}

void CobImage::putBytes(std::size_t offset, std::string_view data) {
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), '\0');
    bytes.replace(offset, data.size(), data);
}

void CobImage::putName(std::size_t offset, std::string_view name) {
    putBytes(offset, name);
    putBytes(offset + name.size(), std::string_view("\0", 1));
}

std::int32_t CobImage::field(Field which) const {
    const std::size_t at = static_cast<std::size_t>(which) * 4;
    std::uint32_t u = 0;
    for (int k = 3; k >= 0; --k)
        u = (u << 8) | (at + k < bytes.size() ? static_cast<unsigned char>(bytes[at + k]) : 0u);
    return static_cast<std::int32_t>(u);
}

CobBuilder& CobBuilder::version(std::int32_t value) {
    version_ = value;
    return *this;
}

CobBuilder& CobBuilder::pieces(std::vector<std::string> names) {
    pieces_ = std::move(names);
    return *this;
}

CobBuilder& CobBuilder::script(std::string name, Words code) {
    scripts_.push_back({std::move(name), std::move(code)});
    return *this;
}

CobBuilder& CobBuilder::field(Field which, std::int32_t value) {
    fields_.emplace_back(which, value);
    return *this;
}

CobBuilder& CobBuilder::patch(std::function<void(CobImage&, const CobLayout&)> edit) {
    patches_.push_back(std::move(edit));
    return *this;
}

CobImage CobBuilder::lay(CobLayout& where) const {
    CobImage image;
    auto at = [&image] { return static_cast<std::int32_t>(image.bytes.size()); };
    image.bytes.resize(44, '\0');

    where.codeOffset = at();
    std::int32_t wordIndex = 0;
    for (const Script& s : scripts_) {
        where.scriptStarts.push_back(wordIndex);
        for (std::int32_t w : s.code) image.put32(image.bytes.size(), w);
        wordIndex += static_cast<std::int32_t>(s.code.size());
    }
    where.codeEnd = at();

    auto table = [&](const std::vector<std::int32_t>& entries) {
        const std::int32_t start = at();
        for (std::int32_t e : entries) image.put32(image.bytes.size(), e);
        return start;
    };
    // The name tables are written once their names' offsets are known.
    where.scriptStartTable = table(where.scriptStarts);
    where.scriptNameTable = at();
    image.bytes.resize(image.bytes.size() + 4 * scripts_.size(), '\0');
    where.pieceNameTable = at();
    image.bytes.resize(image.bytes.size() + 4 * pieces_.size(), '\0');
    for (const Script& s : scripts_) {
        where.scriptNameOffsets.push_back(at());
        image.putName(image.bytes.size(), s.name);
    }
    for (const std::string& p : pieces_) {
        where.pieceNameOffsets.push_back(at());
        image.putName(image.bytes.size(), p);
    }
    for (std::size_t i = 0; i < scripts_.size(); ++i)
        image.put32(where.scriptNameTable + 4 * i, where.scriptNameOffsets[i]);
    for (std::size_t i = 0; i < pieces_.size(); ++i)
        image.put32(where.pieceNameTable + 4 * i, where.pieceNameOffsets[i]);

    image.setField(Field::Version, version_);
    image.setField(Field::ScriptCount, static_cast<std::int32_t>(scripts_.size()));
    image.setField(Field::PieceCount, static_cast<std::int32_t>(pieces_.size()));
    image.setField(Field::CodeEnd, where.codeEnd);
    image.setField(Field::ScriptStartTableOffset, where.scriptStartTable);
    image.setField(Field::ScriptNameTableOffset, where.scriptNameTable);
    image.setField(Field::PieceNameTableOffset, where.pieceNameTable);
    image.setField(Field::CodeOffset, where.codeOffset);
    for (const auto& [which, value] : fields_) image.setField(which, value);
    for (const auto& edit : patches_) edit(image, where);
    return image;
}

std::string CobBuilder::build() const {
    CobLayout where;
    return lay(where).bytes;
}

CobLayout CobBuilder::layout() const {
    CobLayout where;
    lay(where);
    return where;
}

} // namespace quillmar::test
