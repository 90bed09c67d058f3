#pragma once

// The self-check: the rebuilt text compiled again and compared, script by
// script, with the file's words. Stretches of scripts are compiled apart, on
// the threads that rebuilt them, each with the declarations and every script
// it calls elsewhere declared by name.

#include "DecompileNames.h"
#include "quillmar/CobView.h"
#include "quillmar/Decompiler.h"
#include "quillmar/SyntaxTree.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

// A script whose text parses to another tree than its words lift to.
struct TreeDifference {
    std::size_t script;
    std::int64_t word; // the script word of the lifted node where the trees part
    std::string message;
};

struct StretchCheck {
    std::optional<Diagnostic> error;    // the compiler's first error, when the stretch did not compile
    std::size_t errorScript = SIZE_MAX; // the script whose text holds it; SIZE_MAX for the declarations
    std::vector<TreeDifference> trees;  // with the tree comparison, in the order of the scripts
};

// With the tree comparison: the trees a part's rebuilt scripts were lifted
// to, kept until its stretches are checked, and room for the trees their
// text parses to.
struct LiftedTrees {
    struct Script {
        syntax::NodeId begin = syntax::NoNode; // its nodes are [begin, root]
        syntax::NodeId root = syntax::NoNode;  // its body; NoNode where not rebuilt
        std::uint32_t head = 0;                // the locals its head declares
    };
    syntax::Tree tree;           // the bodies, each node's origin the script word it comes from
    std::vector<Script> scripts; // from `first` on
    std::size_t first = 0;
    syntax::Tree parsed;                     // the bodies the stretch's text parses to
    std::vector<syntax::NodeId> parsedRoots; // by script of the stretch; NoNode where not rebuilt
    // Forgets the scripts, to keep those of the part from `part` on.
    void clear(std::size_t part) {
        tree.clear();
        scripts.clear();
        first = part;
    }
};

namespace decompile {
class ScriptLift;
}
// Keeps the body the lift gave (NoNode: the script was not rebuilt) of the
// script after those kept, its head declaring `head` locals.
void keepLifted(const syntax::Tree& tree, syntax::NodeId body, const decompile::ScriptLift& lift, std::uint32_t head,
                LiftedTrees& kept);

// The difference a script of a stretch that did not compile is given.
inline constexpr std::int64_t NotCompiled = -2;

// What every stretch of one file is checked against.
struct StretchContext {
    const CobView& view;
    const UnitNames& names;
    std::string_view declarations; // the piece and static declarations (the pragmas are `settings`)
    const Settings& settings;
    // By script: the words its source compiles to where they are not the
    // file's (targets counted from its start); empty for the file's own.
    const std::vector<std::vector<std::int32_t>>& expected;
    const std::vector<std::uint8_t>& rebuilt; // by script: whether its text is source, not its words
    // Appends an empty script with the head of `script`: in full for one
    // not rebuilt, whose words the check compares; for one `called` from
    // elsewhere, whose words nothing compares, the least text that declares
    // it with its parameters, which a stretch that does not compile with
    // them declared by name is compiled again with.
    class Stub {
    public:
        // None, for stretches that need none: called, it throws.
        Stub() = default;
        // `write` is called as write(script, called, out), and outlives the check.
        template <typename Write>
        explicit Stub(const Write& write)
            : write_(&write), call_([](const void* w, std::size_t script, bool called, std::string& out) {
                  (*static_cast<const Write*>(w))(script, called, out);
              }) {}
        void operator()(std::size_t script, bool called, std::string& out) const {
            if (!call_) throw std::logic_error("the self-check was given no stub for a script it needs");
            call_(write_, script, called, out);
        }

    private:
        const void* write_ = nullptr;
        void (*call_)(const void*, std::size_t, bool, std::string&) = nullptr;
    };
    Stub stub;
};

// Compiles scripts [first, end), whose text is `scripts`, script i's from
// starts[i - first] to starts[i - first + 1], after the declarations.
// `calls` are the scripts they call (in any order, repeats and their own
// included), which are declared where they lie elsewhere. differs[i - first]
// becomes -1 where script i compiled back to its words, else the first word
// that differs (NotCompiled when none compiled). `source` is room the
// caller may reuse. With `lifted`, each rebuilt script's parsed tree is
// also compared with its lifted one.
StretchCheck checkStretch(const StretchContext& context, std::string_view scripts, const std::size_t* starts,
                          std::size_t first, std::size_t end, std::span<const std::uint32_t> calls,
                          std::int64_t* differs, std::string& source, LiftedTrees* lifted = nullptr);

// Fills result's counts and verified, and reports each stretch that did not
// compile, each script that did not compile back to its words (those not
// `rebuilt` were reported already), then each whose trees differ.
void reportChecks(const CobView& view, const std::vector<std::int64_t>& differs,
                  const std::vector<std::uint8_t>& rebuilt, const std::vector<std::uint8_t>& equivalent,
                  const std::vector<std::vector<StretchCheck>>& checks, DecompileResult& result,
                  DiagnosticSink* warnings);

} // namespace quillmar
