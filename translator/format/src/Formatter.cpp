#include "quillmar/Format.h"

#include "Lexer.h"
#include "quillmar/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <limits>
#include <optional>

namespace quillmar {
namespace {

using bos::Tok;
using bos::Token;

class ErrorCollector : public bos::Reporter {
public:
    std::vector<Diagnostic> errors;
    void report(Severity severity, bos::SourcePoint at, std::string message) override {
        if (severity != Severity::Error) return;
        errors.push_back({severity, DiagnosticPlace::source("", at.line, at.column), std::move(message)});
    }
};

// Where a token's bytes begin and end: a string's text leaves out its quotes.
const char* tokenBegin(const Token& t) { return t.kind == Tok::String ? t.text - 1 : t.text; }
const char* tokenEnd(const Token& t) {
    if (t.kind != Tok::String) return t.text + t.length;
    const char* end = t.text + t.length;
    return *end == '"' ? end + 1 : end;
}

// What the layout moves about: tokens, comments and whole preprocessor
// lines. Between two of them stand only blanks and line ends.
enum class Kind : std::uint8_t { Token, LineComment, BlockComment, Directive };

struct Element {
    Kind kind = Kind::Token;
    Tok tok = Tok::End;
    std::string_view text;
    std::string_view gap; // the blanks and line ends before it
    int line = 0;         // where it starts, from 0
    int newlines = 0;     // line ends in `gap`
    bool frozen = false;  // inside a conditional region: its gap stays
    bool skipped = false; // in a later branch of one: the layout does not see it
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

struct Elements {
    std::vector<Element> list;
    std::string_view tail; // the blanks after the last element
};

// Splits `text` (LF line ends) into elements. Returns false after a lexer
// error, which `errors` holds.
bool splitElements(std::string_view text, Elements& elements, ErrorCollector& errors) {
    std::vector<Element>& out = elements.list;
    bos::Lexer lexer(text, 0, errors);
    const char* const begin = text.data();
    const char* at = begin;
    int line = 0;
    const char* gapStart = at;
    int gapNewlines = 0;
    const auto push = [&](Kind kind, Tok tok, const char* from, const char* to) {
        Element e;
        e.kind = kind;
        e.tok = tok;
        e.text = {from, static_cast<std::size_t>(to - from)};
        e.gap = {gapStart, static_cast<std::size_t>(from - gapStart)};
        e.newlines = gapNewlines;
        e.line = line;
        out.push_back(e);
        line += static_cast<int>(std::count(from, to, '\n'));
        gapStart = to;
        gapNewlines = 0;
    };
    // The comments and blanks before `to`.
    const auto scanGap = [&](const char* to) {
        while (at < to) {
            if (at[0] == '\n') {
                ++line;
                ++gapNewlines;
                ++at;
            } else if (at[0] == '\\' && at + 1 < to && at[1] == '\n') {
                // A backslash joins the lines: to the lexer, a blank.
                ++line;
                at += 2;
            } else if (at[0] == '/' && at + 1 < to && at[1] == '/') {
                const char* end = std::find(at, to, '\n');
                while (end > at && isBlank(end[-1])) --end;
                push(Kind::LineComment, Tok::End, at, end);
                at = end;
            } else if (at[0] == '/' && at + 1 < to && at[1] == '*') {
                const char* end = at + 2;
                while (end + 1 < to && !(end[0] == '*' && end[1] == '/')) ++end;
                push(Kind::BlockComment, Tok::End, at, std::min(end + 2, to));
                at = std::min(end + 2, to);
            } else {
                ++at;
            }
        }
    };
    for (;;) {
        Token t = lexer.next(false);
        if (t.kind == Tok::End) {
            scanGap(begin + text.size());
            elements.tail = {gapStart, static_cast<std::size_t>(begin + text.size() - gapStart)};
            break;
        }
        scanGap(tokenBegin(t));
        if (t.kind == Tok::Hash && t.startsLine) {
            Token rest;
            do lexer.next(rest, true);
            while (rest.kind != Tok::EndOfLine);
            push(Kind::Directive, Tok::Hash, t.text, rest.text);
            at = rest.text;
            continue;
        }
        push(Kind::Token, t.kind, tokenBegin(t), tokenEnd(t));
        at = tokenEnd(t);
    }
    return errors.errors.empty();
}

// The word after a directive's `#`: "if", "define", ...
std::string_view directiveName(std::string_view text) {
    std::size_t i = 1;
    while (i < text.size() && isBlank(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    return text.substr(i, j - i);
}

// The directive's first word after its name: the macro of #ifndef and #define.
std::string_view directiveArgument(std::string_view text) {
    const std::string_view name = directiveName(text);
    std::size_t i = static_cast<std::size_t>(name.data() + name.size() - text.data());
    while (i < text.size() && isBlank(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    return text.substr(i, j - i);
}

bool opensConditional(std::string_view name) { return name == "if" || name == "ifdef" || name == "ifndef"; }

// Marks what conditional regions hold: frozen, and skipped past the first
// branch at every depth. An include guard (the first element `#ifndef X`,
// the next `#define X`, its `#endif` the last) freezes nothing.
void markConditionals(std::vector<Element>& elements) {
    const auto code = [&](std::size_t i) {
        return elements[i].kind != Kind::LineComment && elements[i].kind != Kind::BlockComment;
    };
    std::optional<std::size_t> guardEnd;
    std::size_t first = 0;
    while (first < elements.size() && !code(first)) ++first;
    if (first + 1 < elements.size() && elements[first].kind == Kind::Directive &&
        directiveName(elements[first].text) == "ifndef" && elements[first + 1].kind == Kind::Directive &&
        directiveName(elements[first + 1].text) == "define" &&
        directiveArgument(elements[first].text) == directiveArgument(elements[first + 1].text)) {
        std::size_t last = elements.size();
        while (last > 0 && !code(last - 1)) --last;
        int depth = 0;
        for (std::size_t i = first; i < elements.size(); ++i) {
            if (elements[i].kind != Kind::Directive) continue;
            const std::string_view name = directiveName(elements[i].text);
            if (opensConditional(name)) ++depth;
            if (name == "endif" && --depth == 0) {
                if (i + 1 == last) guardEnd = i;
                break;
            }
        }
    }

    // Per open conditional: whether a later branch has begun.
    std::vector<bool> later;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        Element& e = elements[i];
        const bool guard = guardEnd && (i == first || i == *guardEnd);
        const std::string_view name = e.kind == Kind::Directive ? directiveName(e.text) : std::string_view{};
        const bool inside = later.size() > (guardEnd && i > first && i < *guardEnd ? 1u : 0u);
        if (e.kind == Kind::Directive && !guard && opensConditional(name)) {
            if (inside) e.frozen = true;
            later.push_back(false);
            continue;
        }
        if (guard) {
            if (i == first)
                later.push_back(false);
            else
                later.pop_back();
            continue;
        }
        if (!inside) continue;
        e.frozen = true;
        if (name == "elif" || name == "else") {
            later.back() = true;
        } else if (name == "endif") {
            later.pop_back();
        } else {
            e.skipped = std::find(later.begin(), later.end(), true) != later.end();
        }
    }
}

bool isOperandEnd(const Element& e) {
    switch (e.tok) {
    case Tok::Identifier:
    case Tok::Number:
    case Tok::String:
    case Tok::RParen:
    case Tok::RBracket: return true;
    default: return equalsIgnoringAsciiCase(e.text, "TRUE") || equalsIgnoringAsciiCase(e.text, "FALSE");
    }
}

// Words that begin a statement, for a statement written by a macro without
// a `;` after it.
bool startsStatement(Tok kind) {
    return kind == Tok::Identifier || kind == Tok::Var || kind == Tok::If || kind == Tok::While ||
           (kind >= Tok::Move && kind <= Tok::Return);
}

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Whether `a` written right before `b` still reads as the two tokens.
bool staysApart(std::string_view a, std::string_view b) {
    const std::string joined = std::string(a) + std::string(b);
    ErrorCollector quiet;
    bos::Lexer lexer(joined, 0, quiet);
    const Token first = lexer.next(false);
    const Token second = lexer.next(false);
    return quiet.errors.empty() && first.kind != Tok::End && tokenEnd(first) == joined.data() + a.size() &&
           second.kind != Tok::End && tokenBegin(second) == joined.data() + a.size() &&
           tokenEnd(second) == joined.data() + joined.size();
}

// The layout: walks the elements in order and gives each the blanks and
// line ends before it.
class Layout {
public:
    explicit Layout(const Elements& elements) : elements_(elements.list), tail_(elements.tail) {}

    // The whole text; a gap of an element starting outside `lines` stays.
    std::string run(int firstLine, int endLine) {
        std::string out;
        bool started = false;
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            const Element& e = elements_[i];
            std::string gap = started ? gapBefore(i) : leadingGap(e);
            if (!e.skipped && e.kind == Kind::Token) place(i);
            if (e.line >= firstLine && e.line < endLine)
                out += gap;
            else
                out += e.gap;
            out += e.text;
            started = true;
            if (!e.skipped) previous_ = &e;
        }
        // One line end after the last line, and no blank lines.
        if (!elements_.empty()) {
            const int last = elements_.back().line;
            out += last >= firstLine && last < endLine ? std::string_view("\n") : tail_;
        }
        return out;
    }

private:
    struct Frame {
        enum class Of : std::uint8_t { Block, If, While } of;
        enum class Phase : std::uint8_t { Condition, Body, AwaitElse, ElseBody } phase;
        int level;
    };

    std::string leadingGap(const Element& e) const {
        if (e.kind != Kind::Directive) return {};
        return std::string(e.gap.substr(e.gap.rfind('\n') + 1));
    }

    // The next token the layout sees after element i.
    const Element* nextToken(std::size_t i) const {
        for (std::size_t k = i + 1; k < elements_.size(); ++k)
            if (elements_[k].kind == Kind::Token && !elements_[k].skipped) return &elements_[k];
        return nullptr;
    }

    // The level a statement (or a comment before one) starts at here.
    int statementLevel(Tok kind) const {
        if (frames_.empty()) return 0;
        const Frame& top = frames_.back();
        if (top.of == Frame::Of::Block) return top.level + 1;
        if (top.phase == Frame::Phase::AwaitElse) return top.level;
        return kind == Tok::LBrace ? top.level : top.level + 1;
    }

    int blockLevel() const {
        const auto block =
            std::find_if(frames_.rbegin(), frames_.rend(), [](const Frame& f) { return f.of == Frame::Of::Block; });
        return block == frames_.rend() ? 0 : block->level;
    }

    // A statement has ended: so have the if and while bodies it closes.
    void completeStatement(const Element* next) {
        statementStart_ = true;
        while (!frames_.empty() && frames_.back().of != Frame::Of::Block) {
            Frame& top = frames_.back();
            if (top.phase == Frame::Phase::Condition || top.phase == Frame::Phase::AwaitElse) break;
            if (top.of == Frame::Of::If && top.phase == Frame::Phase::Body && next && next->tok == Tok::Else) {
                top.phase = Frame::Phase::AwaitElse;
                break;
            }
            frames_.pop_back();
        }
    }

    // Whether a statement written by a macro, without `;`, ends before i:
    // the source broke the line where no expression continues.
    bool macroStatementEnds(std::size_t i) const {
        const Element& e = elements_[i];
        if (statementStart_ || parens_ != 0 || !previousToken_ || e.newlines == 0 ||
            !(startsStatement(e.tok) || e.tok == Tok::Else))
            return false;
        if (!frames_.empty() && frames_.back().phase == Frame::Phase::Condition &&
            frames_.back().of != Frame::Of::Block)
            return false;
        const Tok p = previousToken_->tok;
        return p == Tok::RParen || p == Tok::Identifier || p == Tok::Number || p == Tok::RBracket;
    }

    // The layout's state after token i.
    void place(std::size_t i) {
        const Element& e = elements_[i];
        const bool atStart = statementStart_;
        statementStart_ = false;
        breakAfter_ = false;
        const bool wasOperandEnd = previousToken_ && (isOperandEnd(*previousToken_) || angleClosed_);
        angleClosed_ = false;
        prefix_ = false;
        if (angle_) {
            if (e.tok == Tok::Gt) {
                angle_ = false;
                angleClosed_ = true;
            } else if (e.tok != Tok::Minus && e.tok != Tok::Number) {
                angle_ = false;
            }
        } else if (e.tok == Tok::Lt && !wasOperandEnd) {
            angle_ = true;
        } else if ((e.tok == Tok::Minus || e.tok == Tok::Plus || e.tok == Tok::Not || e.tok == Tok::Tilde) &&
                   !wasOperandEnd) {
            prefix_ = true;
        }
        if (atStart) statementLevelNow_ = currentLevel_;
        previousToken_ = &e;

        if (parens_ > 0) {
            if (e.tok == Tok::LParen) ++parens_;
            if (e.tok == Tok::RParen && --parens_ == 0 && !frames_.empty() &&
                frames_.back().phase == Frame::Phase::Condition && frames_.back().of != Frame::Of::Block) {
                frames_.back().phase = Frame::Phase::Body;
                statementStart_ = true;
                breakAfter_ = true;
            }
            return;
        }
        switch (e.tok) {
        case Tok::LParen: ++parens_; break;
        case Tok::LBrace:
            frames_.push_back({Frame::Of::Block, Frame::Phase::Body, currentLevel_});
            statementStart_ = true;
            breakAfter_ = true;
            break;
        case Tok::RBrace:
            while (!frames_.empty() && frames_.back().of != Frame::Of::Block) frames_.pop_back();
            if (!frames_.empty()) frames_.pop_back();
            breakAfter_ = true;
            scriptEnded_ = frames_.empty();
            completeStatement(nextToken(i));
            break;
        case Tok::Semicolon:
            completeStatement(nextToken(i));
            breakAfter_ = true;
            break;
        case Tok::If:
        case Tok::While:
            if (!atStart) break;
            if (elseIf_) frames_.pop_back();
            frames_.push_back(
                {e.tok == Tok::If ? Frame::Of::If : Frame::Of::While, Frame::Phase::Condition, currentLevel_});
            break;
        case Tok::Else:
            if (!frames_.empty() && frames_.back().phase == Frame::Phase::AwaitElse) {
                frames_.back().phase = Frame::Phase::ElseBody;
                const Element* next = nextToken(i);
                statementStart_ = true;
                breakAfter_ = !(next && next->tok == Tok::If);
                elseIf_ = !breakAfter_;
                return;
            }
            break;
        default: break;
        }
        elseIf_ = false;
    }

    // The blanks and line ends before element i; for a token, this also
    // fixes the level it stands at (currentLevel_).
    std::string gapBefore(std::size_t i) {
        const Element& e = elements_[i];
        if (e.frozen) {
            // Laid out as written, but the lines after the region stand
            // where its first branch leaves them.
            if (e.kind == Kind::Token && (breakAfter_ || e.newlines > 0)) {
                currentLevel_ = levelOf(e);
                breakAfter_ = false;
            }
            scriptEnded_ = false;
            return std::string(e.gap);
        }
        const Element& p = *previous_;
        // Only a directive makes a `#` that starts a line.
        if (e.kind == Kind::Token && e.tok == Tok::Hash) return std::string(e.gap);

        bool lineBreak = p.kind == Kind::LineComment || p.kind == Kind::Directive || e.kind == Kind::Directive;
        if (e.kind == Kind::Token) {
            if (macroStatementEnds(i)) {
                completeStatement(&e);
                breakAfter_ = true;
            }
            lineBreak = lineBreak || breakAfter_ || e.tok == Tok::LBrace || e.tok == Tok::RBrace ||
                        (e.tok == Tok::Else && !frames_.empty() && frames_.back().phase == Frame::Phase::AwaitElse);
            // A comment the source wrote alone on its line keeps that line.
            lineBreak = lineBreak || (p.kind == Kind::BlockComment && e.newlines > 0 &&
                                      (p.newlines > 0 || &p == &elements_.front()));
        } else if (e.newlines > 0) {
            lineBreak = true;
        }

        if (!lineBreak) {
            if (e.kind != Kind::Token || p.kind != Kind::Token) return e.gap.empty() ? std::string() : std::string(" ");
            return space(p, e);
        }
        if (e.kind == Kind::Directive && e.newlines == 0) return std::string(e.gap);

        int newlines = std::clamp(e.newlines, 1, 2);
        if (p.kind == Kind::Token && p.tok == Tok::LBrace) newlines = 1;
        if (e.kind == Kind::Token && e.tok == Tok::RBrace) newlines = 1;
        if (scriptEnded_ && e.kind != Kind::Directive) newlines = 2;
        if (e.kind == Kind::Token && frames_.empty() && breakAfter_ && p.kind == Kind::Token &&
            p.tok == Tok::Semicolon && e.tok == Tok::Identifier) {
            const Element* next = nextToken(i);
            if (next && next->tok == Tok::LParen) newlines = 2; // a script after the declarations
        }
        scriptEnded_ = false;
        std::string gap(static_cast<std::size_t>(newlines), '\n');
        if (e.kind == Kind::Directive) return gap + std::string(e.gap.substr(e.gap.rfind('\n') + 1));

        const int level = levelOf(e);
        if (e.kind == Kind::Token) {
            currentLevel_ = level;
            breakAfter_ = false;
        }
        gap.append(static_cast<std::size_t>(level), '\t');
        return gap;
    }

    // The level of element e when it begins a line.
    int levelOf(const Element& e) const {
        const Tok kind = e.kind == Kind::Token ? e.tok : Tok::End;
        if (kind == Tok::RBrace) return blockLevel();
        if (kind == Tok::LBrace) return statementStart_ ? statementLevel(Tok::LBrace) : statementLevelNow_;
        if (breakAfter_ || statementStart_) return statementLevel(kind);
        return statementLevelNow_ + 1; // a statement's continuation
    }

    // The space between two tokens on one line.
    std::string space(const Element& p, const Element& e) {
        const bool original = !e.gap.empty();
        if (p.tok == Tok::Other || e.tok == Tok::Other || p.tok == Tok::Hash) return std::string(e.gap);
        // Bytes the lexer split without a blank stay together (`0x1F`).
        if (!original && isWordByte(p.text.back()) && isWordByte(e.text.front())) return {};
        bool wanted = true;
        switch (e.tok) {
        case Tok::Comma:
        case Tok::Semicolon:
        case Tok::RParen:
        case Tok::RBracket: wanted = false; break;
        case Tok::LParen:
            wanted =
                !(p.tok == Tok::Identifier || p.tok == Tok::RParen || p.tok == Tok::Rand || p.tok == Tok::PlaySound);
            break;
        default: break;
        }
        if (p.tok == Tok::LParen || p.tok == Tok::LBracket) wanted = false;
        // Inside an angle constant, and after a prefix operator.
        if (prefix_ || angle_) wanted = false;
        if (!wanted && original && !staysApart(p.text, e.text)) wanted = true;
        return wanted ? std::string(" ") : std::string();
    }

    const std::vector<Element>& elements_;
    std::vector<Frame> frames_;
    const Element* previous_ = nullptr;
    const Element* previousToken_ = nullptr;
    std::string_view tail_;
    int parens_ = 0;
    int currentLevel_ = 0;       // the level of the line the last token stands on
    int statementLevelNow_ = 0;  // the level the current statement began at
    bool statementStart_ = true; // the next token begins a statement
    bool breakAfter_ = false;    // the last token ends its line
    bool scriptEnded_ = false;   // the last token closed a script
    bool elseIf_ = false;        // the `if` of `else if` comes next
    bool angle_ = false, angleClosed_ = false, prefix_ = false;
};

// The source with LF line ends, and whether it had CR LF.
std::string withLf(std::string_view source, bool& crlf) {
    const std::size_t firstEnd = source.find('\n');
    crlf = firstEnd != std::string_view::npos && firstEnd > 0 && source[firstEnd - 1] == '\r';
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        if (!(source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')) out += source[i];
    return out;
}

std::string withCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Whether two splits hold the same tokens, comments and directives.
bool sameElements(const Elements& a, const Elements& b) {
    return std::equal(a.list.begin(), a.list.end(), b.list.begin(), b.list.end(),
                      [](const Element& x, const Element& y) { return x.kind == y.kind && x.text == y.text; });
}

// The text's lines, each with its line end.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

FormatResult layOut(std::string_view source, int firstLine, int endLine) {
    FormatResult result;
    result.text = std::string(source);
    bool crlf = false;
    const std::string text = withLf(source, crlf);
    Elements elements;
    ErrorCollector errors;
    if (!splitElements(text, elements, errors)) {
        result.errors = std::move(errors.errors);
        const std::vector<std::string_view> lines = linesOf(text);
        for (Diagnostic& error : result.errors) {
            const auto line = static_cast<std::size_t>(error.place.line - 1);
            if (line < lines.size())
                error.place.sourceLine = std::string(lines[line].substr(0, lines[line].find('\n')));
        }
        return result;
    }
    markConditionals(elements.list);
    std::string out = Layout(elements).run(firstLine, endLine);
    // The layout moves only blanks: a token it would change is a fault of
    // its own, and the source is better left as it is.
    Elements check;
    ErrorCollector checkErrors;
    if (!splitElements(out, check, checkErrors) || !sameElements(elements, check)) {
        result.errors.push_back({Severity::Error, DiagnosticPlace::source("", 1, 1),
                                 "the layout would change the tokens; the source is left as it is"});
        return result;
    }
    result.ok = true;
    result.text = crlf ? withCrLf(out) : std::move(out);
    return result;
}

} // namespace

FormatResult formatBos(std::string_view source) { return layOut(source, 0, std::numeric_limits<int>::max()); }

FormatEdit formatBosLines(std::string_view source, int firstLine, int endLine) {
    FormatResult formatted = layOut(source, firstLine, endLine);
    FormatEdit edit;
    edit.ok = formatted.ok;
    edit.errors = std::move(formatted.errors);
    const std::vector<std::string_view> before = linesOf(source), after = linesOf(formatted.text);
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    edit.firstLine = static_cast<int>(head);
    edit.endLine = static_cast<int>(before.size() - tail);
    for (std::size_t i = head; i < after.size() - tail; ++i) edit.text += after[i];
    return edit;
}

} // namespace quillmar
