#include "Brackets.h"
#include "ScriptTree.h"
#include "quillmar/Codepage.h"
#include "quillmar/EntryPoints.h"
#include "quillmar/Instructions.h"
#include "quillmar/Language.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>

namespace quillmar::decompile {
namespace {

using namespace std::string_view_literals;

using syntax::Form;
using syntax::Kind;
using syntax::NodeId;

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The unit value names by number, looked up once.
std::string_view valueNameOf(std::int32_t number) {
    static const auto names = [] {
        std::array<std::string_view, 128> t{};
        for (std::int32_t v = 0; v < 128; ++v) t[static_cast<std::size_t>(v)] = unitValueName(v);
        return t;
    }();
    return number >= 0 && number < 128 ? names[static_cast<std::size_t>(number)] : unitValueName(number);
}

// The same names, each in room of its own, so that one is copied in one
// move; an empty room for a number without a name or with a longer one.
struct ValueNameRoom {
    std::array<char, 32> text{};
    std::uint8_t size = 0;
};
const auto ValueNames = [] {
    std::array<ValueNameRoom, 128> t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
        const std::string_view name = valueNameOf(static_cast<std::int32_t>(v));
        if (name.size() > t[v].text.size()) continue;
        std::copy(name.begin(), name.end(), t[v].text.begin());
        t[v].size = static_cast<std::uint8_t>(name.size());
    }
    return t;
}();

// The hint of the operand of a negation or rand in a place of `hint`: a
// value of the same units, inside an expression.
constexpr Hint unaryHintOf(Hint hint) {
    if (hint == Hint::Plain || hint == Hint::Piece) return Hint::Plain;
    return hint == Hint::Linear || hint == Hint::LinearPart ? Hint::LinearPart : Hint::AngularPart;
}

// The hint of an operand of the operator `instruction` in a place of `hint`: the
// terms of a sum and the left of a product or quotient are in the same
// units, a divisor or factor on the right is a plain number.
constexpr Hint operandHintOf(std::int32_t instruction, Hint hint, bool right) {
    const Hint part = unaryHintOf(hint);
    if (part == Hint::Plain) return Hint::Plain;
    switch (instruction) {
    case word::Add:
    case word::Sub: return part;
    case word::Mul:
    case word::Div:
    case word::Mod: return right ? Hint::Plain : part;
    default: return Hint::Plain;
    }
}

constexpr std::size_t Hints = 6;
using HintsOf = std::array<Hint, Hints>;
// The same as tables, one load where the choices were branches that the
// random mix of hints and operators defeats: by operator, left then right.
constexpr auto OperandHints = [] {
    std::array<std::array<HintsOf, 2>, std::size(BinaryOps)> t{};
    for (std::size_t op = 0; op < t.size(); ++op)
        for (std::size_t side = 0; side < 2; ++side)
            for (std::size_t h = 0; h < Hints; ++h)
                t[op][side][h] = operandHintOf(BinaryOps[op].word, static_cast<Hint>(h), side == 1);
    return t;
}();
constexpr auto UnaryHints = [] {
    HintsOf t{};
    for (std::size_t h = 0; h < Hints; ++h) t[h] = unaryHintOf(static_cast<Hint>(h));
    return t;
}();

// The place in BinaryOps of a binary node's operator.
std::size_t binaryIndex(std::int32_t w) { return BinaryOpsByKey[detail::instructionKey(w)] - std::size_t{1}; }
Hint unaryHint(Hint hint) { return UnaryHints[static_cast<std::size_t>(hint)]; }

// The values that name a variable, whose text is a name looked up by number.
static_assert(Kind::Constant < Kind::Local && Kind::Local < Kind::Static &&
              static_cast<int>(Kind::Static) - static_cast<int>(Kind::Constant) == 2);
bool isLeaf(Kind kind) { return kind <= Kind::Static; }

// The text is ASCII wherever a name stands: piece and script names outside
// it are made up anew.
bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Two digits of each number below 100, the first alone below 10.
constexpr auto SmallNumbers = [] {
    std::array<std::array<char, 2>, 100> t{};
    for (std::size_t v = 0; v < t.size(); ++v)
        t[v] = v < 10 ? std::array<char, 2>{static_cast<char>('0' + v), '0'}
                      : std::array<char, 2>{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    return t;
}();
constexpr auto DigitPairs = [] {
    std::array<std::array<char, 2>, 100> t{};
    for (std::size_t v = 0; v < t.size(); ++v)
        t[v] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    return t;
}();
constexpr std::array<std::uint32_t, 10> PowersOfTen = {1,      10,      100,      1000,      10000,
                                                       100000, 1000000, 10000000, 100000000, 1000000000};

// How tightly a value's text binds.
Prec precOf(const syntax::Node& n) {
    switch (n.kind) {
    case Kind::Binary: return binaryOf(n.word).prec;
    case Kind::Negate:
    case Kind::LogicalNot:
    case Kind::BitwiseNot: return PUnary;
    default: return PPrimary;
    }
}

// A statement's pattern as the printer walks it: each step the keywords
// before an operand, with the blanks between the words, then the operand;
// the last step may be keywords alone. A step is wholly inside [ ] or
// wholly outside.
struct PrintStep {
    std::array<char, 24> text{};
    std::uint8_t size = 0;
    bool operand = false; // `slot` names the operand after the text
    language::PatternSlot slot = language::PatternSlot::Keyword;
    bool optional = false;
    bool optionalKeyword = false; // it starts with a keyword inside [ ], which the text leaves out with its part
    bool value = false;           // the operand is a value, written under `hint`
    Hint hint = Hint::Plain;
};
struct PrintPlan {
    std::array<PrintStep, std::tuple_size_v<decltype(language::PatternWords::words)>> steps{};
    std::size_t count = 0;
};

constexpr PrintPlan planOf(const language::PatternWords& words) {
    using language::PatternSlot;
    PrintPlan plan;
    PrintStep step;
    bool empty = true, firstWord = true;
    const auto append = [&](std::string_view text) {
        for (const char c : text) step.text[step.size++] = c;
    };
    const auto flush = [&] {
        plan.steps[plan.count++] = step;
        step = {};
        empty = true;
    };
    for (const language::PatternWord& word : words) {
        if (!empty && word.optional != step.optional) flush();
        if (empty) {
            step.optional = word.optional;
            step.optionalKeyword = word.optional && word.slot == PatternSlot::Keyword;
        }
        empty = false;
        if (!firstWord) append(" ");
        firstWord = false;
        if (word.slot == PatternSlot::Keyword) {
            append(word.text);
            continue;
        }
        step.operand = true;
        step.slot = word.slot;
        step.value = word.slot == PatternSlot::Value || word.slot == PatternSlot::Linear ||
                     word.slot == PatternSlot::Angular || word.slot == PatternSlot::Target;
        step.hint = word.slot == PatternSlot::Linear    ? Hint::Linear
                    : word.slot == PatternSlot::Angular ? Hint::Angular
                    : word.slot == PatternSlot::Target  ? Hint::Piece
                                                        : Hint::Plain;
        flush();
    }
    if (!empty) flush();
    return plan;
}

constexpr auto PrintPlans = [] {
    std::array<PrintPlan, std::size(language::StatementForms)> plans{};
    for (std::size_t i = 0; i < plans.size(); ++i) plans[i] = planOf(language::StatementPatterns[i]);
    return plans;
}();
// A statement starts with a keyword written always, so that no blank before
// a later word depends on whether an optional part is left out.
static_assert(std::all_of(language::StatementPatterns.begin(), language::StatementPatterns.end(),
                          [](const language::PatternWords& words) {
                              return words.count > 0 && words.words[0].slot == language::PatternSlot::Keyword &&
                                     !words.words[0].optional;
                          }));

// A comment line of the disassembly that ends in a backslash would join the
// next line to it: the backslash becomes the start of an escape.
void endCommentLines(std::string& out, std::size_t from) {
    for (std::size_t at = out.find("\\\r\n", from); at != std::string::npos; at = out.find("\\\r\n", at + 4))
        out.insert(at + 1, "x5C");
}

} // namespace

CobError textLimitError(const CobView& view, std::size_t script, std::size_t limit) {
    return CobError("script " + std::to_string(script) + " (" + messageText(view.scriptName(script)) +
                    "): the text would exceed the limit of " + std::to_string(limit) + " bytes");
}

// A constant's decimal: below 100 from a table in place, above in ten
// digits made in a fixed number of steps and the leading zeros left off, so
// that no branch depends on how long the number is. It takes 32 bytes of
// room: the sign, ten digits, and a move of 16 from the digits' last 16.
[[gnu::always_inline]] inline char* ScriptPrinter::putConstant(char* at, std::int32_t value) {
    static_assert(ValueRoom >= 32);
    *at = '-';
    at += value < 0;
    const std::uint32_t u = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (u < 100) {
        std::memcpy(at, SmallNumbers[u].data(), 2);
        return at + 1 + (u >= 10);
    }
    return putDigits(at, u);
}

char* ScriptPrinter::putDigits(char* at, std::uint32_t u) {
    const auto width = static_cast<std::uint32_t>(std::bit_width(u));
    std::uint32_t length = width * 1233 >> 12; // width times log10(2): the length or one less
    length += u >= PowersOfTen[length];
    char digits[26];
    std::uint32_t rest = u;
    for (std::size_t pair = 5; pair-- > 0;) {
        std::memcpy(digits + 2 * pair, DigitPairs[rest % 100].data(), 2);
        rest /= 100;
    }
    std::memcpy(at, digits + 10 - length, 16);
    return at + length;
}

char* ScriptPrinter::putLong(char* at, std::string_view s) {
    at = text_.room(at, s.size() + ValueRoom);
    std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

void ScriptPrinter::putNumber(std::int64_t value) {
    // One digit, as most constants of a script are, needs no conversion.
    if (static_cast<std::uint64_t>(value) < 10) return put(static_cast<char>('0' + value));
    constexpr std::size_t MostDigits = 20;
    char* at = text_.room(MostDigits);
    text_.advance(std::to_chars(at, at + MostDigits, value).ptr);
}

void ScriptPrinter::start(const syntax::Tree& tree, const LiftedScript& lifted, const Settings& settings,
                          std::string& out) {
    tree_ = &tree;
    lifted_ = &lifted;
    settings_ = &settings;
    script_ = lifted.script;
    out_ = &out;
    text_.clear();
    if (spine_.size() < tree.size()) spine_.resize(tree.size());
    spineTop_ = 0;
    // A local beyond the engine's parameters has the same name in every
    // script: it is made once.
    constexpr std::size_t Padding = 16;
    if (madeUpEnds_.size() < lifted.locals) {
        madeUpText_.resize(madeUpEnds_.empty() ? 0 : madeUpEnds_.back());
        for (std::size_t k = madeUpEnds_.size(); k < lifted.locals; ++k) {
            names_.appendLocalName(lifted.script, k, 0, madeUpText_);
            madeUpEnds_.push_back(madeUpText_.size());
        }
        madeUpText_.append(Padding, ' ');
        locals_.resize(lifted.locals);
    }
    std::array<std::size_t, std::tuple_size_v<decltype(EntryPoint::parameters)>> parameterEnds{};
    const std::size_t parameters = std::min(lifted.entryParameters, lifted.locals);
    if (parameters > 0) {
        parameterText_.clear();
        for (std::size_t k = 0; k < parameters; ++k) {
            names_.appendLocalName(lifted.script, k, lifted.entryParameters, parameterText_);
            parameterEnds[k] = parameterText_.size();
        }
        parameterText_.append(Padding, ' ');
    }
    for (std::size_t k = 0; k < parameters; ++k) {
        const std::size_t from = k ? parameterEnds[k - 1] : 0;
        locals_[k] = {parameterText_.data() + from, parameterEnds[k] - from};
    }
    for (std::size_t k = parameters; k < lifted.locals; ++k) {
        const std::size_t from = k ? madeUpEnds_[k - 1] : 0;
        locals_[k] = {madeUpText_.data() + from, madeUpEnds_[k] - from};
    }
}

void ScriptPrinter::print(const syntax::Tree& tree, const LiftedScript& lifted, const Settings& settings,
                          std::string& out) {
    start(tree, lifted, settings, out);
    statements(lifted.body, 1);
    if (lifted.dead) deadWords(lifted.deadFrom);
    out += text_.text();
}

void ScriptPrinter::brace(char c, int indent) {
    line(indent);
    put(c);
    put(CrLf);
}

void ScriptPrinter::block(NodeId id, int indent) {
    brace('{', indent - 1);
    statements(id, indent);
    brace('}', indent - 1);
}

void ScriptPrinter::statements(NodeId id, int indent) {
    const auto kids = tree_->kids(id);
    // The script a call names may be any of the file's, its entry far from
    // the rest: each is asked for before the block's statements are written.
    for (const NodeId kid : kids)
        if ((*tree_)[kid].kind == Kind::Call)
            names_.prefetchScript(static_cast<std::size_t>((*tree_)[tree_->kid(kid, 0)].value));
    for (const NodeId kid : kids) statement(kid, indent);
}

void ScriptPrinter::head(NodeId id, int indent, bool elseIf) {
    line(indent);
    if (elseIf) put("else "sv);
    put((*tree_)[id].kind == Kind::While ? "while ("sv : "if ("sv);
    expression(tree_->kid(id, 0));
    put(")\r\n"sv);
}

// An if or while statement; `elseIf` when it is the else part of an if.
void ScriptPrinter::conditional(NodeId id, int indent, bool elseIf) {
    head(id, indent, elseIf);
    block(tree_->kid(id, 1), indent + 1);
    if ((*tree_)[id].count < 3) return;
    const NodeId otherwise = tree_->kid(id, 2);
    if ((*tree_)[otherwise].kind == Kind::If) return conditional(otherwise, indent, true);
    line(indent);
    put("else\r\n"sv);
    block(otherwise, indent + 1);
}

void ScriptPrinter::printBroken(const syntax::Tree& tree, const LiftedScript& lifted, const Settings& settings,
                                std::span<const BrokenNode> broken, std::string& out) {
    start(tree, lifted, settings, out);
    broken_ = broken;
    brokenBlock(lifted.body, 1);
}

const BrokenNode* ScriptPrinter::brokenAt(NodeId id) const {
    for (const BrokenNode& b : broken_)
        if (b.id == id) return &b;
    return nullptr;
}

// The statements of a block up to where the lift stopped in it, without
// its closing brace.
void ScriptPrinter::brokenBlock(NodeId id, int indent) {
    for (const NodeId kid : tree_->kids(id)) {
        if (brokenAt(kid))
            brokenConditional(kid, indent, false);
        else
            statement(kid, indent);
    }
}

void ScriptPrinter::brokenConditional(NodeId id, int indent, bool elseIf) {
    head(id, indent, elseIf);
    const auto kids = tree_->kids(id);
    if (kids.size() < 3) {
        brace('{', indent);
        return brokenBlock(kids[1], indent + 1);
    }
    block(kids[1], indent + 1);
    if (brokenAt(id)->elseIf) {
        for (const NodeId inner : tree_->kids(kids[2])) {
            if (brokenAt(inner))
                brokenConditional(inner, indent, true);
            else
                conditional(inner, indent, true);
        }
        return;
    }
    line(indent);
    put("else\r\n"sv);
    brace('{', indent);
    brokenBlock(kids[2], indent + 1);
}

void ScriptPrinter::statement(NodeId id, int indent) {
    const syntax::Node& n = (*tree_)[id];
    if (n.kind == Kind::If || n.kind == Kind::While) return conditional(id, indent, false);
    line(indent);
    switch (n.kind) {
    case Kind::Var: {
        const auto first = static_cast<std::size_t>(n.value);
        const auto count = static_cast<std::size_t>(n.extra);
        put("var "sv);
        for (std::size_t k = first; k < first + count; ++k) {
            if (k > first) put(", "sv);
            text_.putPadded(locals_[k]);
        }
        break;
    }
    case Kind::Break: put("break"sv); break;
    case Kind::Return:
        // Both directions give a return its value; one the source leaves out is implicit.
        if ((*tree_)[tree_->kid(id, 0)].form == Form::Implicit) {
            put("return"sv);
        } else {
            put("return ("sv);
            expression(tree_->kid(id, 0), lifted_->pieceScript ? Hint::Piece : Hint::Plain);
            put(')');
        }
        break;
    case Kind::Assign: {
        const syntax::Node& variable = (*tree_)[tree_->kid(id, 0)];
        const auto number = static_cast<std::size_t>(variable.value);
        text_.putPadded(variable.kind == Kind::Local ? locals_[number] : names_.staticName(number));
        put(" = "sv);
        // The engine reads an entry point's first parameter back as a piece.
        expression(tree_->kid(id, 1),
                   variable.kind == Kind::Local && lifted_->pieceScript && number == 0 && lifted_->entryParameters > 0
                       ? Hint::Piece
                       : Hint::Plain);
        break;
    }
    case Kind::Call: {
        const auto kids = tree_->kids(id);
        put(n.word == word::StartScript ? "start-script "sv : "call-script "sv);
        const auto callee = static_cast<std::size_t>((*tree_)[kids[0]].value);
        if (const std::string_view name = names_.scriptPadded(callee); name.data())
            text_.putPadded(name);
        else
            put(names_.script(callee));
        put('(');
        for (std::size_t k = 1; k < kids.size(); ++k) {
            if (k > 1) put(", "sv);
            expression(kids[k]);
        }
        put(')');
        break;
    }
    case Kind::PlaySound:
        put("play-sound(\""sv);
        put(view_.soundName(static_cast<std::size_t>(n.value)));
        put("\", "sv);
        expression(tree_->kid(id, 0));
        put(')');
        break;
    default: instruction(id); break;
    }
    put(";\r\n"sv);
}

// As the language's table writes the statement: its keywords, and each
// operand in the place its pattern gives, the values in the node's order.
void ScriptPrinter::instruction(NodeId id) {
    using language::PatternSlot;
    const syntax::Node& n = (*tree_)[id];
    const auto kids = tree_->kids(id);
    const language::StatementForm* form = language::statementForm(n.word);
    if (!form) return;
    const InstructionInfo& info = *findInstruction(n.word);
    const bool hasPiece = info.operandCount > 0 && info.operands[0] == OperandKind::Piece;
    std::size_t value = hasPiece ? 1 : 0;
    bool skipping = false; // an optional part the text leaves out
    const PrintPlan& plan = PrintPlans[static_cast<std::size_t>(form - language::StatementForms)];
    char* at = text_.room(ValueRoom);
    for (std::size_t i = 0; i < plan.count; ++i) {
        const PrintStep& step = plan.steps[i];
        if (!step.optional) {
            skipping = false;
        } else if (!skipping && step.optionalKeyword && value < kids.size() &&
                   (*tree_)[kids[value]].form == Form::Implicit) {
            skipping = true;
            ++value;
        }
        if (skipping) continue;
        // A step's text and an operand that is a variable or a constant fit the room.
        static_assert(sizeof step.text + 32 <= ValueRoom);
        at = putFirst(text_.room(at, ValueRoom), step.text, step.size);
        if (!step.operand) continue;
        // Most operands are values, which differ only in their hint.
        if (step.value) {
            at = expression(at, kids[value++], step.hint);
        } else if (step.slot == PatternSlot::Piece) {
            at = pieceName(at, (*tree_)[kids[0]].value);
        } else if (step.slot == PatternSlot::Axis) {
            const std::string_view axis = axisKeyword(n.extra);
            std::memcpy(at, axis.data(), axis.size());
            at += axis.size();
        } else if (step.slot == PatternSlot::Unit) {
            at = valueName(at, kids[value++]);
        }
    }
    text_.advance(at);
}

char* ScriptPrinter::constant(char* at, std::int32_t value, Hint hint) {
    switch (hint) {
    case Hint::Linear:
    case Hint::Angular:
    case Hint::LinearPart:
    case Hint::AngularPart: {
        const bool linear = hint == Hint::Linear || hint == Hint::LinearPart;
        const bool whole = hint == Hint::Linear || hint == Hint::Angular;
        // Inside an expression one of less than a unit is a number, which
        // needs no decimal looked for.
        if (!whole) {
            const BracketUnit unit = linear ? linearUnit(*settings_) : angularUnit(*settings_);
            if (std::abs(std::int64_t{value}) * unit.over < unit.per) return putConstant(at, value);
        }
        bracket_.clear();
        appendPlaceConstant(value, linear, whole, *settings_, bracket_);
        return putLong(at, bracket_);
    }
    case Hint::Piece:
        if (value >= 0 && static_cast<std::size_t>(value) < view_.pieceCount()) return pieceName(at, value);
        break;
    case Hint::Plain: break;
    }
    return putConstant(at, value);
}

// A variable or a constant.
[[gnu::always_inline]] inline char* ScriptPrinter::leaf(char* at, const syntax::Node& n, Hint hint) {
    if (n.kind == Kind::Constant) return hint == Hint::Plain ? putConstant(at, n.value) : constant(at, n.value, hint);
    const std::string_view* names = n.kind == Kind::Local ? locals_.data() : names_.staticNames().data();
    return putPadded(at, names[static_cast<std::size_t>(n.value)]);
}

// The VALUE of get and set: a name of the unit value table, a number, or (EXPR).
// It takes room as a constant does, or more of its own.
char* ScriptPrinter::valueName(char* at, NodeId id) {
    const syntax::Node& n = (*tree_)[id];
    if (n.kind == Kind::Constant && static_cast<std::uint32_t>(n.value) < ValueNames.size()) {
        const ValueNameRoom& room = ValueNames[static_cast<std::size_t>(n.value)];
        static_assert(sizeof room.text <= ValueRoom);
        if (room.size > 0) return putFirst(at, room.text, room.size);
    }
    const std::string_view name = n.kind == Kind::Constant ? valueNameOf(n.value) : std::string_view();
    if (!name.empty()) return putLong(at, name);
    if (n.kind == Kind::Constant && n.value >= 0) return putConstant(at, n.value);
    // A unit value name first in the parentheses would be read as that
    // value (a parameter `heading` as HEADING): a second pair keeps it a
    // name of the script.
    text_.advance(at);
    const std::size_t mark = text_.size();
    put('(');
    expression(id);
    put(')');
    const std::string_view text = text_.text();
    std::size_t end = mark + 1;
    while (end < text.size() && isNameByte(text[end])) ++end;
    if (end > mark + 1 && unitValueNumber(text.substr(mark + 1, end - mark - 1)) >= 0) {
        text_.insert(mark, '(');
        put(')');
    }
    return text_.room(ValueRoom);
}

// Written into each place that writes an operand, so that a variable or a
// constant costs no call.
[[gnu::always_inline]] inline char* ScriptPrinter::operand(char* at, NodeId id, Prec context, bool right,
                                                           const BinaryOp* parent, Hint hint) {
    const syntax::Node& n = (*tree_)[id];
    // Most operands are variables and constants, which bind tightest.
    if (isLeaf(n.kind)) return leaf(at, n, hint);
    const Prec prec = precOf(n);
    const bool parens = (right ? prec <= context : prec < context) ||
                        (isLogical(parent) && n.kind == Kind::Binary && binaryOf(n.word).logical);
    *at = '(';
    at += parens;
    at = text_.room(n.kind == Kind::Binary ? binary(at, id, n, hint) : compound(at, id, n, hint), ValueRoom);
    *at = ')';
    return at + parens;
}

// Written into each place that writes a value: a variable or a constant
// costs no call, and a binary operator goes straight to its spine.
[[gnu::always_inline]] inline char* ScriptPrinter::expression(char* at, NodeId id, Hint hint) {
    const syntax::Node& n = (*tree_)[id];
    if (isLeaf(n.kind)) return leaf(at, n, hint);
    return text_.room(n.kind == Kind::Binary ? binary(at, id, n, hint) : compound(at, id, n, hint), ValueRoom);
}

// A value of the other kinds: an operator of one operand, rand, get.
char* ScriptPrinter::compound(char* at, NodeId id, const syntax::Node& n, Hint hint) {
    at = text_.room(at, ValueRoom);
    switch (n.kind) {
    case Kind::Negate:
    case Kind::LogicalNot:
    case Kind::BitwiseNot:
        *at++ = n.kind == Kind::Negate ? '-' : n.kind == Kind::LogicalNot ? '!' : '~';
        return operand(at, tree_->kid(id, 0), PUnary, false, nullptr,
                       n.kind == Kind::Negate ? unaryHint(hint) : Hint::Plain);
    case Kind::Rand:
        at = putWord(at, "rand(");
        at = expression(at, tree_->kid(id, 0), unaryHint(hint));
        at = putWord(at, ", ");
        at = expression(at, tree_->kid(id, 1), unaryHint(hint));
        *at = ')';
        return at + 1;
    case Kind::GetUnitValue: return valueName(putWord(at, "get "), tree_->kid(id, 0));
    case Kind::Get: {
        // The most it writes between values of its own: `get `, a name, and
        // four arguments that are variables or constants.
        static_assert(4 + 32 + 1 + 4 * (2 + 32) + 1 <= ValueRoom);
        const auto kids = tree_->kids(id);
        at = valueName(putWord(at, "get "), kids[0]);
        const syntax::Node& v = (*tree_)[kids[0]];
        const bool pieceFirst = v.kind == Kind::Constant && (v.value == 7 || v.value == 8); // PIECE_XZ, PIECE_Y
        std::size_t count = 4;
        while (count > 1 && (*tree_)[kids[count]].form == Form::Implicit) --count;
        *at++ = '(';
        for (std::size_t k = 1; k <= count; ++k) {
            if (k > 1) at = putWord(at, ", ");
            at = expression(at, kids[k], k == 1 && pieceFirst ? Hint::Piece : Hint::Plain);
        }
        *at = ')';
        return at + 1;
    }
    default: return at;
    }
}

char* ScriptPrinter::binary(char* at, NodeId id, const syntax::Node& n, Hint hint) {
    // Down the left spine while no parentheses are needed, then back up.
    // The right operands below push onto the same spine and take their
    // entries off again before this one goes on.
    // Each entry holds the hints its place gives its operands.
    // The spine has room for every node of the tree, made at the start.
    const auto continues = [](const syntax::Node& l, const BinaryOp& op) {
        if (l.kind != Kind::Binary) return false;
        const BinaryOp& leftOp = BinaryOps[binaryIndex(l.word)];
        return leftOp.prec >= op.prec && !(op.logical && leftOp.logical);
    };
    at = text_.room(at, ValueRoom);
    const std::size_t first = binaryIndex(n.word);
    const BinaryOp& op = BinaryOps[first];
    const NodeId* kids = tree_->kids(id).data();
    // Most operators stand alone, their left operand no link of a chain:
    // written without the spine.
    if (continues((*tree_)[kids[0]], op)) return spine(at, id, first, hint);
    const auto h = static_cast<std::size_t>(hint);
    at = operand(at, kids[0], op.prec, false, &op, OperandHints[first][0][h]);
    at = putFirst(at, op.between, op.betweenSize);
    return operand(at, kids[1], op.prec, true, &op, OperandHints[first][1][h]);
}

// A chain of operators down the left, written from its deepest link up.
char* ScriptPrinter::spine(char* at, NodeId id, std::size_t first, Hint hint) {
    const std::size_t base = spineTop_;
    const auto entryOf = [&](NodeId node, std::size_t op, Hint place) {
        const auto h = static_cast<std::size_t>(place);
        return SpineEntry{tree_->kids(node).data(), &BinaryOps[op], OperandHints[op][0][h], OperandHints[op][1][h]};
    };
    SpineEntry entry = entryOf(id, first, hint);
    for (;;) {
        spine_[spineTop_++] = entry;
        const NodeId left = entry.kids[0];
        const syntax::Node& l = (*tree_)[left];
        if (l.kind != Kind::Binary) break;
        const std::size_t leftOp = binaryIndex(l.word);
        if (BinaryOps[leftOp].prec < entry.op->prec || (entry.op->logical && BinaryOps[leftOp].logical)) break;
        entry = entryOf(left, leftOp, entry.left);
    }
    at = operand(at, entry.kids[0], entry.op->prec, false, entry.op, entry.left);
    for (std::size_t k = spineTop_; k-- > base;) {
        const SpineEntry e = spine_[k];
        at = putFirst(text_.room(at, ValueRoom), e.op->between, e.op->betweenSize);
        at = operand(at, e.kids[1], e.op->prec, true, e.op, e.right);
    }
    spineTop_ = base;
    return at;
}

// The words left out, as comment lines: printable runs as text in quotes,
// the rest as numbers, so that nothing in them can end the comment, join
// the next line to it, or pass for a directive.
void ScriptPrinter::deadWords(std::size_t first) {
    const std::size_t end = view_.scriptRange(script_).end;
    line(1);
    put("// "sv);
    putNumber(static_cast<std::int64_t>(end - first));
    put(end - first == 1 ? " word"sv : " words"sv);
    put(" after the final RETURN, which no jump reaches, are left out:"sv);
    put(CrLf);
    const char* bytes = view_.image().data() + view_.header().CodeOffset + 4 * first;
    const std::size_t size = 4 * (end - first);
    constexpr std::size_t LineBytes = 64;
    std::size_t lineStart = text_.size();
    bool inText = false;
    const auto newLine = [&] {
        if (inText) put('"');
        inText = false;
        put(CrLf);
        lineStart = text_.size();
    };
    for (std::size_t k = 0; k < size; ++k) {
        if (text_.size() == lineStart) {
            line(1);
            put("//"sv);
        }
        const auto c = static_cast<unsigned char>(bytes[k]);
        const bool printable = c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        if (printable != inText) {
            put(printable ? " \""sv : "\""sv);
            inText = printable;
        }
        if (printable) {
            put(static_cast<char>(c));
        } else {
            put(' ');
            putNumber(c);
        }
        if (text_.size() - lineStart >= LineBytes) newLine();
    }
    if (text_.size() != lineStart) newLine();
}

void ScriptPrinter::printFailure(std::size_t script, std::int64_t word, std::string_view reason, std::string& out,
                                 std::vector<Diagnostic>& warnings) const {
    out += "\t// This script could not be rebuilt as source: "sv;
    appendLineSafe(out, reason);
    out += " (word "sv;
    appendNumber(out, word);
    out += " of the script). Its words:"sv;
    out += CrLf;
    const std::size_t words = out.size();
    disassembleScript(view_, script, out, "\t// ", nullptr, limit_);
    endCommentLines(out, words);
    out += "#error script "sv;
    appendLineSafe(out, view_.scriptName(script));
    out += " could not be rebuilt; write it by hand and remove this line"sv;
    out += CrLf;
    warnings.push_back(
        {Severity::Warning,
         DiagnosticPlace::scriptWord(static_cast<std::int64_t>(script), messageText(view_.scriptName(script)), word),
         "cannot be rebuilt as source: " + messageText(reason, 200) + "; its disassembly stands in a comment"});
}

} // namespace quillmar::decompile
