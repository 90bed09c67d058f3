/*
 * Collects the parts of a COB file through chained calls and turns them into bytes on demand. The
 * setters only record; build() and layout() both go through lay(), which has writeCob produce a
 * regular file and then applies header overrides and patches to it. Since lay() starts over each
 * time, the patches run again on each call.
 */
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
    // Shifting the unsigned form keeps negative values simple: -2 becomes FE FF FF FF.
    const auto u = static_cast<std::uint32_t>(value);
    const char le[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                        static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
    putBytes(offset, std::string_view(le, 4));
}

void CobImage::putBytes(std::size_t offset, std::string_view data) {
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), '\0');
    // Replaces as many bytes as it inserts, so later offsets do not move.
    bytes.replace(offset, data.size(), data);
}

void CobImage::putName(std::size_t offset, std::string_view name) {
    putBytes(offset, name);
    // The explicit length matters: without it the view would end at the zero and be empty.
    putBytes(offset + name.size(), std::string_view("\0", 1));
}

std::int32_t CobImage::field(Field which) const {
    const std::size_t at = static_cast<std::size_t>(which) * 4;
    std::uint32_t u = 0;
    // Goes from the highest byte down; bytes past the end count as zero, so a truncated image can
    // still be read.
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

CobBuilder& CobBuilder::statics(std::int32_t count) {
    statics_ = count;
    return *this;
}

CobBuilder& CobBuilder::sounds(std::vector<std::string> names) {
    sounds_ = std::move(names);
    return *this;
}

CobImage CobBuilder::lay(CobLayout& where) const {
    CobUnit unit;
    unit.pieces = pieces_;
    unit.sounds = sounds_;
    unit.staticCount = statics_;
    // The writer is given only 4 or 6. A version such as 9 is laid out as 4 and then stamped into
    // the header below.
    unit.version = version_ == 6 ? 6 : 4;
    for (const Script& s : scripts_) unit.scripts.push_back({s.name, s.code});
    CobImage image;
    image.bytes = writeCob(unit, &where);
    image.setField(Field::Version, version_);
    // Applied in call order, so the last override of a field wins, also over version().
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
