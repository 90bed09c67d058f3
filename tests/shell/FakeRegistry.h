/*
 * Keeps keys and values in plain maps behind the RegistryLayer interface, so a test can prepare
 * them beforehand and inspect them afterwards. OpenKey and CreateKey turn a path into a numbered
 * handle through Remember; SetValue and CloseKey turn the handle back into the path. A caller must
 * therefore open or create a key before writing and close it once. Paths are compared exactly,
 * letter case included.
 */
#pragma once

// A registry in memory that records every call and fails on demand.

#include <quillmar/RegistryLayer.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillmar::test {

class FakeRegistry final : public RegistryLayer {
public:
    struct Value {
        std::uint32_t type = 0;
        std::string data;
        bool operator==(const Value&) const = default;
    };
    // Key path under HKEY_CLASSES_ROOT -> value name -> value.
    std::map<std::string, std::map<std::string, Value>> keys;
    std::set<std::string> failCreate; // keys that cannot be created
    std::set<std::string> failWrite;  // keys whose values cannot be written
    // Handles given out and not yet closed; empty again once the code under test has closed what
    // it opened.
    std::map<RegistryKey, std::string> open;
    std::vector<std::string> calls; // "open .cob", "create .cob", "set .cob", "close .cob"
    std::set<std::uint32_t> accessMasks;

    RegistryResult OpenKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                           RegistryKey& key) override {
        EXPECT_EQ(root, ClassesRoot);
        calls.push_back("open " + subKey);
        accessMasks.insert(access);
        if (!keys.count(subKey)) return RegistryNotFound;
        key = Remember(subKey);
        return RegistrySuccess;
    }

    RegistryResult CreateKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                             RegistryKey& key) override {
        EXPECT_EQ(root, ClassesRoot);
        calls.push_back("create " + subKey);
        accessMasks.insert(access);
        // Checked before anything is stored, so a refused create leaves no parent keys behind.
        if (failCreate.count(subKey)) return 5; // ERROR_ACCESS_DENIED
        // Creates the parents first: a\b\c adds a, then a\b, and the line after the loop adds the
        // whole path. Indexing the map leaves the values of an existing key alone.
        for (auto slash = subKey.find('\\'); slash != std::string::npos; slash = subKey.find('\\', slash + 1))
            keys[subKey.substr(0, slash)];
        keys[subKey];
        key = Remember(subKey);
        return RegistrySuccess;
    }

    RegistryResult SetValue(RegistryKey key, const std::string& valueName, std::uint32_t type,
                            std::string_view data) override {
        const auto handle = open.find(key);
        if (handle == open.end()) return RegistryInvalidHandle;
        calls.push_back("set " + handle->second);
        // The attempt is already in the log here, but the value stays as it was.
        if (failWrite.count(handle->second)) return 5;
        keys[handle->second][valueName] = {type, std::string(data)};
        return RegistrySuccess;
    }

    void CloseKey(RegistryKey key) override {
        const auto handle = open.find(key);
        if (handle == open.end()) {
            // CloseKey returns nothing, so a double or stray close is reported by failing the
            // running test.
            ADD_FAILURE() << "closing a key that is not open";
            return;
        }
        calls.push_back("close " + handle->second);
        open.erase(handle);
    }

    // The default value's text, or "(none)".
    std::string DefaultText(const std::string& path) const {
        const auto key = keys.find(path);
        if (key == keys.end() || !key->second.count("")) return "(none)";
        const Value& value = key->second.at("");
        EXPECT_EQ(value.type, RegistryString) << path;
        EXPECT_TRUE(!value.data.empty() && value.data.back() == '\0') << path;
        // Drops the terminating zero that the stored text carries.
        return value.data.substr(0, value.data.size() - 1);
    }

private:
    RegistryKey Remember(const std::string& path) {
        // Numbers only count up and are not reused, so a closed handle stays invalid.
        const RegistryKey key = next_++;
        open.emplace(key, path);
        return key;
    }
    RegistryKey next_ = 100;
};

} // namespace quillmar::test
