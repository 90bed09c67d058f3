/*
 * Turns source text, with its includes, macros and conditionals, into a single stream of tokens.
 * start() turns command-line definitions into macros and opens the main file, after which
 * nextOfAll() hands out tokens. Text with no macro and no '#' comes straight from the lexer in
 * blocks. Otherwise expandedNext() draws from raw(), which empties the stack of expansion frames
 * before it reads the innermost open file, where directives are carried out on the way. Texts,
 * sources and macros are kept once added, because tokens and positions refer to them by pointer or
 * index. A new file goes through addFile(), then into sources_, then to reportEncodingProblems(),
 * in that order.
 */
#include "Preprocessor.h"

#include "quillmar/AsciiCase.h"

#include "Constants.h"
#include "IncludeFile.h"
#include "Utf8Source.h"

#include "quillmar/Codepage.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace quillmar::bos {
namespace {

// Counts the open files, the main one included, so at most 199 includes can be open below it.
constexpr std::size_t MaxIncludeDepth = 200;
// Counts frames, and an argument or #if line being expanded takes a frame just as a macro does.
constexpr std::size_t MaxExpansionDepth = 1000;

// Folds any number onto 64 bits, so different values may share one: lengths 1 and 65 both give bit
// 1. The masks built from it can therefore rule a name out but not confirm it; a false match costs
// a lookup.
std::uint64_t bitOf(std::size_t n) { return 1ull << (n & 63); }
std::uint64_t letterBit(char c) { return bitOf(static_cast<unsigned char>(asciiLower(c))); }

// The integer expression of #if and #elif, as C evaluates it: in 64 bits
// that wrap, the dead operand of && || and ?: parsed but not evaluated (no
// division by zero there), and names that are no macro counted as 0.
class ConditionParser {
public:
    // Keeps a reference to the tokens, which must outlive the parser. `at` is where errors go when
    // the tokens have run out and there is none to point at.
    ConditionParser(const std::vector<Token>& tokens, SourcePoint at, Reporter& reporter)
        : tokens_(tokens), at_(at), reporter_(reporter) {}

    // Tokens left over after a complete expression are an error, as in `1 2`. After any failure
    // the computed value means nothing, hence nullopt.
    std::optional<std::int64_t> run() {
        const std::int64_t v = conditional();
        if (!failed_ && pos_ < tokens_.size())
            fail(tokens_[pos_].at, "unexpected " + inQuotes(tokens_[pos_].view()) + " in #if");
        if (failed_) return std::nullopt;
        return v;
    }

private:
    // Reports the first error and stays quiet after it, since the parse unwinds with made-up
    // values that would raise further errors of no use.
    void fail(SourcePoint at, std::string message) {
        if (!failed_) reporter_.report(Severity::Error, at, std::move(message));
        failed_ = true;
    }
    // Bounds the recursion, and with it the native stack. conditional() and unary() both count, so
    // a parenthesis costs two levels: 249 nested ones pass and the 250th is refused.
    bool nestTooDeep() {
        if (depth_ < 500) return false;
        fail(at_, "#if expression nested too deeply");
        return true;
    }
    // For '?' and ':', which are told apart by their text under the shared kind Other.
    bool atOther(char c) const {
        return pos_ < tokens_.size() && tokens_[pos_].kind == Tok::Other &&
               tokens_[pos_].view() == std::string_view(&c, 1);
    }
    // Parses with `live` deciding whether the part counts.
    template <typename Parse>
    std::int64_t evaluatedIf(bool live, Parse parse) {
        // A count, not a flag, because dead parts nest. In `0 && (1 && 1/0)` the outer && raises
        // it to 1, the inner one adds nothing, and the division still sees 1 and stays quiet.
        dead_ += live ? 0 : 1;
        const std::int64_t v = parse();
        dead_ -= live ? 0 : 1;
        return v;
    }

    // C ? A : B, the loosest, grouping from the right.
    std::int64_t conditional() {
        if (nestTooDeep()) return 0;
        ++depth_;
        const std::int64_t c = binary(1);
        std::int64_t v = c;
        if (!failed_ && atOther('?')) {
            ++pos_;
            // Both branches are parsed whichever one counts, because pos_ has to move past them.
            // The condition only decides which of them is dead.
            const std::int64_t a = evaluatedIf(c != 0, [&] { return conditional(); });
            if (!failed_ && !atOther(':')) fail(pos_ < tokens_.size() ? tokens_[pos_].at : at_, "expected ':' in #if");
            // Steps on even after a failure and may pass the end, so every read of tokens_ in this
            // class has to test pos_ against the size first.
            ++pos_;
            const std::int64_t b = evaluatedIf(c == 0, [&] { return conditional(); });
            v = c != 0 ? a : b;
        }
        --depth_;
        return v;
    }

    // Precedence climbing: takes operators of at least minPrec and parses each right operand one
    // level tighter, which groups from the left. In `10 - 4 - 3` the first right operand stops at
    // 4, left becomes 6, and the loop then takes 3 away.
    std::int64_t binary(int minPrec) {
        std::int64_t left = unary();
        while (!failed_ && pos_ < tokens_.size()) {
            const Token& op = tokens_[pos_];
            const int prec = binaryPrecedence(op.kind);
            if (prec == 0 || prec < minPrec) break;
            ++pos_;
            if (op.kind == Tok::AndAnd || op.kind == Tok::OrOr) {
                // The left side settles the result when it is 0 before && or nonzero before ||.
                // The result is made 0 or 1 either way, so `2 && 3` is 1.
                const bool decided = (left != 0) == (op.kind == Tok::OrOr);
                const std::int64_t right = evaluatedIf(!decided, [&] { return binary(prec + 1); });
                left = decided ? left != 0 : right != 0;
                continue;
            }
            const std::int64_t right = binary(prec + 1);
            // Arithmetic goes through unsigned values, where overflow wraps; in signed ones it
            // would be undefined. Comparison and division use the signed values, so `-1 < 0`
            // holds.
            const auto l = static_cast<std::uint64_t>(left), r = static_cast<std::uint64_t>(right);
            switch (op.kind) {
            case Tok::Or: left = static_cast<std::int64_t>(l | r); break;
            case Tok::Xor: left = static_cast<std::int64_t>(l ^ r); break;
            case Tok::And: left = static_cast<std::int64_t>(l & r); break;
            case Tok::Eq: left = left == right; break;
            case Tok::Ne: left = left != right; break;
            case Tok::Lt: left = left < right; break;
            case Tok::Le: left = left <= right; break;
            case Tok::Gt: left = left > right; break;
            case Tok::Ge: left = left >= right; break;
            case Tok::Plus: left = static_cast<std::int64_t>(l + r); break;
            case Tok::Minus: left = static_cast<std::int64_t>(l - r); break;
            case Tok::Star: left = static_cast<std::int64_t>(l * r); break;
            // Any operator with a precedence but no case above lands here, and whatever is not '/'
            // is computed as '%'. A new operator needs its own case.
            default: // / and %
                // A zero divisor is an error only in a live part; a dead one gets 0 and parsing
                // goes on. -1 is handled apart because the lowest 64-bit value divided by -1
                // overflows, which is undefined for signed numbers, while 0 - l wraps.
                if (right == 0) {
                    if (dead_ == 0) fail(op.at, "division by zero in #if");
                    left = 0;
                } else if (right == -1)
                    left = op.kind == Tok::Slash ? static_cast<std::int64_t>(0 - l) : 0;
                else
                    left = op.kind == Tok::Slash ? left / right : left % right;
                break;
            }
        }
        return left;
    }

    // Counts depth around unaryInner(), whose many returns would otherwise each have to undo it.
    // Without the count a long run of `- - -` would recurse unchecked.
    std::int64_t unary() {
        if (nestTooDeep()) return 0;
        ++depth_;
        const std::int64_t v = unaryInner();
        --depth_;
        return v;
    }

    std::int64_t unaryInner() {
        if (pos_ >= tokens_.size()) {
            fail(at_, "expected a value in #if");
            return 0;
        }
        const Token& t = tokens_[pos_++];
        switch (t.kind) {
        case Tok::Not: return !unary();
        case Tok::Tilde: return static_cast<std::int64_t>(~static_cast<std::uint64_t>(unary()));
        // Negates as unsigned, so that the lowest 64-bit value wraps to itself.
        case Tok::Minus: return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(unary()));
        case Tok::Plus: return unary();
        case Tok::LParen: {
            // Parentheses start again at the loosest level, so `(1 ? 2 : 3) + 1` is 3.
            const std::int64_t v = conditional();
            if (!failed_ && (pos_ >= tokens_.size() || tokens_[pos_].kind != Tok::RParen))
                fail(pos_ < tokens_.size() ? tokens_[pos_].at : at_, "expected ')' in #if");
            ++pos_;
            return v;
        }
        case Tok::Number: return number(t);
        default:
            if (isWord(t.kind)) return 0; // a name that is no macro counts as 0
            fail(t.at, "unexpected " + inQuotes(t.view()) + " in #if");
            return 0;
        }
    }

    // A number as C writes it: decimal, 0 octal or 0x hexadecimal, with the
    // suffixes u and l. The lexer reads `10u` as a number and a name right
    // after it; together they are the one number.
    std::int64_t number(const Token& t) {
        std::string_view text = t.view();
        // Only a word that touches the number in memory is its suffix. In `10 u` the word stays a
        // token of its own and is reported as left over.
        if (pos_ < tokens_.size() && isWord(tokens_[pos_].kind) && tokens_[pos_].text == t.text + t.length)
            text = {t.text, t.length + tokens_[pos_++].length};
        // Cuts the suffix letters off the end: `10ul` leaves `10`. How many were cut is checked
        // below.
        const std::string_view digits = text.substr(0, text.find_last_not_of("uUlL") + 1);
        if (digits.find('.') != std::string_view::npos) {
            fail(t.at, "a fraction in #if");
            return 0;
        }
        std::optional<std::uint64_t> value;
        if (isHex(digits))
            value = hexValue(digits, 16);
        else {
            // A lone 0 is decimal, while a leading 0 with more digits means octal. `010` is 8, and
            // `08` is refused because 8 is no octal digit.
            const unsigned base = digits.size() > 1 && digits[0] == '0' ? 8 : 10;
            value = 0;
            for (const char c : digits) {
                const auto digit = static_cast<unsigned>(c - '0');
                if (c < '0' || digit >= base) {
                    value.reset();
                    break;
                }
                // Tests before multiplying, as the product itself could wrap. With
                // 1844674407370955161 read so far in base 10, a next digit of 5 just fits 64 bits
                // and a 6 does not.
                if (*value > (UINT64_MAX - digit) / base) {
                    fail(t.at, "number " + inQuotes(text) + " is too large for #if");
                    return 0;
                }
                *value = *value * base + digit;
            }
        }
        // No value means a character that is no digit of the base, or hexadecimal digits that
        // hexValue() refused. Up to three suffix letters pass, as in `10ull`.
        if (!value || text.size() - digits.size() > 3) {
            fail(t.at, "invalid number " + inQuotes(text) + " in #if");
            return 0;
        }
        // Values above the signed range wrap to negative ones: 18446744073709551615 becomes -1.
        return static_cast<std::int64_t>(*value);
    }

    const std::vector<Token>& tokens_;
    SourcePoint at_;
    Reporter& reporter_;
    std::size_t pos_ = 0;
    // depth_ counts the calls of conditional() and unary() under way; dead_ counts the enclosing
    // operands that are parsed but do not count.
    int depth_ = 0, dead_ = 0;
    // Once set it stays set, and the parsing loops stop on it.
    bool failed_ = false;
};

// The text of a directive's line from its first token to its last, as
// written (the quotes of a string included).
std::string_view lineText(const std::vector<Token>& line, std::string_view file) {
    if (line.empty()) return {};
    // A string token's text leaves out its quotes, so the opening one is taken back in here. The
    // tokens must all lie in `file`, in order, for the two pointers to span one stretch.
    const char* from = line.front().text - (line.front().kind == Tok::String ? 1 : 0);
    const char* to = line.back().text + line.back().length;
    // The closing quote is looked for, not assumed, since the string may end without one or at the
    // very end of the file.
    if (line.back().kind == Tok::String && to < file.data() + file.size() && *to == '"') ++to;
    return {from, static_cast<std::size_t>(to - from)};
}

} // namespace

// Counts lines from 1 and gives an empty text for a line that does not exist. The table of line
// starts is built on the first call and kept, so `text` must not change afterwards. For "a\r\nb"
// it is 0 and 3, since the CR before an LF does not count by itself.
std::string_view SourceFile::lineText(std::int32_t line) const {
    // Lines end as the lexer ends them: LF, CR LF or a lone CR.
    if (lineStarts_.empty()) {
        lineStarts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
                lineStarts_.push_back(static_cast<std::uint32_t>(i + 1));
    }
    if (line < 1 || static_cast<std::size_t>(line) > lineStarts_.size()) return {};
    const std::size_t from = lineStarts_[static_cast<std::size_t>(line - 1)];
    // A line reaches to the start of the next one or, for the last, to the end of the text; the
    // line-end characters are then trimmed off.
    std::size_t to =
        static_cast<std::size_t>(line) < lineStarts_.size() ? lineStarts_[static_cast<std::size_t>(line)] : text.size();
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
    return text.substr(from, to - from);
}

namespace {
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
} // namespace

void Preprocessor::reportEncodingProblems() {
    // The problems are put down to the newest source, so this has to run right after the push into
    // sources_, before another file is added.
    const auto file = static_cast<std::uint32_t>(sources_.size() - 1);
    std::vector<EncodingProblem> problems;
    // Emptied before reporting, so that the list is clear even if error() leaves by an exception.
    problems.swap(encodingProblems_);
    for (EncodingProblem& p : problems) error({file, p.line, p.column}, std::move(p.message));
}

// Keeps pointers to both arguments, which must outlive the preprocessor.
Preprocessor::Preprocessor(const CompileOptions& options, Reporter& reporter)
    : options_(&options), reporter_(&reporter) {}

// Returns a view into buffers_, on which tokens and sources rely from then on. The stored strings
// must therefore neither change nor move as more are added.
std::string_view Preprocessor::addFile(std::string text) {
    // A byte-order mark says UTF-8, whatever the options say; it is no part
    // of the text.
    if (options_->utf8 || text.starts_with(Utf8Mark)) {
        if (text.starts_with(Utf8Mark)) text.erase(0, Utf8Mark.size());
        // Reported once the file stands among the sources, which an error
        // (or the stop after too many) must be able to name.
        text = cp1252Source(text, [&](std::int32_t line, std::int32_t column, std::string message) {
            encodingProblems_.push_back({line, column, std::move(message)});
        });
    }
    buffers_.push_back(std::move(text));
    return buffers_.back();
}

void Preprocessor::start(std::string_view source, const std::string& fileName) {
    // Each definition becomes a small source of its own, so that errors in it have a place to
    // point to. Its text is what would follow #define: DEBUG with no value reads `DEBUG 1`, and a
    // name `F(x)` with the text `x+1` makes a function-like macro. Reading stops at the first end
    // of line.
    for (const auto& [name, text] : options_->defines) {
        SourceFile definition;
        definition.name = "<command line>";
        definition.text = addFile(name + " " + (text.empty() ? std::string("1") : text));
        sources_.push_back(std::move(definition));
        reportEncodingProblems();
        Lexer lexer(sources_.back().text, static_cast<std::uint32_t>(sources_.size() - 1), *reporter_);
        std::vector<Token> line;
        for (Token t = lexer.next(true); t.kind != Tok::EndOfLine; t = lexer.next(true)) line.push_back(t);
        define(line, {static_cast<std::uint32_t>(sources_.size() - 1), 1, 1});
    }
    SourceFile main;
    main.name = fileName;
    // Text that needs no decoding is not copied, so the caller's source has to stay alive as long
    // as tokens or diagnostics refer to it.
    main.text = options_->utf8 || source.starts_with(Utf8Mark) ? addFile(std::string(source)) : source;
    sources_.push_back(std::move(main));
    reportEncodingProblems();
    const auto index = static_cast<std::uint32_t>(sources_.size() - 1);
    files_.push_back(FileState{Lexer(sources_.back().text, index, *reporter_), index, {}});
    // Without macros and without a '#' nothing can define one later, so expansion can be left out
    // altogether. Even a '#' inside a string or comment turns this off. The pointer leads into
    // files_, which does not grow on this path because there is no #include.
    plain_ = macros_.size() == 0 && sources_.back().text.find('#') == std::string_view::npos ? &files_.back().lexer
                                                                                             : nullptr;
    if (plain_) plain_->fill(ahead_.data(), ahead_.size());
}

// Looks through every macro ever stored, those since undefined or redefined included, so it can
// say true for braces no longer in force.
bool Preprocessor::macrosHoldBraces() const {
    for (const auto& macro : macroStore_)
        for (const Token& t : macro->body)
            if (t.kind == Tok::LBrace || t.kind == Tok::RBrace) return true;
    return false;
}

void Preprocessor::adoptMacros(const Preprocessor& from) {
    // Only the macros in force, each a copy of its own: an expansion marks
    // the macro it expands.
    for (const auto& macro : from.macroStore_) {
        // The store still holds macros that were undefined or redefined; only the one the table
        // points to now is in force.
        Macro* const* inForce = from.macros_.find(macro->name);
        if (!inForce || *inForce != macro.get()) continue;
        macroStore_.push_back(std::make_unique<Macro>(*macro));
        // The original may be in the middle of an expansion, and a copy marked active would refuse
        // to expand here.
        macroStore_.back()->active = false;
        macros_.assign(macro->name, macroStore_.back().get());
    }
    // The copied bodies keep their indexes into this table, so it is taken over whole, and the
    // masks replace those held here. Adoption thus has to come before any definition of this
    // preprocessor's own. The entries point to the macros of `from`, which must live as long as
    // origin() may be asked.
    bodyTokens_ = from.bodyTokens_; // for origin(), which only a diagnostic asks
    macroFirsts_ = from.macroFirsts_;
    macroLasts_ = from.macroLasts_;
    macroLengths_ = from.macroLengths_;
}

// Starts reading afresh at `text`, which stands for a part of the main file, while the macros
// stay. Any frames, pending token and open includes of the earlier reading are dropped.
void Preprocessor::readStretch(std::string_view text) {
    const std::uint32_t file = mainFile();
    files_.clear();
    files_.push_back(FileState{Lexer(text, file, *reporter_), file, {}});
    plain_ = macros_.size() == 0 ? &files_.back().lexer : nullptr;
    seq_ = seq(); // those read ahead and not taken are no more
    aheadNext_ = aheadEnd_ = nullptr;
    if (plain_) plain_->fill(ahead_.data(), ahead_.size());
    depth_ = 0;
    hasPending_ = false;
    // Each stretch gets the full allowance of macro tokens.
    spent_ = 0;
    calls_ = callDepth_ = 0;
    call_ = Token{};
}

// The token returned lives in a buffer that later calls overwrite. On the plain path a whole block
// is read: the first token is returned, the others wait between aheadNext_ and aheadEnd_, and seq_
// has already moved past them all.
Token* Preprocessor::nextOfAll() {
    if (!plain_) {
        expandedNext(token_);
        token_.seq = seq_++;
        return &token_;
    }
    const std::size_t count = plain_->read(ahead_.data(), ahead_.size(), seq_);
    seq_ += static_cast<std::uint32_t>(count);
    aheadNext_ = ahead_.data() + 1;
    aheadEnd_ = ahead_.data() + count;
    return ahead_.data();
}

// `macro` is the index that define() put into at.macro of a body token. The result is that token's
// text, the macro's name and the place of its definition.
MacroOrigin Preprocessor::origin(std::uint32_t macro) const {
    const auto& [definition, index] = bodyTokens_[macro];
    return {definition->body[index].view(), definition->name, definition->defined};
}

// expand() returning true means that the name is used up, replaced or dropped after an error, so
// the loop goes on to the next token. On false the token itself is the result.
void Preprocessor::expandedNext(Token& t) {
    for (;;) {
        // Most tokens come straight from the file, with no macro's text under
        // way.
        if (!hasPending_ && depth_ == 0)
            fileToken(t);
        else
            raw(t);
        // Most words are passed over by the masks of the macro names'
        // lengths and first and last letters, without a lookup.
        if (isWord(t.kind) && !t.noExpand && (macroLengths_ & bitOf(t.length)) &&
            (macroFirsts_ & letterBit(t.text[0])) && (macroLasts_ & letterBit(t.text[t.length - 1])) && expand(t))
            continue;
        return;
    }
}

Preprocessor::Macro* Preprocessor::findMacro(std::string_view name) {
    Macro* const* macro = macros_.find(name);
    return macro ? *macro : nullptr;
}

// The next token before expansion: first the one put back, then the innermost frame, then the
// file. A frame ends only when a token is wanted after its last, so a macro stays active until
// then.
void Preprocessor::raw(Token& t) {
    if (hasPending_) {
        hasPending_ = false;
        t = pending_;
        return;
    }
    while (depth_ > 0) {
        Frame& f = frames_[depth_ - 1];
        if (f.pos < f.tokens.size()) {
            t = f.tokens[f.pos++];
            return;
        }
        // With its text used up, the macro may be expanded again.
        if (f.macro) f.macro->active = false;
        --depth_;
        // The end of a list from expandList() is an End token with param -2, which sets it apart
        // from the end of a file and keeps an argument from reading on into the text around it.
        if (f.barrier) {
            t = Token{};
            t.param = -2;
            return;
        }
    }
    fileToken(t);
}

// The next token of the files themselves: most are returned as the lexer
// gives them, and only a '#', the end of a file or a skipped group goes the
// longer way.
inline void Preprocessor::fileToken(Token& t) {
    files_.back().lexer.next(t);
    if (t.kind == Tok::Hash || t.kind == Tok::End || skipping()) afterFileToken(t);
}

// From `t`, just read from a file: directives carried out, skipped groups
// left out, the end of an included file leading back to the one that
// included it.
void Preprocessor::afterFileToken(Token& t) {
    for (;;) {
        // Only a '#' that starts a line is a directive; others pass as ordinary tokens. Directives
        // are handled in skipped groups too, or their #else and #endif would be missed.
        if (t.kind == Tok::Hash && t.startsLine)
            directive(t);
        else if (t.kind == Tok::End) {
            if (!leaveFile()) return;
        } else if (!skipping())
            return;
        // The file is looked up anew each time, because an #include may have opened one and the
        // end of a file closed one.
        files_.back().lexer.next(t);
    }
}

// At the end of a file: its open conditionals reported, and back to the file
// that included it (true) or at the end of the main one (false).
bool Preprocessor::leaveFile() {
    FileState& state = files_.back();
    // Conditionals belong to their file, so an included file can neither close nor leave open an
    // #if of the file that includes it.
    for (const Conditional& c : state.conditions) error(c.at, "unterminated #if: no #endif before the end of the file");
    if (files_.size() > 1) {
        files_.pop_back();
        return true;
    }
    // The end of the main file may be read again, and the same conditionals must not be reported
    // twice.
    state.conditions.clear();
    return false;
}

// The innermost conditional is enough, since directive() keeps every group inside a skipped one
// inactive.
bool Preprocessor::skipping() const {
    const auto& conditions = files_.back().conditions;
    return !conditions.empty() && !conditions.back().active;
}

// Popped frames stay in frames_ and are reused, so their token vectors keep their memory; depth_
// says how many are in use. Fill the frame returned before pushing another.
Preprocessor::Frame& Preprocessor::pushFrame() {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.tokens.clear();
    f.pos = 0;
    f.macro = nullptr;
    f.barrier = false;
    return f;
}

// The use of a macro that starts an expansion from the file's own text.
void Preprocessor::noteCall(const Token& name) {
    // Only a macro met at the base level, and not while arguments are being gathered, is noted. If
    // A expands to B, depth_ is already one higher when B turns up, so A stays the name in
    // spend()'s message.
    if (calls_ != 0 || depth_ != callDepth_) return;
    call_ = name;
    callSeq_ = seq_;
}

// Every token a macro puts in place is a copy made now or later; counting
// them before they are made bounds both the time and the memory of any
// expansion, however its macros multiply their text.
void Preprocessor::spend(std::size_t tokens) {
    // Call it before making the copies. If each of 30 macros names the one before it twice, the
    // last stands for about a billion tokens, and the throw comes long before they exist.
    spent_ += tokens;
    if (spent_ <= MacroTokenLimit) return;
    throw Stopped{call_.at,
                  "macro expansion too large: with " +
                      (call_.length ? inQuotes(call_.view()) + " here" : std::string("this line")) +
                      ", macros put more than " + std::to_string(MacroTokenLimit) + " tokens in place",
                  callSeq_};
}

// A token of a macro's text where the macro is used.
static void placeAt(Token& t, const Token& use) {
    // The position becomes that of the use, while the index of the body token stays for origin().
    // In nested macros the use has itself been placed already, so every token points to the spot
    // in the file where the outermost name stands.
    const std::uint32_t macro = t.at.macro;
    t.at = use.at;
    t.at.macro = macro;
    t.startsLine = false;
}

bool Preprocessor::expand(Token& name) {
    Macro* macro = findMacro(name.view());
    if (!macro) return false;
    if (macro->functionLike) return expandFunction(name, *macro);
    if (macro->active) {
        error(name.at, "macro " + inQuotes(name.view()) + " expands to itself; it is left unexpanded there");
        // The mark travels with the token, so when it is read again, as part of an argument put
        // into a body for instance, it is neither expanded nor reported a second time.
        name.noExpand = true;
        return false;
    }
    if (depth_ >= MaxExpansionDepth) {
        error(name.at, "macros nested too deeply");
        return true;
    }
    noteCall(name);
    spend(macro->body.size());
    Frame& f = pushFrame();
    f.macro = macro;
    // A copy, because the positions are rewritten for each use while the stored body has to stay
    // as defined.
    f.tokens = macro->body;
    for (Token& t : f.tokens) placeAt(t, name);
    macro->active = true;
    return true;
}

bool Preprocessor::expandFunction(Token& name, Macro& macro) {
    Token after;
    // Read through raw(), so the '(' may come from beyond the frame that held the name: with
    // `#define G F`, the call `G(1)` calls F. If there is no '(', the token is put back and the
    // name stands as an ordinary word.
    raw(after);
    if (after.kind != Tok::LParen) {
        pending_ = after;
        hasPending_ = true;
        return false;
    }
    // Tested only after the '(' was read, because that read may have ended the macro's own frame
    // and made it inactive.
    if (macro.active) {
        error(name.at, "macro " + inQuotes(name.view()) + " expands to itself; it is left unexpanded there");
        pending_ = after;
        hasPending_ = true;
        name.noExpand = true;
        return false;
    }
    noteCall(name);
    // Keeps noteCall() quiet while the arguments are gathered and expanded, so each return below
    // has to count it down again.
    ++calls_;
    // The arguments, split at the commas outside parentheses.
    std::vector<std::vector<Token>> args(1);
    int nesting = 0;
    for (;;) {
        Token t;
        // Gathers the arguments unexpanded. `F(a, (b, c))` has two, as the second comma lies at
        // nesting 1.
        raw(t);
        if (t.kind == Tok::End) {
            --calls_;
            error(name.at, "unterminated call of macro " + inQuotes(name.view()) + ": no ')'");
            if (t.param == -2) { // keep the barrier for whoever set it
                pending_ = t;
                hasPending_ = true;
            }
            return true;
        }
        if (t.kind == Tok::RParen && nesting == 0) break;
        if (t.kind == Tok::LParen) ++nesting;
        if (t.kind == Tok::RParen) --nesting;
        if (t.kind == Tok::Comma && nesting == 0)
            args.emplace_back();
        else {
            spend(1);
            args.back().push_back(t);
        }
    }
    // An empty pair of parentheses is read as one empty argument. That is no argument for a macro
    // without parameters, but a valid empty one for a macro with one.
    if (macro.paramCount == 0 && args.size() == 1 && args[0].empty()) args.clear();
    if (args.size() != macro.paramCount) {
        --calls_;
        error(name.at, "macro " + inQuotes(name.view()) + " takes " + std::to_string(macro.paramCount) + " argument" +
                           (macro.paramCount == 1 ? "" : "s") + ", given " + std::to_string(args.size()));
        return true;
    }
    if (depth_ >= MaxExpansionDepth) {
        --calls_;
        error(name.at, "macros nested too deeply");
        return true;
    }
    // Arguments are expanded on their own before they go into the body, and before the macro is
    // marked active. That is why the inner call in `F(F(1))` expands.
    for (auto& arg : args) arg = expandList(arg);
    --calls_;
    std::size_t size = 0;
    // The exact size after replacement: with a body `x + x` and an argument of 3 tokens it is 3 +
    // 1 + 3 = 7.
    for (const Token& t : macro.body) size += t.param >= 0 ? args[static_cast<std::size_t>(t.param)].size() : 1;
    spend(size);
    Frame& f = pushFrame();
    f.macro = &macro;
    f.tokens.reserve(size);
    for (Token t : macro.body) {
        if (t.param >= 0) {
            // Argument tokens keep the positions they were written at; only the body's own tokens
            // are placed at the macro's name.
            const auto& arg = args[static_cast<std::size_t>(t.param)];
            f.tokens.insert(f.tokens.end(), arg.begin(), arg.end());
            continue;
        }
        placeAt(t, name);
        f.tokens.push_back(t);
    }
    macro.active = true;
    return true;
}

// Expands a list by itself: it is pushed as a frame with a barrier and read through expandedNext()
// until the barrier's End comes back. Both the input and the result count against the token limit.
// When nested too deeply the list comes back as it was.
std::vector<Token> Preprocessor::expandList(const std::vector<Token>& tokens) {
    if (depth_ >= MaxExpansionDepth) return tokens;
    spend(tokens.size());
    Frame& f = pushFrame();
    f.tokens = tokens;
    f.barrier = true;
    std::vector<Token> out;
    for (;;) {
        Token t;
        expandedNext(t);
        if (t.kind == Tok::End && t.param == -2) break;
        spend(1);
        out.push_back(t);
    }
    return out;
}

void Preprocessor::extraText(const std::vector<Token>& line, std::size_t from, const std::string& word) {
    if (line.size() > from) reporter_->report(Severity::Warning, line[from].at, "text after #" + word + " is ignored");
}

void Preprocessor::directive(const Token& hash) {
    Lexer& lexer = files_.back().lexer;
    const Token name = lexer.next(true);
    line_.clear();
    if (name.kind == Tok::EndOfLine) return; // a lone '#'
    for (Token t = lexer.next(true); t.kind != Tok::EndOfLine; t = lexer.next(true)) line_.push_back(t);
    const std::vector<Token> line = line_; // directives may nest through includes
    const std::string word = asciiLowered(name.view());
    // This and `lexer` refer into files_, so neither may be used once include() has opened another
    // file.
    auto& conditions = files_.back().conditions;
    const bool active = !skipping();

    if (word == "if" || word == "ifdef" || word == "ifndef") {
        Conditional c;
        c.at = hash.at;
        c.parentActive = active;
        if (active) {
            if (word == "if")
                c.active = condition(line, name.at);
            else if (line.empty() || !isWord(line[0].kind))
                error(name.at, "expected a macro name after #" + word);
            else {
                // One comparison serves both: #ifdef wants the macro to exist, #ifndef wants it
                // not to.
                c.active = (findMacro(line[0].view()) != nullptr) == (word == "ifdef");
                extraText(line, 1, word);
            }
        }
        // Inside a skipped group the conditional counts as taken from the start, so that no #elif
        // or #else of it can become active. In an active one, a condition that failed to parse
        // counts as false and leaves its #else to be read.
        c.taken = c.active || !active;
        conditions.push_back(c);
        return;
    }
    if (word == "elif" || word == "else") {
        if (conditions.empty()) {
            error(hash.at, "#" + word + " without #if");
            return;
        }
        Conditional& c = conditions.back();
        if (c.sawElse) {
            error(hash.at, "#" + word + " after #else");
            return;
        }
        if (word == "else") {
            c.sawElse = true;
            if (c.parentActive) extraText(line, 0, word);
        }
        // Once a branch was taken, the expression of a later #elif is not evaluated, so an error
        // in it goes unreported.
        if (c.taken)
            c.active = false;
        else
            c.active = word == "else" || condition(line, name.at);
        c.taken = c.taken || c.active;
        return;
    }
    if (word == "endif") {
        if (conditions.empty())
            error(hash.at, "#endif without #if");
        else {
            // Stray text after the directive is warned about only where the whole conditional
            // stands in text that counts.
            if (conditions.back().parentActive) extraText(line, 0, word);
            conditions.pop_back();
        }
        return;
    }
    // Everything above keeps conditionals paired and must run in skipped text as well; what
    // follows takes effect only in active text.
    if (!active) return;
    if (word == "define")
        define(line, name.at);
    else if (word == "undef") {
        if (line.empty() || !isWord(line[0].kind))
            error(name.at, "expected a macro name after #undef");
        else {
            // Only the name goes. The macro stays in macroStore_, since a frame being read or a
            // position in a diagnostic may still refer to it.
            macros_.erase(line[0].view());
            extraText(line, 1, word);
        }
    } else if (word == "include")
        include(line, name.at);
    else if (word == "error") {
        const std::string_view text = lineText(line, sources_[files_.back().file].text);
        stop(hash.at, text.empty() ? std::string("#error") : std::string(text));
    } else if (word == "pragma") {
        // Only the pragmas of this program mean anything; others are ignored.
        // Directive names take any letter case, and so does this one, so that
        // a slip of case cannot drop a setting without a word.
        if (line.empty() || !equalsIgnoringAsciiCase(line[0].view(), "quillmar")) return;
        const std::vector<Token> rest(line.begin() + 1, line.end());
        reporter_->pragma(lineText(rest, sources_[files_.back().file].text), hash.at);
    } else
        error(name.at, "unknown directive '#" + std::string(name.view()) + "'");
}

void Preprocessor::define(const std::vector<Token>& line, SourcePoint at) {
    if (line.empty() || !isWord(line[0].kind)) {
        error(line.empty() ? at : line[0].at, "expected a macro name after #define");
        return;
    }
    auto macro = std::make_unique<Macro>();
    macro->name = std::string(line[0].view());
    macro->defined = line[0].at;
    std::size_t i = 1;
    std::vector<std::string_view> params;
    // Only a '(' right after the name starts parameters: `F(x)` takes one, while `F (x)` is a
    // plain macro whose text begins with the parenthesis.
    if (line.size() > 1 && line[1].kind == Tok::LParen && !line[1].spaceBefore) {
        macro->functionLike = true;
        i = 2;
        if (i < line.size() && line[i].kind == Tok::RParen)
            ++i;
        else
            for (;;) {
                if (i >= line.size() || !isWord(line[i].kind)) {
                    error(i < line.size() ? line[i].at : line.back().at, "expected a parameter name in #define");
                    return;
                }
                // Body words are matched to the first parameter of that name, so a second one
                // could not be reached.
                if (std::find(params.begin(), params.end(), line[i].view()) != params.end()) {
                    error(line[i].at, "parameter " + inQuotes(line[i].view()) + " is named twice in #define");
                    return;
                }
                params.push_back(line[i++].view());
                if (i < line.size() && line[i].kind == Tok::Comma) {
                    ++i;
                    continue;
                }
                if (i < line.size() && line[i].kind == Tok::RParen) {
                    ++i;
                    break;
                }
                error(i < line.size() ? line[i].at : line.back().at, "expected ',' or ')' in #define");
                return;
            }
    }
    macro->paramCount = params.size();
    for (; i < line.size(); ++i) {
        Token t = line[i];
        // Parameters, like macro names, keep their case.
        if (isWord(t.kind)) {
            const auto p = std::find(params.begin(), params.end(), t.view());
            if (p != params.end()) t.param = static_cast<std::int16_t>(p - params.begin());
        }
        // The index must be the entry added on the next line, which leads back to this place in
        // the body. That entry holds a bare pointer to the macro, so all errors return before this
        // loop, and from here on the macro is sure to be stored.
        t.at.macro = static_cast<std::uint32_t>(bodyTokens_.size());
        bodyTokens_.emplace_back(macro.get(), static_cast<std::uint32_t>(macro->body.size()));
        macro->body.push_back(t);
    }
    // The masks only gain bits here and #undef takes none away; a leftover bit costs a lookup,
    // whereas a missing one would leave a macro unexpanded.
    macroFirsts_ |= letterBit(macro->name.front());
    macroLasts_ |= letterBit(macro->name.back());
    macroLengths_ |= bitOf(macro->name.size());
    // A new definition silently takes the place of an older one of the same name, which stays in
    // the store.
    macros_.assign(macro->name, macro.get());
    macroStore_.push_back(std::move(macro));
}

std::optional<std::string_view> Preprocessor::readInclude(const std::string& name, const std::string& path,
                                                          SourcePoint at) {
    // A path read before gives the same text again, without reading or decoding it, so its
    // encoding problems are not reported a second time.
    if (const auto it = readFiles_.find(path); it != readFiles_.end()) return it->second;
    std::string text;
    if (options_->readFile) {
        std::optional<std::string> read = options_->readFile(path);
        if (!read) return std::nullopt;
        text = std::move(*read);
    } else {
        // What is left of the allowance limits the read. The difference cannot wrap, as include()
        // stops as soon as the total goes over.
        IncludeFile file = readIncludeFile(path, MaxIncludedBytes - includedBytes_);
        const std::string cannot = "cannot include " + inQuotes(name) + ": ";
        switch (file.kind) {
        // Only a missing file lets the caller try the next folder; one that exists but cannot be
        // used stops everything. Those cases have no break because stop() does not return.
        case IncludeFile::Kind::Missing: return std::nullopt;
        case IncludeFile::Kind::Read: text = std::move(file.text); break;
        case IncludeFile::Kind::Folder: stop(at, cannot + "it is a folder");
        case IncludeFile::Kind::NotRegular: stop(at, cannot + "not a regular file");
        case IncludeFile::Kind::Unreadable: stop(at, cannot + "the file cannot be read");
        case IncludeFile::Kind::TooLarge:
            stop(at, cannot + "the file has " + std::to_string(file.size) + " bytes, more than the " +
                         std::to_string(MaxIncludedBytes - includedBytes_) + " that includes may still hold");
        }
    }
    return readFiles_[path] = addFile(std::move(text));
}

void Preprocessor::include(const std::vector<Token>& line, SourcePoint at) {
    if (line.empty() || line[0].kind != Tok::String) {
        error(line.empty() ? at : line[0].at, "expected \"file\" after #include");
        return;
    }
    const Token& nameToken = line[0];
    const std::string name(nameToken.view());
    const std::uint32_t current = files_.back().file;
    // Before anything is read: a file read is a file shown in diagnostics.
    if (files_.size() >= MaxIncludeDepth) {
        error(nameToken.at, "includes nested too deeply");
        return;
    }
    // Headers that include each other many times over would be read for
    // ever: the inclusions and their bytes are bounded in all.
    if (inclusions_ >= MaxInclusions)
        stop(nameToken.at, "cannot include " + inQuotes(name) + ": more than " + std::to_string(MaxInclusions) +
                               " inclusions in all");
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    // The folder of the including file comes first, then the include folders in order. Paths are
    // normalised by their text alone, so that the cache and the cycle check know a file again:
    // `../inc/x` from `src/main` becomes `inc/x`.
    candidates.push_back((fs::path(sources_[current].name).parent_path() / name).lexically_normal().generic_string());
    for (const std::string& dir : options_->includeDirs)
        candidates.push_back((fs::path(dir) / name).lexically_normal().generic_string());
    std::optional<std::string_view> text;
    std::string found;
    for (const std::string& candidate : candidates)
        if ((text = readInclude(name, candidate, nameToken.at))) {
            found = candidate;
            break;
        }
    if (!text) {
        error(nameToken.at, "cannot find include file '" + name + "'");
        return;
    }
    // Only files still open make a cycle, so including the same file twice in a row is allowed.
    for (const FileState& open : files_) {
        if (sources_[open.file].name != found) continue;
        encodingProblems_.clear(); // a file refused is no source to name
        if (open.file == current)
            error(nameToken.at, "'" + name + "' includes itself");
        else {
            std::string message = "'" + name + "' is included in a cycle: ";
            for (const FileState& f : files_) message.append(sources_[f.file].name).append(" -> ");
            error(nameToken.at, message.append(found));
        }
        return;
    }
    ++inclusions_;
    // The size counts at every inclusion, even when the text comes from the cache, because it is
    // lexed anew each time.
    if ((includedBytes_ += text->size()) > MaxIncludedBytes)
        stop(nameToken.at, "cannot include " + inQuotes(name) + ": the includes would hold more than " +
                               std::to_string(MaxIncludedBytes) + " bytes in all");
    SourceFile included;
    included.name = found;
    included.text = *text;
    included.parent = current;
    included.includeLine = at.line;
    // Each inclusion is a source of its own, even of a file seen before, so a position also tells
    // through which #include it was reached.
    sources_.push_back(std::move(included));
    reportEncodingProblems();
    const auto index = static_cast<std::uint32_t>(sources_.size() - 1);
    // Reading goes on in the new file at once, since tokens come from the last entry of files_;
    // leaveFile() leads back to the line after the directive.
    files_.push_back(FileState{Lexer(sources_.back().text, index, *reporter_), index, {}});
}

bool Preprocessor::condition(const std::vector<Token>& line, SourcePoint at) {
    // Static, because the tokens made below point to these characters.
    static constexpr char One[] = "1", Zero[] = "0";
    std::vector<Token> replaced;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // `defined` is answered before expansion, or its operand would be replaced: with FOO
        // defined as 0, `defined(FOO)` would become `defined(0)`. Only a `defined` written on the
        // line itself is seen here.
        if (!(line[i].kind == Tok::Identifier && line[i].view() == "defined")) {
            replaced.push_back(line[i]);
            continue;
        }
        const bool paren = i + 1 < line.size() && line[i + 1].kind == Tok::LParen;
        // With parentheses the name is two tokens on and the ')' three; without them the name
        // comes next. At the end `i` is set to the last token used, and the loop steps past it.
        const std::size_t at_name = i + (paren ? 2 : 1);
        if (at_name >= line.size() || !isWord(line[at_name].kind) ||
            (paren && (at_name + 1 >= line.size() || line[at_name + 1].kind != Tok::RParen))) {
            error(line[i].at, "expected a macro name after 'defined'");
            return false;
        }
        Token value = line[i];
        value.kind = Tok::Number;
        value.text = findMacro(line[at_name].view()) ? One : Zero;
        value.length = 1;
        replaced.push_back(value);
        i = at_name + (paren ? 1 : 0);
    }
    // A bound hit while this line's macros expand is reported at the line.
    const Token outerCall = call_;
    const std::uint32_t outerSeq = callSeq_;
    const std::size_t outerDepth = callDepth_;
    call_ = Token{};
    call_.at = at;
    callSeq_ = seq_;
    // One more than the present depth, for the barrier frame that expandList() pushes, so that
    // macros named on this line count as outermost for noteCall().
    callDepth_ = depth_ + 1;
    const std::vector<Token> expanded = expandList(replaced);
    // The #if may stand among the arguments of a macro call, whose own record has to be in place
    // again when its reading goes on.
    call_ = outerCall;
    callSeq_ = outerSeq;
    callDepth_ = outerDepth;
    return ConditionParser(expanded, at, *reporter_).run().value_or(0) != 0;
}

} // namespace quillmar::bos
