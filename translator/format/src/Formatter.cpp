#include "quillmar/Format.h"

#include "Lexer.h"
#include "quillmar/Language.h"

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

// Small, as there is one for every few bytes of the source: places as
// offsets into it.
struct Element {
    std::uint32_t begin = 0, length = 0; // after the gap of blanks and line ends from the one before
    Tok tok = Tok::End;
    Kind kind = Kind::Token;
    std::uint8_t newlines = 0; // line ends in the gap, counted up to 2
    bool frozen : 1 = false;   // inside a conditional region: its gap stays
    bool skipped : 1 = false;  // in a later branch of one: the layout does not see it
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

struct Elements {
    std::string_view source;
    std::vector<Element> list;
    std::uint32_t tailBegin = 0; // the blanks after the last element

    std::string_view text(const Element& e) const { return source.substr(e.begin, e.length); }
    std::string_view gap(const Element& e) const {
        const std::uint32_t from = &e == list.data() ? 0 : (&e)[-1].begin + (&e)[-1].length;
        return source.substr(from, e.begin - from);
    }
    std::string_view tail() const { return source.substr(tailBegin); }
};

// Splits `text` (LF line ends) into elements, handing each to `take`.
// Returns false after a lexer error, which `errors` holds.
template <typename Take>
bool splitElements(std::string_view text, ErrorCollector& errors, std::uint32_t& tailBegin, const Take& take) {
    bos::Lexer lexer(text, 0, errors);
    const char* const begin = text.data();
    const char* at = begin;
    const char* gapStart = at;
    int gapNewlines = 0;
    const auto push = [&](Kind kind, Tok tok, const char* from, const char* to) {
        Element e;
        e.kind = kind;
        e.tok = tok;
        e.begin = static_cast<std::uint32_t>(from - begin);
        e.length = static_cast<std::uint32_t>(to - from);
        e.newlines = static_cast<std::uint8_t>(std::min(gapNewlines, 2));
        take(e);
        gapStart = to;
        gapNewlines = 0;
    };
    // The comments and blanks before `to`.
    const auto scanGap = [&](const char* to) {
        while (at < to) {
            if (at[0] == '\n') {
                ++gapNewlines;
                ++at;
            } else if (at[0] == '\\' && at + 1 < to && at[1] == '\n') {
                // A backslash joins the lines: to the lexer, a blank.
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
            tailBegin = static_cast<std::uint32_t>(gapStart - begin);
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
void markConditionals(Elements& all) {
    std::vector<Element>& elements = all.list;
    const auto code = [&](std::size_t i) {
        return elements[i].kind != Kind::LineComment && elements[i].kind != Kind::BlockComment;
    };
    std::optional<std::size_t> guardEnd;
    std::size_t first = 0;
    while (first < elements.size() && !code(first)) ++first;
    if (first + 1 < elements.size() && elements[first].kind == Kind::Directive &&
        directiveName(all.text(elements[first])) == "ifndef" && elements[first + 1].kind == Kind::Directive &&
        directiveName(all.text(elements[first + 1])) == "define" &&
        directiveArgument(all.text(elements[first])) == directiveArgument(all.text(elements[first + 1]))) {
        std::size_t last = elements.size();
        while (last > 0 && !code(last - 1)) --last;
        int depth = 0;
        for (std::size_t i = first; i < elements.size(); ++i) {
            if (elements[i].kind != Kind::Directive) continue;
            const std::string_view name = directiveName(all.text(elements[i]));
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
        const std::string_view name = e.kind == Kind::Directive ? directiveName(all.text(e)) : std::string_view{};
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

bool isOperandEnd(Tok kind) {
    switch (kind) {
    case Tok::Identifier:
    case Tok::Number:
    case Tok::String:
    case Tok::True:
    case Tok::False:
    case Tok::RParen:
    case Tok::RBracket: return true;
    default: return false;
    }
}

// Words that begin a statement, for a statement written by a macro without
// a `;` after it.
bool startsStatement(Tok kind) {
    if (kind == Tok::Identifier) return true;
    if (kind < Tok::FirstKeyword || kind > Tok::LastKeyword) return false;
    const auto word = static_cast<std::size_t>(kind) - static_cast<std::size_t>(Tok::FirstKeyword);
    return language::ReservedWords[word].kind == language::WordKind::Statement;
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
    explicit Layout(const Elements& elements) : all_(elements), elements_(elements.list) {}

    // The whole text; a gap of an element starting outside `lines` stays.
    std::string run(int firstLine, int endLine) {
        std::string out;
        out.reserve(all_.source.size() + all_.source.size() / 8);
        // Lines are counted only for a part of the source.
        const bool ranged = firstLine > 0 || endLine < std::numeric_limits<int>::max();
        int line = 0; // where the element starts in the source, from 0
        int lastLine = 0;
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            const Element& e = elements_[i];
            const std::string_view original = all_.gap(e);
            if (ranged) line += static_cast<int>(std::count(original.begin(), original.end(), '\n'));
            lastLine = line;
            std::string gap = i > 0 ? gapBefore(i) : leadingGap(e);
            if (!e.skipped && e.kind == Kind::Token) place(i);
            if (line >= firstLine && line < endLine)
                out += gap;
            else
                out += original;
            const std::string_view text = all_.text(e);
            out += text;
            if (ranged) line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            if (!e.skipped) previous_ = &e;
        }
        // One line end after the last line, and no blank lines; but a
        // backslash at the end stays without one, which would join it to
        // nothing.
        if (!elements_.empty()) {
            const bool kept = elements_.back().kind == Kind::Token && elements_.back().tok == Tok::Other;
            out += !kept && lastLine >= firstLine && lastLine < endLine ? std::string_view("\n") : all_.tail();
        }
        return out;
    }

private:
    struct Frame {
        enum class Of : std::uint8_t { Block, If, While } of;
        enum class Phase : std::uint8_t { Condition, Body, AwaitElse, ElseBody } phase;
        int level;
    };

    // A directive keeps the blanks that stand before it on its line.
    std::string indentOf(const Element& e) const {
        const std::string_view gap = all_.gap(e);
        return std::string(gap.substr(gap.rfind('\n') + 1));
    }

    std::string leadingGap(const Element& e) const { return e.kind == Kind::Directive ? indentOf(e) : std::string(); }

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
        if (statementStart_ || parens_ != 0 || !previousToken_ || e.newlines == 0 || !startsStatement(e.tok))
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
        wrapAfter_ = false;
        const bool wasOperandEnd = previousToken_ && (isOperandEnd(previousToken_->tok) || angleClosed_);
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
        } else if ((e.tok == Tok::Minus || e.tok == Tok::Plus || e.tok == Tok::Not || e.tok == Tok::NotWord ||
                    e.tok == Tok::Tilde) &&
                   !wasOperandEnd) {
            prefix_ = true;
        }
        if (atStart) {
            statementLevelNow_ = currentLevel_;
            declaredNames_ = frames_.empty() && (e.tok == Tok::Piece || e.tok == Tok::StaticVar) ? 1 : 0;
        }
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
            declaredNames_ = 0;
            break;
        case Tok::Comma:
            // Eight names to a line of a declaration, as the decompiler
            // writes them.
            if (declaredNames_ > 0 && declaredNames_++ % NamesPerLine == 0) wrapAfter_ = true;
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
        const Element& p = *previous_;
        // A region is laid out as written, but the lines after it stand
        // where its first branch leaves them. Only a directive makes a `#`
        // that starts a line, and a byte that starts no token (`\`) may
        // join lines: the blanks around them stay too.
        const bool other = e.kind == Kind::Token && (e.tok == Tok::Other || e.tok == Tok::Hash);
        if (e.frozen || other || (p.kind == Kind::Token && p.tok == Tok::Other)) {
            if (e.kind == Kind::Token && (breakAfter_ || e.newlines > 0)) {
                currentLevel_ = levelOf(e);
                breakAfter_ = false;
            }
            scriptEnded_ = false;
            return std::string(all_.gap(e));
        }

        bool lineBreak = p.kind == Kind::LineComment || p.kind == Kind::Directive || e.kind == Kind::Directive;
        if (e.kind == Kind::Token) {
            if (macroStatementEnds(i)) {
                completeStatement(&e);
                breakAfter_ = true;
            }
            lineBreak = lineBreak || breakAfter_ || wrapAfter_ || e.tok == Tok::LBrace || e.tok == Tok::RBrace ||
                        (e.tok == Tok::Else && !frames_.empty() && frames_.back().phase == Frame::Phase::AwaitElse);
            // A comment the source wrote alone on its line keeps that line.
            lineBreak = lineBreak || (p.kind == Kind::BlockComment && e.newlines > 0 &&
                                      (p.newlines > 0 || &p == &elements_.front()));
        } else if (e.newlines > 0) {
            lineBreak = true;
        }

        if (!lineBreak) {
            if (e.kind != Kind::Token || p.kind != Kind::Token)
                return all_.gap(e).empty() ? std::string() : std::string(" ");
            return space(p, e);
        }
        if (e.kind == Kind::Directive && e.newlines == 0) return std::string(all_.gap(e));

        int newlines = std::clamp<int>(e.newlines, 1, 2);
        if (p.kind == Kind::Token && p.tok == Tok::LBrace) newlines = 1;
        if (e.kind == Kind::Token && (e.tok == Tok::LBrace || e.tok == Tok::RBrace)) newlines = 1;
        if (scriptEnded_ && e.kind != Kind::Directive) newlines = 2;
        if (e.kind == Kind::Token && frames_.empty() && breakAfter_ && p.kind == Kind::Token &&
            p.tok == Tok::Semicolon && e.tok == Tok::Identifier) {
            const Element* next = nextToken(i);
            if (next && next->tok == Tok::LParen) newlines = 2; // a script after the declarations
        }
        scriptEnded_ = false;
        std::string gap(static_cast<std::size_t>(newlines), '\n');
        if (e.kind == Kind::Directive) return gap + indentOf(e);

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
        const bool original = !all_.gap(e).empty();
        if (p.tok == Tok::Hash) return std::string(all_.gap(e));
        // Bytes the lexer split without a blank stay together (`0x1F`).
        const std::string_view before = all_.text(p), after = all_.text(e);
        if (!original && isWordByte(before.back()) && isWordByte(after.front())) return {};
        bool wanted = true;
        switch (e.tok) {
        case Tok::Comma:
        case Tok::Semicolon:
        case Tok::RParen:
        case Tok::RBracket: wanted = false; break;
        case Tok::LParen:
            // Calls, `get NAME(…)`, `get 12(…)`, `rand(`, `play-sound(`.
            wanted = !(p.tok == Tok::Identifier || p.tok == Tok::Number || p.tok == Tok::RParen || p.tok == Tok::Rand ||
                       p.tok == Tok::PlaySound);
            break;
        default: break;
        }
        if (p.tok == Tok::LParen || p.tok == Tok::LBracket) wanted = false;
        // Inside an angle constant, and after a prefix operator.
        if (prefix_ || angle_) wanted = false;
        if (!wanted && original && !staysApart(before, after)) wanted = true;
        return wanted ? std::string(" ") : std::string();
    }

    const Elements& all_;
    const std::vector<Element>& elements_;
    std::vector<Frame> frames_;
    const Element* previous_ = nullptr;
    const Element* previousToken_ = nullptr;
    int parens_ = 0;
    int currentLevel_ = 0;       // the level of the line the last token stands on
    int statementLevelNow_ = 0;  // the level the current statement began at
    bool statementStart_ = true; // the next token begins a statement
    bool breakAfter_ = false;    // the last token ends its line
    bool scriptEnded_ = false;   // the last token closed a script
    bool elseIf_ = false;        // the `if` of `else if` comes next
    bool wrapAfter_ = false;     // a declaration's line is full
    static constexpr int NamesPerLine = 8;
    int declaredNames_ = 0; // names so far of a piece or static-var line, from 1
    bool angle_ = false, angleClosed_ = false, prefix_ = false;
};

// The line end of the source's first line (LF when it has none): the one
// the formatted text is written with.
std::string_view lineEndOf(std::string_view source) {
    const std::size_t end = source.find_first_of("\r\n");
    if (end == std::string_view::npos || source[end] == '\n') return "\n";
    return end + 1 < source.size() && source[end + 1] == '\n' ? "\r\n" : "\r";
}

// The source with every line end (CR LF, LF or a lone CR, all one to the
// lexer) as LF; empty when it has no CR, so that the source itself can be
// read.
std::string withLfOnly(std::string_view source) {
    std::string out;
    if (source.find('\r') == std::string_view::npos) return out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '\r')
            out += source[i];
        else if (i + 1 == source.size() || source[i + 1] != '\n')
            out += '\n';
    }
    return out;
}

std::string withLineEnds(std::string_view text, std::string_view lineEnd) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            out += lineEnd;
        else
            out += c;
    }
    return out;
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

// Whether `out` holds the very elements of `elements`, in order; read as
// the lexer reads it, without keeping its elements.
bool sameElements(const Elements& elements, std::string_view out) {
    ErrorCollector errors;
    std::uint32_t tail = 0;
    std::size_t next = 0;
    bool same = true;
    const bool read = splitElements(out, errors, tail, [&](const Element& e) {
        same = same && next < elements.list.size() && e.kind == elements.list[next].kind &&
               out.substr(e.begin, e.length) == elements.text(elements.list[next]);
        ++next;
    });
    return read && same && next == elements.list.size();
}

FormatResult layOut(std::string_view source, int firstLine, int endLine) {
    FormatResult result;
    const std::string_view lineEnd = lineEndOf(source);
    const std::string lf = withLfOnly(source);
    Elements elements;
    elements.source = lf.empty() ? source : std::string_view(lf);
    ErrorCollector errors;
    if (source.size() > std::numeric_limits<std::uint32_t>::max()) {
        errors.report(Severity::Error, {0, 1, 1}, "the source is too large to lay out (4 GiB or more)");
    } else {
        // Real sources hold an element for every two to four bytes; room
        // that is never written takes no memory.
        elements.list.reserve(elements.source.size() / 2);
        splitElements(elements.source, errors, elements.tailBegin,
                      [&](const Element& e) { elements.list.push_back(e); });
    }
    if (!errors.errors.empty()) {
        result.text = std::string(source);
        result.errors = std::move(errors.errors);
        const std::vector<std::string_view> lines = linesOf(elements.source);
        for (Diagnostic& error : result.errors) {
            const auto line = static_cast<std::size_t>(error.place.line - 1);
            if (line < lines.size())
                error.place.sourceLine = std::string(lines[line].substr(0, lines[line].find('\n')));
        }
        return result;
    }
    markConditionals(elements);
    std::string out = Layout(elements).run(firstLine, endLine);
    // The layout moves only blanks: a token it would change is a fault of
    // its own, and the source is better left as it is.
    if (!sameElements(elements, out)) {
        result.text = std::string(source);
        result.errors.push_back({Severity::Error, DiagnosticPlace::source("", 1, 1),
                                 "the layout would change the tokens; the source is left as it is"});
        return result;
    }
    result.ok = true;
    result.text = lineEnd == "\n" ? std::move(out) : withLineEnds(out, lineEnd);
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
