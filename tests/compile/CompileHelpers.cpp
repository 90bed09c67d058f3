/*
 * Compiles BOS text held in memory and gives tests the result in forms that are easy to compare.
 * compile runs the compiler on "main.bos" and keeps its diagnostics, which messages turns into
 * short texts. bodyWords wraps statements in a fixed script, compiles that and strips the words
 * the wrapper adds.
 */
#include "CompileHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {

std::vector<std::string> Compiled::messages() const {
    std::vector<std::string> out;
    for (const Diagnostic& d : diagnostics.items) {
        std::string text = d.describe();
        const std::string prefix = d.place.name + ":";
        // Removes the file name only at the very start, so a later mention of it in the message
        // stays.
        if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
        out.push_back(text);
    }
    return out;
}

Compiled compile(const std::string& source, const std::map<std::string, std::string>& files, CompileOptions options) {
    // A readFile given by the caller wins, and `files` is then ignored.
    if (!options.readFile)
        options.readFile = [files](const std::string& path) -> std::optional<std::string> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    Compiled c;
    c.result = compileBos(source, "main.bos", options, c.diagnostics);
    return c;
}

Words bodyWords(const std::string& body, const CompileOptions& options, bool tail) {
    const Compiled c =
        compile("piece base, turret;\nstatic-var s, t;\nGo(a)\n{\n\tvar b;\n" + body + "\n}\n", {}, options);
    EXPECT_TRUE(c.result.ok) << body << "\n" << (c.diagnostics.items.empty() ? "" : c.diagnostics.items[0].render());
    if (!c.result.ok) return {};
    const Words& code = c.result.code(0);
    // With the tail, two words lead and three close, so a valid script has at least five.
    EXPECT_GE(code.size(), tail ? 5u : 2u);
    // One word for the parameter `a`, one for the local `b`.
    EXPECT_EQ(code[0], word::CreateLocalVar);
    EXPECT_EQ(code[1], word::CreateLocalVar);
    if (!tail) return Words(code.begin() + 2, code.end());
    const Words end(code.end() - 3, code.end());
    EXPECT_EQ(end, (Words{word::PushConstant, 0, word::Return}));
    return Words(code.begin() + 2, code.end() - 3);
}

} // namespace quillmar::test
