// The registry store's text: whatever parses comes back byte for byte, and a
// change to it writes a file that parses again with the change in it and
// every other value as it was.
#include "RegFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = quillmar::RegTree::Parse(text);
    if (!tree) return 0;
    if (tree->Format() != text) std::abort(); // an untouched store must come back as it was

    // Change the first key's default value and add a key, as a start does.
    const std::size_t keys = tree->Keys().size();
    std::string firstPath;
    if (keys > 0) {
        firstPath = tree->Keys().front().path;
        tree->Ensure(firstPath).SetValue("", 1, std::string("changed\0", 8));
    }
    tree->Ensure("HKEY_CLASSES_ROOT\\Added\\Key").SetValue("Name", 4, std::string("\1\0\0\0", 4));
    auto again = quillmar::RegTree::Parse(tree->Format());
    if (!again) std::abort();
    if (!firstPath.empty() && again->Find(firstPath)->DefaultText() != "changed") std::abort();
    const quillmar::RegKey* added = again->Find("HKEY_CLASSES_ROOT\\Added\\Key");
    if (!added || !added->FindValue("Name") || added->FindValue("Name")->data != std::string("\1\0\0\0", 4))
        std::abort();
    for (const auto& key : tree->Keys()) {
        const quillmar::RegKey* read = again->Find(key.path);
        if (!read) std::abort();
        for (const auto& value : key.values) {
            const quillmar::RegValue* readValue = read->FindValue(value.name);
            if (!readValue || readValue->type != value.type || readValue->data != value.data) std::abort();
        }
    }
    return 0;
}
