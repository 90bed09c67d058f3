/*
 * Builds the text of a random unit script from a seed. Names are settled first: pieces and statics
 * are declared, then the name and parameters of every script are planned, so that bodies can refer
 * to any of them. The bodies come from statement(), which recurses through body() and block() and
 * takes its operands from expression() and primary(). All choices draw from one Rng, so an added,
 * dropped or moved draw changes what a seed produces from there on.
 */
#include "RandomUnit.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace quillmar::test {
namespace {

// splitmix64: the standard library's distributions differ between
// implementations, and the text must not.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // Adds a fixed odd step to the state and scrambles a copy, so any seed works, zero included.
    // The arithmetic is unsigned and wraps modulo 2^64 by definition.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1. For n of 1 or less it returns 0 without drawing, so the sequence
    // does not advance.
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int low, int high) {
        const std::int64_t span = std::int64_t{high} - low + 1; // 2^31 for the whole range, without overflow
        // An empty or single-value range gives low without a draw: between(1, 0) is 1.
        return span <= 1 ? low
                         : static_cast<int>(low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(span)));
    }
    // Draws 0 to 99, so chance(30) holds for the 30 values 0 to 29.
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& list) {
        // The list must not be empty: below(0) gives 0, and there would be no element 0.
        return list[static_cast<std::size_t>(below(static_cast<int>(list.size())))];
    }

private:
    std::uint64_t state_;
};

// A script as its callers see it; call() writes one argument for each entry of params.
struct ScriptSig {
    std::string name;
    std::vector<std::string> params;
};

constexpr std::array<std::string_view, 16> PieceWords = {"base",  "body",  "turret", "sleeve", "barrel", "flare",
                                                         "wheel", "track", "door",   "arm",    "nano",   "pad",
                                                         "wing",  "jet",   "hatch",  "dish"};
constexpr std::array<std::string_view, 8> StaticWords = {"restore_delay", "aiming", "moving", "gun_state",
                                                         "reload",        "bOpen",  "heat",   "statechg"};
constexpr std::array<std::string_view, 8> LocalWords = {"i", "count", "angle", "dist", "delay", "n", "tmp", "step"};
constexpr std::array<std::string_view, 12> UnitValues = {"ACTIVATION", "HEALTH",      "BUSY",          "BUGGER_OFF",
                                                         "ARMORED",    "UNIT_HEIGHT", "YARD_OPEN",     "INBUILDSTANCE",
                                                         "XZ_HYPOT",   "MY_ID",       "VETERAN_LEVEL", "CURRENT_SPEED"};
// cannon1 stands twice, so it makes up half of the draws and units often name the same sound
// again.
constexpr std::array<std::string_view, 4> Sounds = {"cannon1", "Explode2", "engine", "cannon1"};
constexpr std::array<std::string_view, 3> Axes = {"x-axis", "y-axis", "z-axis"};
// Entries are picked with equal odds, so + and *, listed twice, come up twice as often as the
// others. The ^^ operator is absent because it is written only under the dialect option.
constexpr std::array<std::string_view, 18> Binary = {
    "||", "&&", "|", "^", "&", "==", "!=", "<", "<=", ">", ">=", "+", "-", "*", "/", "%", "+", "*"};

// A higher number binds tighter. expression() compares these levels to decide on parentheses;
// whatever is not listed, here *, / and %, gets the tightest level, 9.
int precedenceOf(std::string_view op) {
    if (op == "||" || op == "^^") return 1;
    if (op == "&&") return 2;
    if (op == "|") return 3;
    if (op == "^") return 4;
    if (op == "&") return 5;
    if (op == "==" || op == "!=") return 6;
    if (op == "<" || op == "<=" || op == ">" || op == ">=") return 7;
    if (op == "+" || op == "-") return 8;
    return 9;
}

// One object writes one unit: names and text accumulate in members, and run() moves the text out
// at the end.
class Generator {
public:
    Generator(std::uint64_t seed, const RandomUnitOptions& options) : rng_(seed), options_(options) {}

    std::string run() {
        // SIG_AIM becomes 1, 2, 4 or 8, so it never shares a bit with SIG_MOVE. The parentheses
        // around x keep the argument whole: SMOKE_DELAY(1 + 2) is 106.
        out_ += "// generated unit\n#define SIG_AIM " + std::to_string(1 << rng_.below(4)) +
                "\n#define SIG_MOVE 16\n#define SMOKE_DELAY(x) ((x) * 2 + 100)\n\n";
        declarePieces();
        declareStatics();
        // All signatures must exist before the first body is written, since call() picks from the
        // full list.
        planScripts();
        for (const auto& script : scripts_) writeScript(script);
        return std::move(out_);
    }

private:
    void declarePieces() {
        // At least three pieces, so piece() has something to pick and the split below has room.
        const int count = rng_.between(3, 12);
        for (int i = 0; i < count; ++i)
            pieces_.push_back(std::string(PieceWords[static_cast<std::size_t>(i) % PieceWords.size()]) +
                              (i >= static_cast<int>(PieceWords.size()) ? std::to_string(i) : ""));
        // Realistic sources sometimes split the pieces over two lines.
        const int split = rng_.chance(30) ? rng_.between(1, count - 1) : count;
        // With 5 pieces and a split of 2, the first line declares pieces 0 and 1, the second 2 to
        // 4. Without a split the second range is empty and skipped.
        for (int line = 0; line < 2; ++line) {
            const int from = line == 0 ? 0 : split, to = line == 0 ? split : count;
            if (from == to) continue;
            out_ += "piece ";
            for (int i = from; i < to; ++i) out_ += (i > from ? ", " : "") + pieces_[static_cast<std::size_t>(i)];
            out_ += ";\n";
        }
    }

    void declareStatics() {
        // Zero is possible and writes no declaration, one reason why hasVariable() is asked later.
        const int count = rng_.between(0, static_cast<int>(StaticWords.size()));
        for (int i = 0; i < count; ++i) statics_.emplace_back(StaticWords[static_cast<std::size_t>(i)]);
        if (count > 0) {
            out_ += "static-var ";
            for (int i = 0; i < count; ++i) out_ += (i ? ", " : "") + statics_[static_cast<std::size_t>(i)];
            out_ += ";\n";
        }
        out_ += "\n";
    }

    // Create, Killed and SmokeUnit are always present, the optional list by chance. The body of
    // Create starts SmokeUnit by name, so that one must stay. The closing loop is a Fisher-Yates
    // shuffle: each place from the last down swaps with a random place at or before it.
    void planScripts() {
        scripts_.push_back({"Create", {}});
        scripts_.push_back({"Killed", {"severity", "corpsetype"}});
        const std::vector<ScriptSig> optional = {{"StartMoving", {}},
                                                 {"StopMoving", {}},
                                                 {"AimPrimary", {"heading", "pitch"}},
                                                 {"FirePrimary", {}},
                                                 {"QueryPrimary", {"piecenum"}},
                                                 {"AimFromPrimary", {"piecenum"}},
                                                 {"AimSecondary", {"heading", "pitch"}},
                                                 {"QueryTransport", {"piecenum", "height"}},
                                                 {"SetMaxReloadTime", {"reloadtime"}},
                                                 {"HitByWeapon", {"anglex", "anglez"}},
                                                 {"Activate", {}},
                                                 {"Deactivate", {}}};
        for (const auto& sig : optional)
            if (rng_.chance(50)) scripts_.push_back(sig);
        scripts_.push_back({"SmokeUnit", {}});
        const std::vector<std::string> paramPool = {"a", "b", "c", "speed_", "target"};
        for (int i = 0; i < options_.helperScripts; ++i) {
            ScriptSig sig{"Helper" + std::to_string(i + 1), {}};
            const int params = rng_.between(0, 3);
            // Taken from the front of the pool, so the names within one helper differ: three
            // parameters are a, b and c.
            for (int p = 0; p < params; ++p) sig.params.push_back(paramPool[static_cast<std::size_t>(p)]);
            scripts_.push_back(sig);
        }
        // Definitions in a shuffled order: calls may come before the callee.
        for (std::size_t i = scripts_.size(); i > 1; --i)
            std::swap(scripts_[i - 1], scripts_[static_cast<std::size_t>(rng_.below(static_cast<int>(i)))]);
    }

    void writeScript(const ScriptSig& script) {
        // Starting over from the parameters drops the previous script's locals, so variable()
        // cannot name one that is not declared here.
        vars_ = script.params;
        out_ += script.name + "(";
        for (std::size_t i = 0; i < script.params.size(); ++i) out_ += (i ? ", " : "") + script.params[i];
        out_ += ")\n{\n";
        const int locals = rng_.between(0, 3);
        if (locals > 0) {
            out_ += "\tvar ";
            for (int i = 0; i < locals; ++i) {
                vars_.emplace_back(LocalWords[static_cast<std::size_t>(i)]);
                out_ += (i ? ", " : "") + vars_.back();
            }
            out_ += ";\n";
        }
        if (script.name == "Create") {
            out_ += "\tstart-script SmokeUnit();\n";
        }
        // At least one statement, even when maxStatements is 0, since between() then returns its
        // low end.
        const int count = rng_.between(1, options_.maxStatements);
        for (int i = 0; i < count; ++i) statement(1, 0);
        if (rng_.chance(40)) {
            line(1, "return (" + expression(2) + ");");
            // Passing maxDepth as the depth rules out if and while, so the dead code is one simple
            // statement.
            if (rng_.chance(30)) statement(1, options_.maxDepth); // dead code after return
        } else if (options_.dialect && rng_.chance(30)) {
            // The end some compilers leave without a tail.
            line(1, "if (" + expression(2) + ")");
            // The last argument forces a block that closes with a return.
            body(1, options_.maxDepth, true);
        }
        out_ += "}\n\n";
    }

    void line(int indent, const std::string& text) {
        out_.append(static_cast<std::size_t>(indent), '\t');
        out_ += text;
        out_ += '\n';
    }

    const std::string& piece() { return rng_.pick(pieces_); }
    std::string axis() { return std::string(Axes[static_cast<std::size_t>(rng_.below(3))]); }
    bool hasVariable() const { return !vars_.empty() || !statics_.empty(); }
    const std::string& variable() {
        // With both kinds at hand, parameters and locals get 60 percent. With neither, the pick
        // would run on an empty list, so callers ask hasVariable() first.
        if (statics_.empty() || (!vars_.empty() && rng_.chance(60))) return rng_.pick(vars_);
        return rng_.pick(statics_);
    }

    // The name as a caller may write it: the language ignores case.
    std::string anyCase(const std::string& name) {
        // Mostly unchanged; otherwise only A to Z are lowered, without consulting the locale:
        // SmokeUnit becomes smokeunit.
        if (!rng_.chance(15)) return name;
        std::string out = name;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }

    // A number, a parenthesised expression or, in half of the cases, a name. The expression starts
    // again at depth 1 whatever the caller had left, so nesting through here ends by odds and not
    // by the counter: at depth 0, one primary in sixteen takes this way.
    std::string unitValue() {
        switch (rng_.below(4)) {
        case 0: return std::to_string(rng_.between(1, 20));
        case 1: return "(" + expression(1) + ")";
        default:
            return std::string(UnitValues[static_cast<std::size_t>(rng_.below(static_cast<int>(UnitValues.size())))]);
        }
    }

    std::string fraction() {
        // Drawn before the form is chosen, so it is used up even when the third form leaves the
        // whole part out. The forms look like 12, 12., .7 and 12.345.
        std::string text = std::to_string(rng_.between(0, 40));
        switch (rng_.below(4)) {
        case 0: return text;
        case 1: return text + ".";
        case 2: return "." + std::to_string(rng_.between(1, 99));
        default: return text + "." + std::to_string(rng_.between(0, 999));
        }
    }

    std::string constant() {
        // This sign is separate from the one inside the brackets, so both can appear, as in
        // -[-2.5].
        const bool minus = rng_.chance(20);
        std::string text;
        switch (rng_.below(6)) {
        case 0: text = std::to_string(rng_.between(0, 100000)); break;
        case 1: text = std::to_string(rng_.between(0, 9)); break;
        case 2: text = "[" + std::string(rng_.chance(25) ? "-" : "") + fraction() + "]"; break;
        case 3: text = "<" + std::string(rng_.chance(25) ? "-" : "") + fraction() + ">"; break;
        case 4: text = "SIG_AIM"; break;
        default: text = std::to_string(rng_.between(0, 2147483647)); break;
        }
        return (minus ? (rng_.chance(50) ? "-" : "- ") : "") + text;
    }

    std::string primary(int depth) {
        // Kinds 4 to 8 recurse with one level less, so they are left out at depth 0.
        const int kind = rng_.below(depth > 0 ? 9 : 4);
        switch (kind) {
        case 0: return constant();
        case 1: return hasVariable() ? variable() : constant();
        case 2: return piece();
        case 3: return "get " + unitValue();
        case 4: return "rand(" + expression(depth - 1) + ", " + expression(depth - 1) + ")";
        case 5: {
            const int count = rng_.between(1, 4);
            std::string text = "get " + (rng_.chance(30) ? std::string("PIECE_XZ") : unitValue()) + "(";
            for (int i = 0; i < count; ++i)
                text += (i ? ", " : "") + (i == 0 && rng_.chance(50) ? piece() : expression(depth - 1));
            return text + ")";
        }
        case 6: return "(" + expression(depth - 1) + ")";
        case 7: {
            static constexpr std::array<std::string_view, 4> unary = {"!", "-", "~", "- "};
            return std::string(unary[static_cast<std::size_t>(rng_.below(4))]) + primary(depth - 1);
        }
        // The macro takes one argument. Commas inside it come only from rand or get lists, whose
        // own parentheses keep them from splitting it.
        default: return "SMOKE_DELAY(" + expression(depth - 1) + ")";
        }
    }

    // A tree of binary operators printed with the parentheses its shape needs.
    std::string expression(int depth, int outer = 0, bool right = false) {
        // Growth stops at depth 0 and, by a 35 percent chance, at any level before, which gives
        // trees of uneven shape.
        if (depth <= 0 || rng_.chance(35)) return primary(depth);
        const std::string_view op = options_.dialect && rng_.chance(8)
                                        ? std::string_view("^^")
                                        : Binary[static_cast<std::size_t>(rng_.below(static_cast<int>(Binary.size())))];
        const int prec = precedenceOf(op);
        const std::string text =
            expression(depth - 1, prec, false) + " " + std::string(op) + " " + expression(depth - 1, prec, true);
        // Parentheses are needed when the outer operator binds tighter, as in (a + b) * c with 8
        // under 9, or equally tight with this one on its right, as in a - (b - c). On the left, a
        // - b - c already reads that way. At the top outer is 0, below every level, so the whole
        // expression never needs them.
        const bool needs = prec < outer || (prec == outer && right);
        // Inside another operator, about one expression in ten that needs no parentheses gets them
        // anyway.
        return needs || (outer > 0 && rng_.chance(10)) ? "(" + text + ")" : text;
    }

    std::string call() {
        // Any planned script can be called, the one being written included.
        const ScriptSig& callee = rng_.pick(scripts_);
        std::string text = std::string(rng_.chance(50) ? "start-script " : "call-script ") + anyCase(callee.name) + "(";
        for (std::size_t i = 0; i < callee.params.size(); ++i) text += (i ? ", " : "") + expression(1);
        return text + ");";
    }

    void block(int indent, int depth, bool endInReturn = false) {
        line(indent, "{");
        // A block that ends in a return may hold nothing else; otherwise at least one statement is
        // written.
        const int count = rng_.between(endInReturn ? 0 : 1, 3);
        for (int i = 0; i < count; ++i) statement(indent + 1, depth);
        if (endInReturn) line(indent + 1, rng_.chance(50) ? "return;" : "return (" + expression(1) + ");");
        line(indent, "}");
    }

    // Without braces the body is a single statement, which works because statement() writes
    // exactly one on each of its paths.
    void body(int indent, int depth, bool endInReturn = false) {
        if (endInReturn || rng_.chance(60))
            block(indent, depth, endInReturn);
        else
            statement(indent + 1, depth);
    }

    // The statements only the dialect option writes; false when none was.
    bool dialectStatement(int indent) {
        // Seven of the twelve numbers write nothing and return false, as does a break outside a
        // while; statement() then goes on to an ordinary statement.
        switch (rng_.below(12)) {
        case 0:
            if (loops_ == 0) return false;
            line(indent, "break;");
            return true;
        case 1: line(indent, "attach-unit " + expression(1) + " to " + expression(1) + ";"); return true;
        case 2:
            line(indent, "scale " + piece() + " to " + expression(1) + " speed " + expression(1) + ";");
            return true;
        case 3: line(indent, "scale " + piece() + " to " + expression(1) + " now;"); return true;
        case 4: line(indent, "wait-for-scale " + piece() + ";"); return true;
        default: return false;
        }
    }

    void statement(int indent, int depth) {
        const bool nest = depth < options_.maxDepth;
        if (options_.dialect && rng_.chance(15) && dialectStatement(indent)) return;
        // Numbers 25 to 29 open an if or a while and are in reach only below maxDepth, which
        // bounds the nesting. Labels that share a case add to its odds.
        switch (rng_.below(nest ? 30 : 25)) {
        case 0:
        case 1:
            // With nothing to assign to, the move below is written instead, so one statement still
            // results.
            if (hasVariable()) {
                line(indent, variable() + " = " + expression(3) + ";");
                break;
            }
            [[fallthrough]];
        case 2:
            line(indent, "move " + piece() + " to " + axis() + " " + expression(2) + " speed " + expression(2) + ";");
            break;
        case 3: line(indent, "move " + piece() + " to " + axis() + " " + expression(2) + " now;"); break;
        case 4:
            line(indent, "turn " + piece() + " to " + axis() + " " + expression(2) + " speed " + expression(2) + ";");
            break;
        case 5: line(indent, "turn " + piece() + " to " + axis() + " " + expression(2) + " now;"); break;
        case 6:
            line(indent, "spin " + piece() + " around " + axis() + " speed " + expression(2) +
                             (rng_.chance(50) ? " accelerate " + expression(1) : std::string()) + ";");
            break;
        case 7:
            line(indent, "stop-spin " + piece() + " around " + axis() +
                             (rng_.chance(50) ? " decelerate " + expression(1) : std::string()) + ";");
            break;
        case 8: {
            static const std::vector<std::string> words = {"show",       "hide",  "cache",
                                                           "dont-cache", "shade", "dont-shade"};
            line(indent, rng_.pick(words) + " " + piece() + ";");
            break;
        }
        case 9: line(indent, "emit-sfx " + expression(1) + " from " + piece() + ";"); break;
        case 10: line(indent, "wait-for-turn " + piece() + " around " + axis() + ";"); break;
        case 11: line(indent, "wait-for-move " + piece() + " along " + axis() + ";"); break;
        case 12:
            line(indent, "sleep " + (rng_.chance(30) ? "SMOKE_DELAY(" + expression(1) + ")" : expression(2)) + ";");
            break;
        case 13:
        case 14: line(indent, call()); break;
        case 15: line(indent, "signal " + std::string(rng_.chance(50) ? "SIG_AIM" : "SIG_MOVE") + ";"); break;
        case 16: line(indent, "set-signal-mask " + expression(1) + ";"); break;
        case 17: line(indent, "explode " + piece() + " type " + expression(1) + ";"); break;
        case 18:
            // Without the sounds option this number writes a set statement.
            if (options_.sounds) {
                line(indent, "play-sound(\"" + std::string(Sounds[static_cast<std::size_t>(rng_.below(4))]) + "\", " +
                                 expression(1) + ");");
                break;
            }
            [[fallthrough]];
        case 19: line(indent, "set " + unitValue() + " to " + expression(2) + ";"); break;
        case 20: line(indent, "attach-unit " + expression(1) + " to " + piece() + ";"); break;
        case 21: line(indent, "drop-unit " + expression(1) + ";"); break;
        case 22: line(indent, "return;"); break;
        case 23: line(indent, "return (" + expression(2) + ");"); break;
        case 24: line(indent, "sleep " + constant() + ";"); break;
        case 25:
        case 26:
            line(indent, "if (" + expression(3) + ")");
            body(indent, depth + 1);
            break;
        case 27:
            line(indent, "if (" + expression(3) + ")");
            body(indent, depth + 1);
            line(indent, "else");
            // A quarter of the else branches are empty, which block() cannot produce. line()
            // indents only the first line of its text, so the tabs before the closing brace are
            // added by hand.
            if (rng_.chance(25))
                line(indent, "{\n" + std::string(static_cast<std::size_t>(indent), '\t') + "}");
            else
                body(indent, depth + 1);
            break;
        default:
            line(indent, "while (" + expression(2) + ")");
            // Raised after the condition and lowered after the body, so dialectStatement() writes
            // a break only inside a while, however many ifs lie between.
            ++loops_;
            body(indent, depth + 1, rng_.chance(25));
            --loops_;
            break;
        }
    }

    Rng rng_;
    RandomUnitOptions options_;
    int loops_ = 0; // the whiles around the statement being written
    std::string out_;
    // pieces_ and statics_ stay fixed once declared; vars_ is refilled for each script.
    std::vector<std::string> pieces_, statics_, vars_;
    // Must not change while bodies are written, because run() walks it by reference meanwhile.
    std::vector<ScriptSig> scripts_;
};

} // namespace

// Each call starts a new Generator, so no names or random state carry over between calls.
std::string randomUnitSource(std::uint64_t seed, const RandomUnitOptions& options) {
    return Generator(seed, options).run();
}

} // namespace quillmar::test
