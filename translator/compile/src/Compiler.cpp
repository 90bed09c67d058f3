#include "quillmar/Compiler.h"

#include "CaseMap.h"
#include "Constants.h"
#include "Lexer.h"
#include "Preprocessor.h"

#include "quillmar/CobError.h"
#include "quillmar/Codepage.h"
#include "quillmar/Instructions.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace quillmar {
namespace bos {
namespace {

struct Recover {}; // after a reported error: go on at the next ';' or '}'
struct Stop {};    // the error limit was passed

// Nesting of statements and expressions, far beyond what a script needs and
// well within the stack.
constexpr int MaxNesting = 256;

std::string describe(const Token& t) {
    switch (t.kind) {
    case Tok::End: return "the end of the file";
    case Tok::String: return "\"" + messageText(t.view()) + "\"";
    default: return "'" + messageText(t.view()) + "'";
    }
}

std::int32_t operatorWord(Tok kind) {
    switch (kind) {
    case Tok::OrOr: return word::LogicalOr;
    case Tok::AndAnd: return word::LogicalAnd;
    case Tok::Or: return word::BitwiseOr;
    case Tok::Xor: return word::BitwiseXor;
    case Tok::And: return word::BitwiseAnd;
    case Tok::Eq: return word::Equal;
    case Tok::Ne: return word::NotEqual;
    case Tok::Lt: return word::Less;
    case Tok::Le: return word::LessEqual;
    case Tok::Gt: return word::Greater;
    case Tok::Ge: return word::GreaterEqual;
    case Tok::Plus: return word::Add;
    case Tok::Minus: return word::Sub;
    case Tok::Star: return word::Mul;
    case Tok::Slash: return word::Div;
    default: return word::Mod;
    }
}

class Compiler final : public Reporter {
public:
    explicit Compiler(const CompileOptions& options) : options_(options), pp_(options, *this) {}

    CompileResult run(std::string_view source, const std::string& fileName, DiagnosticSink& sink);
    void report(Severity severity, SourcePoint at, std::string message) override {
        add(severity, at, pp_.seq(), std::move(message));
    }

private:
    enum class Kind : std::uint8_t { Piece, Static, Script };
    struct Global {
        Kind kind;
        std::int32_t index;
    };
    struct PieceRef {
        std::int32_t index = 0;
        bool pending = false;
        Token at;
    };
    struct Fixup {
        enum class Kind : std::uint8_t { Value, Piece, Script } kind;
        std::uint32_t script, pos;
        std::string_view name;
        SourcePoint at;
        std::uint32_t seq;
        std::size_t argCount = 0;
    };
    struct Pending {
        std::uint32_t seq;
        Severity severity;
        SourcePoint at;
        std::string message;
    };

    void add(Severity severity, SourcePoint at, std::uint32_t seq, std::string message) {
        pending_.push_back({seq, severity, at, std::move(message)});
        if (severity == Severity::Error && ++errors_ > options_.errorLimit) throw Stop{};
    }
    void error(const Token& at, std::string message) { add(Severity::Error, at.at, at.seq, std::move(message)); }
    void warning(const Token& at, std::string message) { add(Severity::Warning, at.at, at.seq, std::move(message)); }
    [[noreturn]] void fail(const Token& at, std::string message) {
        error(at, std::move(message));
        throw Recover{};
    }
    Diagnostic toDiagnostic(const Pending& p) const;

    void advance() { pp_.next(cur_); }
    bool accept(Tok kind) {
        if (cur_.kind != kind) return false;
        advance();
        return true;
    }
    void expect(Tok kind, const char* what) {
        if (!accept(kind)) fail(cur_, std::string("expected ") + what + ", found " + describe(cur_));
    }
    void skipToRecovery(bool topLevel);

    void emit(std::int32_t w) { code_->push_back(w); }
    void emit(std::int32_t a, std::int32_t b) {
        code_->push_back(a);
        code_->push_back(b);
    }
    std::uint32_t here() const { return static_cast<std::uint32_t>(code_->size()); }
    std::int32_t target(std::uint32_t pos) const { return static_cast<std::int32_t>(codeBase_ + pos); }
    void patch(std::uint32_t pos, std::uint32_t to) { (*code_)[pos] = target(to); }
    void putFirst(std::uint32_t first, std::uint32_t middle);

    // Declarations.
    void topLevel();
    void declareGlobals(Kind kind);
    void script();
    void declareLocal(const Token& name);
    // Pieces and statics, which most names are, stand apart from the many
    // scripts of a large unit, so that their map stays small.
    const Global* global(std::string_view name) const {
        if (const Global* g = values_.find(name)) return g;
        return scripts_.find(name);
    }

    // Statements.
    void statement();
    void guardedStatement();
    void body();
    void block();
    PieceRef piece();
    void emitPiece(const PieceRef& ref);
    std::int32_t axis();
    void call(std::int32_t instruction);

    // Expressions.
    void expression() { binary(1); }
    void binary(int minPrecedence);
    void unary();
    void primary();
    // A number or bracket constant at cur_, starting at `where_`.
    void constant(bool negated);
    void markConstant() {
        where_.at = cur_.at;
        where_.seq = cur_.seq;
    }
    void unitValue();
    void name();

    void resolve();

    const CompileOptions& options_;
    Preprocessor pp_;
    Token cur_;
    CobUnit unit_;
    CaseMap<Global> values_, scripts_;
    std::vector<std::size_t> paramCounts_;
    CaseMap<std::int32_t> locals_;
    std::int32_t nextLocal_ = 0;
    std::unordered_map<std::string, std::int32_t> sounds_; // compared exactly
    std::vector<Fixup> fixups_;
    std::vector<std::int32_t>* code_ = nullptr;
    std::int64_t codeBase_ = 0;
    int control_ = 0; // inside if and while bodies
    int nesting_ = 0;
    bool endReported_ = false;
    std::vector<Pending> pending_;
    std::size_t errors_ = 0;
    struct {
        SourcePoint at;
        std::uint32_t seq = 0;
    } where_;
};

// Counts nesting for the scope of a statement or operand.
struct NestingGuard {
    int& depth;
    NestingGuard(int& d, auto&& tooDeep) : depth(d) {
        if (++depth > MaxNesting) {
            --depth;
            tooDeep();
        }
    }
    ~NestingGuard() { --depth; }
};

Diagnostic Compiler::toDiagnostic(const Pending& p) const {
    const SourceFile& file = pp_.file(p.at.file);
    Diagnostic d;
    d.severity = p.severity;
    d.message = p.message;
    d.place = DiagnosticPlace::source(file.name, p.at.line, p.at.column, cp1252ToUtf8(file.lineText(p.at.line)));
    for (const SourceFile* f = &file; f->parent != SourceFile::None; f = &pp_.file(f->parent))
        d.place.includedFrom.emplace_back(pp_.file(f->parent).name, f->includeLine);
    return d;
}

// Moves the words from `middle` on in front of those from `first`, for
// statements whose source order differs from their words' (move: target,
// then speed; the speed is pushed first). Fixups in the range move along.
void Compiler::putFirst(std::uint32_t first, std::uint32_t middle) {
    const std::uint32_t last = here();
    std::rotate(code_->begin() + first, code_->begin() + middle, code_->end());
    const auto script = static_cast<std::uint32_t>(unit_.scripts.size() - 1);
    for (auto it = fixups_.rbegin(); it != fixups_.rend() && it->script == script && it->pos >= first; ++it)
        it->pos = it->pos >= middle ? first + (it->pos - middle) : it->pos + (last - middle);
}

void Compiler::skipToRecovery(bool topLevel) {
    int depth = 0;
    for (;;) {
        switch (cur_.kind) {
        case Tok::End: return;
        case Tok::Semicolon:
            advance();
            if (depth == 0) return;
            break;
        case Tok::LBrace:
            ++depth;
            advance();
            break;
        case Tok::RBrace:
            if (depth == 0 && !topLevel) return;
            advance();
            if (depth <= 1) return;
            --depth;
            break;
        default: advance(); break;
        }
    }
}

CompileResult Compiler::run(std::string_view source, const std::string& fileName, DiagnosticSink& sink) {
    CompileResult result;
    try {
        pp_.start(source, fileName);
        advance();
        while (cur_.kind != Tok::End) {
            try {
                topLevel();
            } catch (const Recover&) {
                skipToRecovery(true);
            }
        }
    } catch (const Stop&) {}
    try {
        resolve();
        // Found at the end, so reported last, at the top of the main file.
        const SourcePoint start{pp_.mainFile(), 1, 1};
        if (unit_.pieces.empty()) add(Severity::Error, start, UINT32_MAX, "the unit declares no piece");
        if (unit_.scripts.empty()) add(Severity::Error, start, UINT32_MAX, "the unit defines no script");
    } catch (const Stop&) {}

    // Diagnostics in source order, the late ones (names used before their
    // declaration) among them; at most errorLimit errors.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.seq < b.seq; });
    std::size_t errors = 0;
    for (const Pending& p : pending_) {
        if (p.severity == Severity::Error && ++errors > options_.errorLimit) {
            Diagnostic d = toDiagnostic(p);
            d.message = "too many errors; stopping after " + std::to_string(options_.errorLimit);
            sink.report(std::move(d));
            break;
        }
        sink.report(toDiagnostic(p));
    }
    if (errors > 0) return result;

    unit_.version = unit_.sounds.empty() ? 4 : 6;
    try {
        result.image = writeCob(unit_);
    } catch (const CobError& e) {
        Diagnostic d;
        d.place = DiagnosticPlace::source(fileName, 0, 0);
        d.message = e.what();
        sink.report(std::move(d));
        return result;
    }
    result.unit = std::move(unit_);
    result.ok = true;
    return result;
}

void Compiler::topLevel() {
    switch (cur_.kind) {
    case Tok::Piece: declareGlobals(Kind::Piece); break;
    case Tok::StaticVar: declareGlobals(Kind::Static); break;
    case Tok::Identifier: script(); break;
    default: fail(cur_, "expected 'piece', 'static-var' or a script, found " + describe(cur_));
    }
}

void Compiler::declareGlobals(Kind kind) {
    advance();
    const char* what = kind == Kind::Piece ? "a piece name" : "a static variable name";
    for (;;) {
        if (cur_.kind != Tok::Identifier) fail(cur_, std::string("expected ") + what + ", found " + describe(cur_));
        const std::string_view name = cur_.view();
        if (const Global* g = global(name))
            error(cur_, inQuotes(name) + " is already declared as " +
                            (g->kind == Kind::Piece    ? "a piece"
                             : g->kind == Kind::Static ? "a static variable"
                                                       : "a script"));
        else if (kind == Kind::Piece) {
            values_.emplace(name, Global{Kind::Piece, static_cast<std::int32_t>(unit_.pieces.size())});
            unit_.pieces.emplace_back(name);
        } else {
            values_.emplace(name, Global{Kind::Static, unit_.staticCount++});
        }
        advance();
        if (accept(Tok::Comma)) continue;
        expect(Tok::Semicolon, "',' or ';'");
        return;
    }
}

void Compiler::declareLocal(const Token& name) {
    const std::string_view text = name.view();
    if (locals_.find(text)) {
        error(name, inQuotes(text) + " is already declared in this script");
        return;
    }
    if (const Global* g = global(text); g && g->kind != Kind::Script) {
        error(name,
              inQuotes(text) + " is already declared as " + (g->kind == Kind::Piece ? "a piece" : "a static variable"));
        return;
    }
    locals_.emplace(text, nextLocal_++);
}

void Compiler::script() {
    const Token name = cur_;
    advance();
    expect(Tok::LParen, "'(' after the script's name");
    std::vector<Token> params;
    if (!accept(Tok::RParen))
        for (;;) {
            if (cur_.kind != Tok::Identifier) fail(cur_, "expected a parameter name, found " + describe(cur_));
            params.push_back(cur_);
            advance();
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen, "',' or ')'");
            break;
        }
    if (cur_.kind != Tok::LBrace) fail(cur_, "expected '{' to begin the script, found " + describe(cur_));

    const auto index = static_cast<std::int32_t>(unit_.scripts.size());
    if (const Global* g = global(name.view()))
        error(name, inQuotes(name.view()) + " is already declared as " +
                        (g->kind == Kind::Piece    ? "a piece"
                         : g->kind == Kind::Static ? "a static variable"
                                                   : "a script"));
    else
        scripts_.emplace(name.view(), Global{Kind::Script, index});
    unit_.scripts.push_back({std::string(name.view()), {}});
    paramCounts_.push_back(params.size());
    code_ = &unit_.scripts.back().code;
    locals_.clear();
    nextLocal_ = 0;
    control_ = 0;
    for (const Token& p : params) {
        declareLocal(p);
        emit(word::CreateLocalVar);
    }
    block();
    emit(word::PushConstant, 0);
    emit(word::Return);
    codeBase_ += static_cast<std::int64_t>(code_->size());
}

void Compiler::block() {
    const Token open = cur_;
    advance();
    while (cur_.kind != Tok::RBrace) {
        if (cur_.kind == Tok::End) {
            if (!endReported_) error(open, "unterminated block: '{' has no matching '}'");
            endReported_ = true;
            return;
        }
        guardedStatement();
    }
    advance();
}

void Compiler::guardedStatement() {
    try {
        statement();
    } catch (const Recover&) {
        skipToRecovery(false);
    }
}

// The body of an if or while.
void Compiler::body() {
    ++control_;
    guardedStatement();
    --control_;
}

Compiler::PieceRef Compiler::piece() {
    if (cur_.kind != Tok::Identifier) fail(cur_, "expected a piece name, found " + describe(cur_));
    PieceRef ref;
    ref.at = cur_;
    if (const Global* g = global(cur_.view())) {
        if (g->kind != Kind::Piece) fail(cur_, inQuotes(cur_.view()) + " is not a piece");
        ref.index = g->index;
    } else {
        ref.pending = true;
    }
    advance();
    return ref;
}

void Compiler::emitPiece(const PieceRef& ref) {
    if (ref.pending)
        fixups_.push_back({Fixup::Kind::Piece, static_cast<std::uint32_t>(unit_.scripts.size() - 1), here(),
                           ref.at.view(), ref.at.at, ref.at.seq});
    emit(ref.index);
}

std::int32_t Compiler::axis() {
    std::int32_t a;
    switch (cur_.kind) {
    case Tok::XAxis: a = 0; break;
    case Tok::YAxis: a = 1; break;
    case Tok::ZAxis: a = 2; break;
    default: fail(cur_, "expected x-axis, y-axis or z-axis, found " + describe(cur_));
    }
    advance();
    return a;
}

void Compiler::call(std::int32_t instruction) {
    advance();
    if (cur_.kind != Tok::Identifier) fail(cur_, "expected a script name, found " + describe(cur_));
    const Token name = cur_;
    advance();
    expect(Tok::LParen, "'(' after the script's name");
    std::size_t count = 0;
    if (!accept(Tok::RParen))
        for (;;) {
            expression();
            ++count;
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen, "',' or ')'");
            break;
        }
    expect(Tok::Semicolon, "';'");
    emit(instruction);
    const Global* g = global(name.view());
    if (g && g->kind != Kind::Script) fail(name, inQuotes(name.view()) + " is not a script");
    if (g) {
        const std::size_t params = paramCounts_[static_cast<std::size_t>(g->index)];
        if (params != count)
            warning(name, inQuotes(name.view()) + " is called with " + std::to_string(count) + " argument" +
                              (count == 1 ? "" : "s") + " but has " + std::to_string(params) + " parameter" +
                              (params == 1 ? "" : "s"));
        emit(g->index);
    } else {
        fixups_.push_back({Fixup::Kind::Script, static_cast<std::uint32_t>(unit_.scripts.size() - 1), here(),
                           name.view(), name.at, name.seq, count});
        emit(0);
    }
    emit(static_cast<std::int32_t>(count));
}

void Compiler::statement() {
    NestingGuard guard(nesting_, [&] { fail(cur_, "statements nested too deeply"); });
    switch (cur_.kind) {
    case Tok::LBrace: block(); return;
    case Tok::Semicolon: advance(); return;
    case Tok::Var:
        if (control_ > 0)
            warning(cur_, "'var' inside an if or while body: the variable holds to the end of the script");
        advance();
        for (;;) {
            if (cur_.kind != Tok::Identifier) fail(cur_, "expected a variable name, found " + describe(cur_));
            declareLocal(cur_);
            emit(word::CreateLocalVar);
            advance();
            if (accept(Tok::Comma)) continue;
            expect(Tok::Semicolon, "',' or ';'");
            return;
        }
    case Tok::If: {
        advance();
        expect(Tok::LParen, "'(' after 'if'");
        expression();
        expect(Tok::RParen, "')'");
        emit(word::JumpIfZero, 0);
        const std::uint32_t toElse = here() - 1;
        body();
        if (accept(Tok::Else)) {
            emit(word::Jump, 0);
            const std::uint32_t toEnd = here() - 1;
            patch(toElse, here());
            body();
            patch(toEnd, here());
        } else {
            patch(toElse, here());
        }
        return;
    }
    case Tok::While: {
        const std::uint32_t top = here();
        advance();
        expect(Tok::LParen, "'(' after 'while'");
        expression();
        expect(Tok::RParen, "')'");
        emit(word::JumpIfZero, 0);
        const std::uint32_t toEnd = here() - 1;
        body();
        emit(word::Jump, target(top));
        patch(toEnd, here());
        return;
    }
    case Tok::Move:
    case Tok::Turn: {
        const bool move = cur_.kind == Tok::Move;
        advance();
        const PieceRef p = piece();
        expect(Tok::To, "'to'");
        const std::int32_t a = axis();
        const std::uint32_t first = here();
        expression();
        if (accept(Tok::Now)) {
            emit(move ? word::MoveNow : word::TurnNow);
        } else {
            expect(Tok::Speed, "'speed' or 'now'");
            const std::uint32_t middle = here();
            expression();
            putFirst(first, middle);
            emit(move ? word::Move : word::Turn);
        }
        expect(Tok::Semicolon, "';'");
        emitPiece(p);
        emit(a);
        return;
    }
    case Tok::Spin: {
        advance();
        const PieceRef p = piece();
        expect(Tok::Around, "'around'");
        const std::int32_t a = axis();
        expect(Tok::Speed, "'speed'");
        const std::uint32_t first = here();
        expression();
        const std::uint32_t middle = here();
        if (accept(Tok::Accelerate))
            expression();
        else
            emit(word::PushConstant, 0);
        putFirst(first, middle);
        expect(Tok::Semicolon, "';'");
        emit(word::Spin);
        emitPiece(p);
        emit(a);
        return;
    }
    case Tok::StopSpin: {
        advance();
        const PieceRef p = piece();
        expect(Tok::Around, "'around'");
        const std::int32_t a = axis();
        if (accept(Tok::Decelerate))
            expression();
        else
            emit(word::PushConstant, 0);
        expect(Tok::Semicolon, "';'");
        emit(word::StopSpin);
        emitPiece(p);
        emit(a);
        return;
    }
    case Tok::Show:
    case Tok::Hide:
    case Tok::Cache:
    case Tok::DontCache:
    case Tok::Shade:
    case Tok::DontShade: {
        static constexpr std::int32_t words[] = {word::Show,      word::Hide,  word::Cache,
                                                 word::DontCache, word::Shade, word::DontShade};
        const std::int32_t w = words[static_cast<int>(cur_.kind) - static_cast<int>(Tok::Show)];
        advance();
        const PieceRef p = piece();
        expect(Tok::Semicolon, "';'");
        emit(w);
        emitPiece(p);
        return;
    }
    case Tok::EmitSfx: {
        advance();
        expression();
        expect(Tok::From, "'from'");
        const PieceRef p = piece();
        expect(Tok::Semicolon, "';'");
        emit(word::EmitSfx);
        emitPiece(p);
        return;
    }
    case Tok::WaitForTurn:
    case Tok::WaitForMove: {
        const bool turn = cur_.kind == Tok::WaitForTurn;
        advance();
        const PieceRef p = piece();
        if (turn)
            expect(Tok::Around, "'around'");
        else
            expect(Tok::Along, "'along'");
        const std::int32_t a = axis();
        expect(Tok::Semicolon, "';'");
        emit(turn ? word::WaitForTurn : word::WaitForMove);
        emitPiece(p);
        emit(a);
        return;
    }
    case Tok::Sleep:
    case Tok::Signal:
    case Tok::SetSignalMask:
    case Tok::DropUnit: {
        const std::int32_t w = cur_.kind == Tok::Sleep      ? word::Sleep
                               : cur_.kind == Tok::Signal   ? word::Signal
                               : cur_.kind == Tok::DropUnit ? word::DropUnit
                                                            : word::SetSignalMask;
        advance();
        expression();
        expect(Tok::Semicolon, "';'");
        emit(w);
        return;
    }
    case Tok::StartScript: call(word::StartScript); return;
    case Tok::CallScript: call(word::CallScript); return;
    case Tok::Explode: {
        advance();
        const PieceRef p = piece();
        expect(Tok::Type, "'type'");
        expression();
        expect(Tok::Semicolon, "';'");
        emit(word::Explode);
        emitPiece(p);
        return;
    }
    case Tok::PlaySound: {
        advance();
        expect(Tok::LParen, "'(' after 'play-sound'");
        if (cur_.kind != Tok::String) fail(cur_, "expected a sound name in quotes, found " + describe(cur_));
        const auto [it, added] =
            sounds_.emplace(std::string(cur_.view()), static_cast<std::int32_t>(unit_.sounds.size()));
        if (added) unit_.sounds.emplace_back(cur_.view());
        advance();
        expect(Tok::Comma, "','");
        expression();
        expect(Tok::RParen, "')'");
        expect(Tok::Semicolon, "';'");
        emit(word::PlaySound, it->second);
        return;
    }
    case Tok::Set:
        advance();
        unitValue();
        expect(Tok::To, "'to'");
        expression();
        expect(Tok::Semicolon, "';'");
        emit(word::Set);
        return;
    case Tok::AttachUnit: {
        advance();
        expression();
        expect(Tok::To, "'to'");
        const PieceRef p = piece();
        expect(Tok::Semicolon, "';'");
        emit(word::PushConstant);
        emitPiece(p);
        emit(word::PushConstant, 0);
        emit(word::AttachUnit);
        return;
    }
    case Tok::Return:
        advance();
        if (accept(Tok::Semicolon)) {
            emit(word::PushConstant, 0);
        } else {
            expression();
            expect(Tok::Semicolon, "';'");
        }
        emit(word::Return);
        return;
    case Tok::Identifier: {
        const Token start = cur_;
        advance();
        if (cur_.kind != Tok::Assign) fail(cur_, "expected '=' after " + describe(start) + ", found " + describe(cur_));
        const std::string_view text = start.view();
        std::int32_t pop, number;
        if (const std::int32_t* local = locals_.find(text)) {
            pop = word::PopLocal;
            number = *local;
        } else if (const Global* g = global(text); g && g->kind == Kind::Static) {
            pop = word::PopStatic;
            number = g->index;
        } else if (g) {
            fail(start,
                 "cannot assign to " + std::string(g->kind == Kind::Piece ? "piece " : "script ") + inQuotes(text));
        } else {
            fail(start, "unknown variable " + inQuotes(text));
        }
        advance();
        expression();
        expect(Tok::Semicolon, "';'");
        emit(pop, number);
        return;
    }
    default: fail(cur_, "expected a statement, found " + describe(cur_));
    }
}

void Compiler::binary(int minPrecedence) {
    unary();
    for (;;) {
        const Tok op = cur_.kind;
        const int p = binaryPrecedence(op);
        if (p == 0 || p < minPrecedence) return;
        advance();
        binary(p + 1);
        emit(operatorWord(op));
    }
}

void Compiler::unary() {
    NestingGuard guard(nesting_, [&] { fail(cur_, "expression nested too deeply"); });
    switch (cur_.kind) {
    case Tok::Minus: {
        markConstant();
        advance();
        // A '-' before a number or bracket constant is part of it.
        if (cur_.kind == Tok::Number || cur_.kind == Tok::LBracket || cur_.kind == Tok::Lt) {
            constant(true);
            return;
        }
        emit(word::PushConstant, 0);
        unary();
        emit(word::Sub);
        return;
    }
    case Tok::Not:
        advance();
        unary();
        emit(word::LogicalNot);
        return;
    case Tok::Tilde:
        advance();
        unary();
        emit(word::BitwiseNot);
        return;
    default: primary(); return;
    }
}

void Compiler::constant(bool negated) {
    // Where the constant starts (its '-' when it has one) is in `where_`.
    std::int32_t factor = 1;
    std::string_view digits;
    if (cur_.kind == Tok::Number) {
        digits = cur_.view();
        if (digits.find('.') != std::string_view::npos)
            fail(cur_, "the fraction " + describe(cur_) + " needs brackets: [ ] for a distance, < > for an angle");
        advance();
    } else {
        const bool linear = cur_.kind == Tok::LBracket;
        factor = linear ? LinearUnit : AngularUnit;
        advance();
        if (accept(Tok::Minus)) negated = !negated;
        if (cur_.kind != Tok::Number)
            fail(cur_,
                 std::string("expected a number inside ") + (linear ? "[ ]" : "< >") + ", found " + describe(cur_));
        digits = cur_.view();
        advance();
        if (linear)
            expect(Tok::RBracket, "']'");
        else
            expect(Tok::Gt, "'>'");
    }
    const std::optional<std::int32_t> value = scaledConstant(digits, factor, negated);
    if (!value) {
        add(Severity::Error, where_.at, where_.seq, "the constant is outside the 32-bit range");
        throw Recover{};
    }
    emit(word::PushConstant, *value);
}

void Compiler::unitValue() {
    if (isWord(cur_.kind)) {
        const std::int32_t number = unitValueNumber(cur_.view());
        if (number < 0) fail(cur_, "unknown unit value " + describe(cur_));
        emit(word::PushConstant, number);
        advance();
    } else if (cur_.kind == Tok::Number) {
        markConstant();
        constant(false);
    } else if (cur_.kind == Tok::LParen) {
        advance();
        expression();
        expect(Tok::RParen, "')'");
    } else {
        fail(cur_, "expected a unit value, found " + describe(cur_));
    }
}

void Compiler::primary() {
    switch (cur_.kind) {
    case Tok::Number:
    case Tok::LBracket:
    case Tok::Lt:
        markConstant();
        constant(false);
        return;
    case Tok::Identifier: name(); return;
    case Tok::LParen:
        advance();
        expression();
        expect(Tok::RParen, "')'");
        return;
    case Tok::Rand:
        advance();
        expect(Tok::LParen, "'(' after 'rand'");
        expression();
        expect(Tok::Comma, "','");
        expression();
        expect(Tok::RParen, "')'");
        emit(word::Rand);
        return;
    case Tok::Get: {
        advance();
        unitValue();
        if (!accept(Tok::LParen)) {
            emit(word::GetUnitValue);
            return;
        }
        int count = 0;
        if (!accept(Tok::RParen))
            for (;;) {
                if (count == 4) fail(cur_, "get takes at most four parameters");
                expression();
                ++count;
                if (accept(Tok::Comma)) continue;
                expect(Tok::RParen, "',' or ')'");
                break;
            }
        for (; count < 4; ++count) emit(word::PushConstant, 0);
        emit(word::Get);
        return;
    }
    default: fail(cur_, "expected a value, found " + describe(cur_));
    }
}

void Compiler::name() {
    const std::string_view text = cur_.view();
    if (const std::int32_t* local = locals_.find(text)) {
        emit(word::PushLocal, *local);
    } else if (const Global* g = global(text)) {
        if (g->kind == Kind::Script) fail(cur_, inQuotes(text) + " is a script, not a value");
        emit(g->kind == Kind::Static ? word::PushStatic : word::PushConstant, g->index);
    } else {
        // A piece may be declared later.
        emit(word::PushConstant);
        fixups_.push_back({Fixup::Kind::Value, static_cast<std::uint32_t>(unit_.scripts.size() - 1), here(), text,
                           cur_.at, cur_.seq});
        emit(0);
    }
    advance();
}

void Compiler::resolve() {
    for (const Fixup& f : fixups_) {
        const Global* g = global(f.name);
        std::vector<std::int32_t>& code = unit_.scripts[f.script].code;
        if (f.kind == Fixup::Kind::Script) {
            if (!g || g->kind != Kind::Script) {
                add(Severity::Error, f.at, f.seq,
                    (g ? inQuotes(f.name) + " is not a script" : "unknown script " + inQuotes(f.name)));
                continue;
            }
            code[f.pos] = g->index;
            const std::size_t params = paramCounts_[static_cast<std::size_t>(g->index)];
            if (params != f.argCount)
                add(Severity::Warning, f.at, f.seq,
                    inQuotes(f.name) + " is called with " + std::to_string(f.argCount) + " argument" +
                        (f.argCount == 1 ? "" : "s") + " but has " + std::to_string(params) + " parameter" +
                        (params == 1 ? "" : "s"));
            continue;
        }
        if (g && g->kind == Kind::Piece) {
            code[f.pos] = g->index;
            continue;
        }
        std::string message;
        if (f.kind == Fixup::Kind::Piece)
            message = g ? inQuotes(f.name) + " is not a piece" : "unknown piece " + inQuotes(f.name);
        else if (g && g->kind == Kind::Static)
            message = "static variable " + inQuotes(f.name) + " is used before its declaration";
        else if (g)
            message = inQuotes(f.name) + " is a script, not a value";
        else
            message = "unknown variable or piece " + inQuotes(f.name);
        add(Severity::Error, f.at, f.seq, std::move(message));
    }
}

} // namespace
} // namespace bos

CompileResult compileBos(std::string_view source, const std::string& fileName, const CompileOptions& options,
                         DiagnosticSink& diagnostics) {
    return bos::Compiler(options).run(source, fileName, diagnostics);
}

} // namespace quillmar
