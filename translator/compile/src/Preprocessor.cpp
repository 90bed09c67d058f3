#include "Preprocessor.h"

#include "Constants.h"

#include "quillmar/Codepage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace quillmar::bos {
namespace {

constexpr std::size_t MaxIncludeDepth = 200;
constexpr std::size_t MaxExpansionDepth = 1000;

std::uint64_t bitOf(std::size_t n) { return 1ull << (n & 63); }
std::uint64_t letterBit(char c) { return bitOf(static_cast<unsigned char>(asciiLower(c))); }

std::optional<std::string> readFromDisk(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string text;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return text;
}

// The integer expression of #if and #elif, in 64 bits that wrap.
class ConditionParser {
public:
    ConditionParser(const std::vector<Token>& tokens, SourcePoint at, Reporter& reporter)
        : tokens_(tokens), at_(at), reporter_(reporter) {}

    std::optional<std::int64_t> run() {
        const std::int64_t v = binary(1);
        if (!failed_ && pos_ < tokens_.size())
            fail(tokens_[pos_].at, "unexpected " + inQuotes(tokens_[pos_].view()) + " in #if");
        if (failed_) return std::nullopt;
        return v;
    }

private:
    void fail(SourcePoint at, std::string message) {
        if (!failed_) reporter_.report(Severity::Error, at, std::move(message));
        failed_ = true;
    }

    std::int64_t binary(int minPrec) {
        std::int64_t left = unary();
        while (!failed_ && pos_ < tokens_.size()) {
            const Token& op = tokens_[pos_];
            const int prec = binaryPrecedence(op.kind);
            if (prec == 0 || prec < minPrec) break;
            ++pos_;
            const std::int64_t right = binary(prec + 1);
            const auto l = static_cast<std::uint64_t>(left), r = static_cast<std::uint64_t>(right);
            switch (op.kind) {
            case Tok::OrOr: left = (left || right) ? 1 : 0; break;
            case Tok::AndAnd: left = (left && right) ? 1 : 0; break;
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
            default: // / and %
                if (right == 0) {
                    fail(op.at, "division by zero in #if");
                    return 0;
                }
                if (right == -1)
                    left = op.kind == Tok::Slash ? static_cast<std::int64_t>(0 - l) : 0;
                else
                    left = op.kind == Tok::Slash ? left / right : left % right;
                break;
            }
        }
        return left;
    }

    std::int64_t unary() {
        if (++depth_ > 500) {
            fail(at_, "#if expression nested too deeply");
            return 0;
        }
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
        case Tok::Minus: return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(unary()));
        case Tok::Plus: return unary();
        case Tok::LParen: {
            const std::int64_t v = binary(1);
            if (!failed_ && (pos_ >= tokens_.size() || tokens_[pos_].kind != Tok::RParen))
                fail(pos_ < tokens_.size() ? tokens_[pos_].at : at_, "expected ')' in #if");
            ++pos_;
            return v;
        }
        case Tok::Number: {
            if (isHex(t.view())) {
                const std::optional<std::uint64_t> hex = hexValue(t.view(), 16);
                if (!hex) fail(t.at, "bad hexadecimal number " + inQuotes(t.view()) + " in #if");
                return static_cast<std::int64_t>(hex.value_or(0));
            }
            std::uint64_t v = 0;
            for (const char c : t.view()) {
                if (c == '.') {
                    fail(t.at, "a fraction in #if");
                    return 0;
                }
                if (v > (UINT64_MAX - 9) / 10) {
                    fail(t.at, "number " + inQuotes(t.view()) + " is too large for #if");
                    return 0;
                }
                v = v * 10 + static_cast<std::uint64_t>(c - '0');
            }
            return static_cast<std::int64_t>(v);
        }
        default:
            if (isWord(t.kind)) return 0; // a name that is no macro counts as 0
            fail(t.at, "unexpected " + inQuotes(t.view()) + " in #if");
            return 0;
        }
    }

    const std::vector<Token>& tokens_;
    SourcePoint at_;
    Reporter& reporter_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool failed_ = false;
};

} // namespace

std::string_view SourceFile::lineText(std::int32_t line) const {
    if (lineStarts_.empty()) {
        lineStarts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') lineStarts_.push_back(static_cast<std::uint32_t>(i + 1));
    }
    if (line < 1 || static_cast<std::size_t>(line) > lineStarts_.size()) return {};
    const std::size_t from = lineStarts_[static_cast<std::size_t>(line - 1)];
    std::size_t to =
        static_cast<std::size_t>(line) < lineStarts_.size() ? lineStarts_[static_cast<std::size_t>(line)] : text.size();
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
    return text.substr(from, to - from);
}

Preprocessor::Preprocessor(const CompileOptions& options, Reporter& reporter)
    : options_(&options), reporter_(&reporter) {}

std::string_view Preprocessor::addFile(std::string text) {
    if (options_->utf8) text = utf8ToCp1252(text);
    buffers_.push_back(std::move(text));
    return buffers_.back();
}

void Preprocessor::start(std::string_view source, const std::string& fileName) {
    for (const auto& [name, text] : options_->defines) {
        SourceFile definition;
        definition.name = "<command line>";
        definition.text = addFile(name + " " + (text.empty() ? std::string("1") : text));
        sources_.push_back(std::move(definition));
        Lexer lexer(sources_.back().text, static_cast<std::uint32_t>(sources_.size() - 1), *reporter_);
        std::vector<Token> line;
        for (Token t = lexer.next(true); t.kind != Tok::EndOfLine; t = lexer.next(true)) line.push_back(t);
        define(line, {static_cast<std::uint32_t>(sources_.size() - 1), 1, 1});
    }
    SourceFile main;
    main.name = fileName;
    main.text = options_->utf8 ? addFile(std::string(source)) : source;
    sources_.push_back(std::move(main));
    expansionLimit_ += 16 * source.size();
    const auto index = static_cast<std::uint32_t>(sources_.size() - 1);
    files_.push_back(FileState{Lexer(sources_.back().text, index, *reporter_), index, {}});
    plain_ = macros_.size() == 0 && sources_.back().text.find('#') == std::string_view::npos;
}

void Preprocessor::next(Token& t) {
    if (plain_)
        files_.back().lexer.next(t);
    else
        expandedNext(t);
    t.seq = seq_++;
}

void Preprocessor::expandedNext(Token& t) {
    for (;;) {
        raw(t);
        if (isWord(t.kind) && !t.noExpand && (macroFirsts_ & letterBit(t.text[0])) &&
            (macroLengths_ & bitOf(t.length)) && (macroLasts_ & letterBit(t.text[t.length - 1])) && expand(t))
            continue;
        return;
    }
}

Preprocessor::Macro* Preprocessor::findMacro(std::string_view name) {
    Macro* const* macro = macros_.find(name);
    return macro ? *macro : nullptr;
}

void Preprocessor::raw(Token& t) {
    if (hasPending_) {
        hasPending_ = false;
        t = pending_;
        return;
    }
    while (depth_ > 0) {
        Frame& f = frames_[depth_ - 1];
        if (f.pos < f.tokens.size()) {
            ++expanded_;
            t = f.tokens[f.pos++];
            return;
        }
        if (f.macro) f.macro->active = false;
        --depth_;
        if (f.barrier) {
            t = Token{};
            t.param = -2;
            return;
        }
    }
    fileToken(t);
}

void Preprocessor::fileToken(Token& t) {
    for (;;) {
        FileState& state = files_.back();
        state.lexer.next(t);
        if (t.kind == Tok::Hash && t.startsLine) {
            directive(t);
            continue;
        }
        if (t.kind == Tok::End) {
            for (const Conditional& c : state.conditions)
                error(c.at, "unterminated #if: no #endif before the end of the file");
            if (files_.size() > 1) {
                files_.pop_back();
                continue;
            }
            state.conditions.clear();
            return;
        }
        if (skipping()) continue;
        return;
    }
}

bool Preprocessor::skipping() const {
    const auto& conditions = files_.back().conditions;
    return !conditions.empty() && !conditions.back().active;
}

Preprocessor::Frame& Preprocessor::pushFrame() {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.tokens.clear();
    f.pos = 0;
    f.macro = nullptr;
    f.barrier = false;
    return f;
}

bool Preprocessor::expand(Token& name) {
    Macro* macro = findMacro(name.view());
    if (!macro) return false;
    // Macros that double their text at each level would otherwise run for
    // hours; no real source comes near this.
    if (expanded_ > expansionLimit_) {
        if (!expansionReported_) error(name.at, "macro expansion too large: it is stopped here");
        expansionReported_ = true;
        return false;
    }
    if (macro->functionLike) {
        Token after;
        raw(after);
        if (after.kind != Tok::LParen) {
            pending_ = after;
            hasPending_ = true;
            return false;
        }
        if (macro->active) {
            error(name.at, "macro " + inQuotes(name.view()) + " expands to itself; it is left unexpanded there");
            pending_ = after;
            hasPending_ = true;
            name.noExpand = true;
            return false;
        }
        // The arguments, split at the commas outside parentheses.
        std::vector<std::vector<Token>> args(1);
        int nesting = 0;
        for (;;) {
            Token t;
            raw(t);
            if (t.kind == Tok::End) {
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
            else
                args.back().push_back(t);
        }
        if (macro->paramCount == 0 && args.size() == 1 && args[0].empty()) args.clear();
        if (args.size() != macro->paramCount) {
            error(name.at, "macro " + inQuotes(name.view()) + " takes " + std::to_string(macro->paramCount) +
                               " argument" + (macro->paramCount == 1 ? "" : "s") + ", given " +
                               std::to_string(args.size()));
            return true;
        }
        if (depth_ >= MaxExpansionDepth) {
            error(name.at, "macros nested too deeply");
            return true;
        }
        for (auto& arg : args) arg = expandList(arg);
        if (expanded_ > expansionLimit_) return true;
        Frame& f = pushFrame();
        f.macro = macro;
        for (Token t : macro->body) {
            if (t.param >= 0) {
                const auto& arg = args[static_cast<std::size_t>(t.param)];
                f.tokens.insert(f.tokens.end(), arg.begin(), arg.end());
                continue;
            }
            t.at = name.at;
            t.startsLine = false;
            f.tokens.push_back(t);
        }
        macro->active = true;
        return true;
    }
    if (macro->active) {
        error(name.at, "macro " + inQuotes(name.view()) + " expands to itself; it is left unexpanded there");
        name.noExpand = true;
        return false;
    }
    if (depth_ >= MaxExpansionDepth) {
        error(name.at, "macros nested too deeply");
        return true;
    }
    Frame& f = pushFrame();
    f.macro = macro;
    f.tokens = macro->body;
    for (Token& t : f.tokens) {
        t.at = name.at;
        t.startsLine = false;
    }
    macro->active = true;
    return true;
}

std::vector<Token> Preprocessor::expandList(const std::vector<Token>& tokens) {
    if (depth_ >= MaxExpansionDepth) return tokens;
    Frame& f = pushFrame();
    f.tokens = tokens;
    f.barrier = true;
    std::vector<Token> out;
    for (;;) {
        Token t;
        expandedNext(t);
        if (t.kind == Tok::End && t.param == -2) break;
        if (expanded_ <= expansionLimit_) out.push_back(t);
    }
    return out;
}

void Preprocessor::directive(const Token& hash) {
    Lexer& lexer = files_.back().lexer;
    const Token name = lexer.next(true);
    line_.clear();
    if (name.kind == Tok::EndOfLine) return; // a lone '#'
    for (Token t = lexer.next(true); t.kind != Tok::EndOfLine; t = lexer.next(true)) line_.push_back(t);
    const std::vector<Token> line = line_; // directives may nest through includes
    const std::string word = asciiLowered(name.view());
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
            else
                c.active = (findMacro(line[0].view()) != nullptr) == (word == "ifdef");
        }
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
        if (word == "else") c.sawElse = true;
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
        else
            conditions.pop_back();
        return;
    }
    if (!active) return;
    if (word == "define")
        define(line, name.at);
    else if (word == "undef") {
        if (line.empty() || !isWord(line[0].kind))
            error(name.at, "expected a macro name after #undef");
        else
            macros_.erase(line[0].view());
    } else if (word == "include")
        include(line, name.at);
    else if (word == "pragma") {
        // Only the pragmas of this program mean anything; others are ignored.
        if (line.empty() || line[0].view() != "quillmar") return;
        std::string_view text;
        if (line.size() > 1)
            text = std::string_view(line[1].text,
                                    static_cast<std::size_t>(line.back().text + line.back().length - line[1].text));
        reporter_->pragma(text, hash.at);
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
    std::size_t i = 1;
    std::vector<std::string_view> params;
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
        if (isWord(t.kind))
            for (std::size_t p = 0; p < params.size(); ++p)
                if (equalsIgnoringAsciiCase(params[p], t.view())) t.param = static_cast<std::int16_t>(p);
        macro->body.push_back(t);
    }
    macroFirsts_ |= letterBit(macro->name.front());
    macroLasts_ |= letterBit(macro->name.back());
    macroLengths_ |= bitOf(macro->name.size());
    macros_.assign(macro->name, macro.get());
    macroStore_.push_back(std::move(macro));
}

void Preprocessor::include(const std::vector<Token>& line, SourcePoint at) {
    if (line.empty() || line[0].kind != Tok::String) {
        error(line.empty() ? at : line[0].at, "expected \"file\" after #include");
        return;
    }
    const Token& nameToken = line[0];
    const std::string name(nameToken.view());
    const std::uint32_t current = files_.back().file;
    namespace fs = std::filesystem;
    std::vector<std::string> candidates;
    candidates.push_back((fs::path(sources_[current].name).parent_path() / name).lexically_normal().generic_string());
    for (const std::string& dir : options_->includeDirs)
        candidates.push_back((fs::path(dir) / name).lexically_normal().generic_string());
    std::optional<std::string> text;
    std::string found;
    for (const std::string& candidate : candidates) {
        text = options_->readFile ? options_->readFile(candidate) : readFromDisk(candidate);
        if (text) {
            found = candidate;
            break;
        }
    }
    if (!text) {
        error(nameToken.at, "cannot find include file '" + name + "'");
        return;
    }
    for (const FileState& open : files_) {
        if (sources_[open.file].name != found) continue;
        if (open.file == current)
            error(nameToken.at, "'" + name + "' includes itself");
        else {
            std::string message = "'" + name + "' is included in a cycle: ";
            for (const FileState& f : files_) message.append(sources_[f.file].name).append(" -> ");
            error(nameToken.at, message.append(found));
        }
        return;
    }
    if (files_.size() >= MaxIncludeDepth) {
        error(nameToken.at, "includes nested too deeply");
        return;
    }
    SourceFile included;
    included.name = found;
    included.text = addFile(std::move(*text));
    included.parent = current;
    included.includeLine = at.line;
    sources_.push_back(std::move(included));
    const auto index = static_cast<std::uint32_t>(sources_.size() - 1);
    files_.push_back(FileState{Lexer(sources_.back().text, index, *reporter_), index, {}});
}

bool Preprocessor::condition(const std::vector<Token>& line, SourcePoint at) {
    static constexpr char One[] = "1", Zero[] = "0";
    std::vector<Token> replaced;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!(line[i].kind == Tok::Identifier && equalsIgnoringAsciiCase(line[i].view(), "defined"))) {
            replaced.push_back(line[i]);
            continue;
        }
        const bool paren = i + 1 < line.size() && line[i + 1].kind == Tok::LParen;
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
    const std::vector<Token> expanded = expandList(replaced);
    return ConditionParser(expanded, at, *reporter_).run().value_or(0) != 0;
}

} // namespace quillmar::bos
