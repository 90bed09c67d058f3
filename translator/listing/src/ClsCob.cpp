#include "quillmar/ClsCob.h"

#include "AheadPool.h"
#include "NumberForms.h"
#include "TextBuffer.h"
#include "quillmar/CobError.h"
#include "quillmar/Instructions.h"
#include "quillmar/Version.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quillmar {
namespace {

constexpr std::string_view CrLf = "\r\n";
constexpr std::int32_t MoveDivisor = LinearUnit;
constexpr std::int32_t AngleDivisor = AngularUnit;
// The most text a stretch translated side by side may hold before it stops
// and leaves the rest to the translation in order: hostile files can make
// much more text than code, and several stretches are held at once.
constexpr std::size_t StretchTextCap = std::size_t{4} << 20;

std::string decimal(std::int64_t value) { return std::to_string(static_cast<long long>(value)); }

std::string hex(std::int32_t value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += Digits[(static_cast<std::uint32_t>(value) >> shift) & 0xF];
    return text;
}

template <typename Where>
void checkTextLimit(std::size_t textSize, std::size_t limit, const Where& where) {
    if (textSize > limit)
        throw CobError(where() + ": the translated text would exceed the limit of " +
                       decimal(static_cast<std::int64_t>(limit)) + " bytes");
}

const char* instructionName(std::int32_t code) {
    switch (code) {
    case word::Move: return "MOVE";
    case word::Turn: return "TURN";
    case word::Spin: return "SPIN";
    case word::StopSpin: return "STOP-SPIN";
    case word::Show: return "SHOW";
    case word::Hide: return "HIDE";
    case word::Cache: return "CACHE";
    case word::DontCache: return "DONT-CACHE";
    case word::MoveNow: return "MOVE NOW";
    case word::TurnNow: return "TURN NOW";
    case word::DontShade: return "DONT-SHADE";
    case word::WaitForTurn: return "WAIT-FOR-TURN";
    case word::Sleep: return "sleep";
    case word::GetUnitValue: return "get";
    case word::Less: return "comparison <";
    case word::LessEqual: return "comparison <=";
    case word::Equal: return "comparison ==";
    case word::NotEqual: return "comparison !=";
    case word::StartScript: return "START-SCRIPT";
    case word::CallScript: return "CALL-SCRIPT";
    case word::Jump: return "JUMP";
    case word::JumpIfZero: return "IF NOT";
    case word::Signal: return "SIGNAL";
    case word::SetSignalMask: return "SET SIGNAL MASK";
    case word::Explode: return "EXPLODE";
    default: return "instruction";
    }
}

} // namespace

std::string readCobFile(const std::string& filename) {
    const std::filesystem::path path(std::u8string(filename.begin(), filename.end()));
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) throw CobError("cannot read: it is a folder");
    // A FIFO without a writer would block the open for ever, and a device
    // such as /dev/zero never ends.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw CobError("cannot read: not a regular file");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int reason = errno;
        throw CobError("cannot open: " +
                       (reason ? std::generic_category().message(reason) : std::string("unknown reason")));
    }
    std::string data;
    const auto expected = std::filesystem::file_size(path, ec);
    if (!ec) {
        data.resize(static_cast<std::size_t>(expected));
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<std::size_t>(in.gcount()));
    }
    // The file may have grown since its size was taken: read to the real end.
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        data.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        const int reason = errno;
        throw CobError("cannot read: " +
                       (reason ? std::generic_category().message(reason) : std::string("read error")));
    }
    return data;
}

// The translation of scripts one after another. The skip count and the
// pending condition are the state that carries from one script to the next;
// a walk can start from any such state, which lets stretches of scripts be
// translated side by side and joined where their states agree.
class ClsCob::Walk {
public:
    struct State {
        std::int32_t skip = 0;
        std::size_t pendingLength = 0;
        char pending[2 * forms::MaxLength + 8] = {};

        bool operator==(const State& other) const {
            return skip == other.skip &&
                   std::string_view(pending, pendingLength) == std::string_view(other.pending, other.pendingLength);
        }
    };

    // Text goes to `out`; `textBefore` is how much text came before it, for
    // the text limit.
    Walk(const ClsCob& cob, TextBuffer& out, std::size_t textBefore, std::size_t limit)
        : cob_(cob), text_(out), textBefore_(textBefore), limit_(limit) {}

    State& state() { return state_; }
    void setTextBefore(std::size_t bytes) { textBefore_ = bytes; }

    // Appends script `index`: its heading, its body and the empty line after
    // it. On an error the body is dropped, the heading stays, and the error
    // passes on.
    void script(std::size_t index, const CobView::WordRun& code) {
        script_ = index;
        code_ = &code;
        put(cob_.File.scriptName(index), "()\r\n");
        checkTextLimit(textBefore_ + text_.size(), limit_, [this] { return where(); });
        const std::size_t bodyStart = text_.size();
        try {
            body(code);
        } catch (...) {
            text_.truncate(bodyStart);
            throw;
        }
    }

private:
    void body(const CobView::WordRun& code) {
        if (code.count == 0) {
            put("\t{\r\n\t}\r\n");
        } else {
            // The walk visits word 0 first, so the opening brace comes first.
            put("\t{\r\n");
            const std::int64_t last = static_cast<std::int64_t>(code.count) - 1;
            last_ = last;
            for (std::int64_t j = 0; j <= last; j += std::int64_t{state_.skip} + 1) {
                visit(j, word(j));
                if (j == last) put("\t}\r\n");
            }
        }
        put("\r\n");
    }

    std::string where() const {
        return "script " + decimal(static_cast<std::int64_t>(script_)) + " (" +
               shortName(cob_.File.scriptName(script_)) + ")";
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw CobError(where() + ", word " + decimal(j_) + ": " + instructionName(word_) + " (" + hex(word_) + ") " +
                       what);
    }

    std::int32_t word(std::int64_t at) const { return (*code_)[static_cast<std::size_t>(at)]; }

    // The checks stay small enough to inline into every instruction; the
    // messages are made out of line, only when a check fails.
    std::int32_t before(int k) const {
        const std::int64_t at = j_ - k;
        if (at < 0) failOutside(at);
        return word(at);
    }

    std::int32_t after(int k) const {
        const std::int64_t at = j_ + k;
        if (at > last_) failOutside(at);
        return word(at);
    }

    // The operand after the instruction, as the number of one of `count` pieces or scripts.
    std::size_t numbered(std::size_t count, const char* what) const {
        const std::int32_t number = after(1);
        if (number < 0 || static_cast<std::size_t>(number) >= count) failUnnamed(number, count, what);
        return static_cast<std::size_t>(number);
    }

    [[noreturn]] void failOutside(std::int64_t at) const {
        if (at < 0) fail("reads word " + decimal(at) + ", before the script's first word");
        fail("reads word " + decimal(at) + ", beyond the script's last word " + decimal(last_));
    }

    [[noreturn]] void failUnnamed(std::int32_t number, std::size_t count, const char* what) const {
        fail(std::string("names ") + what + " " + decimal(number) + ", but the file has " +
             decimal(static_cast<std::int64_t>(count)) + " " + what + "s");
    }
    std::string_view piece() const { return cob_.File.pieceName(numbered(cob_.File.pieceCount(), "piece")); }
    std::string_view scriptName() const { return cob_.File.scriptName(numbered(cob_.File.scriptCount(), "script")); }
    std::string_view axis() const { return AxisName(after(2)); }

    // The parts a line is made of. Operands are read before the line is
    // written (the callers read them in the order of the line), so a fault
    // leaves no half line behind.
    struct TwoDecimal {
        std::int32_t word, divisor;
    };
    struct ZeroOrTwoDecimal {
        std::int32_t word, divisor;
    };
    struct Whole {
        std::int32_t word, divisor;
    };
    struct Decimal {
        std::int32_t value;
    };

    template <std::size_t N>
    static std::size_t length(const char (&)[N]) {
        return N - 1;
    }
    static std::size_t length(std::string_view text) { return text.size(); }
    static std::size_t length(TwoDecimal) { return forms::MaxLength; }
    static std::size_t length(ZeroOrTwoDecimal) { return forms::MaxLength; }
    static std::size_t length(Whole) { return forms::MaxLength; }
    static std::size_t length(Decimal) { return forms::MaxLength; }

    template <std::size_t N>
    static char* write(char* out, const char (&text)[N]) {
        std::memcpy(out, text, N - 1);
        return out + N - 1;
    }
    static char* write(char* out, std::string_view text) {
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    static char* write(char* out, TwoDecimal n) { return forms::writeTwoDecimal(out, n.word, n.divisor); }
    static char* write(char* out, ZeroOrTwoDecimal n) { return forms::writeZeroOrTwoDecimal(out, n.word, n.divisor); }
    static char* write(char* out, Whole n) { return forms::writeWhole(out, n.word, n.divisor); }
    static char* write(char* out, Decimal n) { return forms::writeDecimal(out, n.value); }

    template <typename... Parts>
    void put(const Parts&... parts) {
        char* out = text_.reserve((length(parts) + ... + 0));
        ((out = write(out, parts)), ...);
        text_.commit(out);
    }

    // An instruction line: one TAB, the parts, CR LF; then the skip count.
    template <typename... Parts>
    void line(std::int32_t skip, const Parts&... parts) {
        put("\t", parts..., "\r\n");
        state_.skip = skip;
        checkTextLimit(textBefore_ + text_.size(), limit_, [this] { return where(); });
    }

    bool atLastWord() const { return j_ == last_; }

    // The pending condition: two numbers and an operator, so it fits a
    // small fixed buffer; "True" stands in when it is empty.
    template <std::size_t N>
    void compare(const char (&op)[N]) {
        const std::int32_t left = before(2), right = before(1);
        char* out = forms::writeDecimal(state_.pending, left);
        out = write(out, op);
        state_.pendingLength = static_cast<std::size_t>(forms::writeDecimal(out, right) - state_.pending);
        state_.skip = 0;
    }
    std::string_view takeCondition() {
        const std::string_view condition =
            state_.pendingLength ? std::string_view(state_.pending, state_.pendingLength) : "True";
        state_.pendingLength = 0;
        return condition;
    }

    static constexpr std::uint32_t group(std::uint32_t code) { return (code >> 12) & 0xFFFu; }

    // Every instruction word but two has the form 0x10nnn000: testing that
    // here, in the walk's own loop, turns away the many operand and push
    // words with one comparison and leaves a dense switch on nnn.
    void visit(std::int64_t j, std::int32_t code) {
        const auto bits = static_cast<std::uint32_t>(code);
        if ((bits & 0xFFF00FFFu) == 0x10000000u) {
            j_ = j;
            dispatch(code);
        } else if (bits == 0)
            state_.skip = 0;
        else if (bits == 0x6C697542u)
            state_.skip = 37; // the bytes "Buil"
        // any other word: no text, skip count unchanged
    }

    void dispatch(std::int32_t code) {
        const auto bits = static_cast<std::uint32_t>(code);
        word_ = code;
        switch (group(bits)) {
        // Motion, visibility, effects and timing.
        case group(word::Move): {
            const auto p = piece();
            const auto a = axis();
            const auto target = before(1), speed = before(3);
            line(2, "MOVE ", p, " TO", a, "<", TwoDecimal{target, MoveDivisor}, "> ", "SPEED <",
                 TwoDecimal{speed, MoveDivisor}, ">;");
            break;
        }
        case group(word::Turn): {
            const auto p = piece();
            const auto a = axis();
            const auto target = before(1), speed = before(3);
            line(2, "TURN ", p, " TO", a, "<", ZeroOrTwoDecimal{target, AngleDivisor}, ">", " SPEED ", "<",
                 TwoDecimal{speed, AngleDivisor}, ">;");
            break;
        }
        case group(word::Spin): {
            const auto p = piece();
            const auto a = axis();
            line(2, "SPIN ", p, " around", a, "SPEED <", Whole{before(1), AngleDivisor}, ">");
            break;
        }
        case group(word::StopSpin): line(2, "STOP-SPIN ", piece()); break;
        case group(word::Show):
            if (!atLastWord()) line(1, "SHOW ", piece(), ";");
            break;
        case group(word::Hide):
            if (!atLastWord()) line(1, "HIDE ", piece(), ";");
            break;
        case group(word::Cache):
            if (!atLastWord()) line(1, "CACHE ", piece(), ";");
            break;
        case group(word::DontCache):
            if (!atLastWord()) line(1, "DONT-CACHE ", piece(), ";");
            break;
        case group(word::MoveNow): {
            const auto p = piece();
            const auto a = axis();
            line(2, "MOVE ", p, " TO", a, "<", ZeroOrTwoDecimal{before(1), MoveDivisor}, ">", " NOW;");
            break;
        }
        case group(word::TurnNow): {
            const auto p = piece();
            const auto a = axis();
            line(2, "TURN ", p, " to", a, "<", ZeroOrTwoDecimal{before(1), AngleDivisor}, ">", " NOW;");
            break;
        }
        case group(word::DontShade):
            if (!atLastWord()) line(1, "DONT-SHADE ", piece(), ";");
            break;
        case group(word::EmitSfx): line(1, "Emit_SFX"); break;
        case group(word::WaitForTurn): {
            const auto p = piece();
            line(2, "WAIT-FOR-TURN ", p, " AROUND", axis(), ";");
            break;
        }
        case group(word::WaitForMove): line(2, "WAIT-FOR-MOVE"); break;
        case group(word::Sleep): line(0, "sleep", " <", Decimal{before(1)}, ">;"); break;
        // Arithmetic and comparisons.
        case group(word::Add): line(0, "Add"); break;
        case group(word::Sub): line(0, "Subtract"); break;
        case group(word::Mul): line(0, "multiply"); break;
        case group(word::Div): line(0, "divide"); break;
        case group(word::BitwiseOr): line(0, "BITWISE_OR"); break;
        case group(word::Rand): line(0, "RAND"); break;
        case group(word::GetUnitValue): line(0, "get", " <", UnitValueName(before(1)), ">;"); break;
        case group(word::Less): compare(" < "); break;
        case group(word::LessEqual): compare(" <= "); break;
        case group(word::Equal): compare(" == "); break;
        case group(word::NotEqual): compare(" != "); break;
        case group(word::LogicalAnd): line(0, "COMPARE_AND"); break;
        case group(word::LogicalOr): line(0, "COMPARE_OR"); break;
        case group(word::LogicalNot): line(0, "COMPARE_NOT"); break;
        // Control flow and script calls.
        case group(word::StartScript): line(2, "START-SCRIPT ", scriptName(), "();"); break;
        case group(word::CallScript):
            if (!atLastWord()) line(2, "CALL-SCRIPT ", scriptName(), "();");
            break;
        case group(word::Jump): line(1, "JUMP <", Decimal{after(1)}, ">;"); break;
        case group(word::JumpIfZero): {
            const auto target = after(1);
            line(1, "IF NOT ", takeCondition(), ", JUMP TO <", Decimal{target}, ">;");
            break;
        }
        // Signals, explosions and units.
        case group(word::Signal): line(0, "SIGNAL", "<", Decimal{before(1)}, ">;"); break;
        case group(word::SetSignalMask): line(0, "SET SIGNAL MASK", "<", Decimal{before(1)}, ">;"); break;
        case group(word::Explode): {
            const auto pieceNumber = after(1);
            line(1, "EXPLODE ", Decimal{pieceNumber}, "AS TYPE ", Decimal{before(1)}, ";");
            break;
        }
        case group(word::Set): line(0, "SET VALUE"); break;
        case group(word::AttachUnit): line(0, "ATTACH UNIT"); break;
        case group(word::DropUnit): line(0, "DROP UNIT"); break;
        default: break; // no text, skip count unchanged
        }
    }

    const ClsCob& cob_;
    TextBuffer& text_;
    std::size_t textBefore_;
    std::size_t limit_;
    State state_;
    const CobView::WordRun* code_ = nullptr;
    std::size_t script_ = 0;
    std::int64_t j_ = 0;
    std::int64_t last_ = -1;
    std::int32_t word_ = 0;
};

void ClsCob::LoadCob(const std::string& filename) {
    if (filename.empty()) return;
    const std::string image = readCobFile(filename);
    LoadCobImage(image);
}

void ClsCob::LoadCobImage(std::string_view image) {
    // The names are views into the image, which the caller may free once
    // this returns: the file counts as closed on every way out.
    struct CloseFile {
        ClsCob& cob;
        ~CloseFile() { cob.File = {}; }
    } closeFile{*this};
    HandedOver = 0;

    File = CobView::read(image, Warnings, ReadingRule::Listing);
    Header = File.header();
    Diagnostics.clear();
    const CobFault* fault = File.fault();
    if (fault && fault->step == CobFault::Step::Version) {
        TxtStr.clear();
        if (!image.empty()) Diagnostics.push_back(refusedVersion(image));
        return;
    }
    TxtStr.assign("// Beta Version of Quillmar -" + std::to_string(VersionMajor) + "." + std::to_string(VersionMinor) +
                  "." + std::to_string(VersionRevision) + "//\r\n");
    // Realistic files make about as much text as they have bytes; reserving
    // that once spares the copies of a doubling string.
    if (!Sink) TxtStr.reserve(std::min(image.size() + image.size() / 4 + 4096, TextLimit));
    ReadPieces();
    // The scripts' count, tables, names and starts come next; their fault
    // stops the text after the piece line.
    if (File.fault()) throw CobError(File.fault()->message);
    DecodeScripts();
}

// The piece line, name by name, up to a fault in the piece count or table.
void ClsCob::ReadPieces() {
    using Step = CobFault::Step;
    const CobFault* fault = File.fault();
    const auto stopAt = [fault](Step step, std::size_t entry = 0) {
        if (fault && fault->step == step && fault->entry == entry) throw CobError(fault->message);
    };
    stopAt(Step::PieceCount);
    if (File.pieceCount() == 0) return; // no piece line
    TxtStr += "piece ";
    stopAt(Step::PieceTable);
    for (std::size_t i = 0; i < File.pieceCount(); ++i) {
        stopAt(Step::PieceName, i);
        TxtStr += File.pieceName(i);
        TxtStr += i + 1 < File.pieceCount() ? ',' : ';';
        checkTextLimit(TxtStr.size(), TextLimit, [] { return std::string("piece declaration"); });
    }
}

void ClsCob::DecodeScripts() {
    if (Header.PieceCount > 0) TxtStr += CrLf; // ends the piece line
    const std::size_t scripts = File.scriptCount();

    // The words of script i from the read position on, which moves past
    // them, by the listing's rule of the format layer.
    const auto wordsOf = [this](std::size_t i, std::int64_t& readPosition) {
        return File.scriptWords(i, readPosition);
    };
    // Finished text goes to TxtStr, and from there to the sink in pieces.
    const auto handOver = [&](std::string_view text) {
        HandedOver += text.size();
        Sink(text);
    };
    const auto emit = [&](std::string_view text) {
        if (Sink && text.size() >= SinkPiece) {
            if (!TxtStr.empty()) handOver(TxtStr);
            TxtStr.clear();
            handOver(text);
            return;
        }
        TxtStr.append(text);
        if (Sink && TxtStr.size() >= SinkPiece) {
            handOver(TxtStr);
            TxtStr.clear();
        }
    };

    // Script i in order, from the state the scripts before it left.
    TextBuffer scratch;
    Walk walk(*this, scratch, 0, TextLimit);
    std::int64_t readPosition = File.firstWordOffset();
    const auto translate = [&](std::size_t i) {
        const CobView::WordRun words = wordsOf(i, readPosition);
        scratch.clear();
        walk.setTextBefore(HandedOver + TxtStr.size());
        try {
            walk.script(i, words);
        } catch (...) {
            emit(scratch.view()); // the heading stays
            throw;
        }
        emit(scratch.view());
    };

    // Stretches of scripts for side-by-side translation.
    struct Stretch {
        std::size_t first, end;
        std::int64_t readPosition;
        std::int64_t leadPosition; // the read position of the script before first
    };
    std::vector<Stretch> stretches;
    if (Threads > 1) {
        std::int64_t position = readPosition, before = readPosition;
        std::size_t words = 0;
        for (std::size_t i = 0; i < scripts; ++i) {
            if (stretches.empty() || words >= ChunkWords || i - stretches.back().first >= ChunkWords) {
                if (!stretches.empty()) stretches.back().end = i;
                stretches.push_back({i, scripts, position, before});
                words = 0;
            }
            before = position;
            words += wordsOf(i, position).count;
        }
    }
    if (stretches.size() < 2) {
        for (std::size_t i = 0; i < scripts; ++i) translate(i);
        return;
    }

    // A stretch is translated from a guess of the state the scripts before
    // it leave: the state the script just before it leaves when translated
    // from the state a file starts with, for the states of most scripts
    // agree again after one script. Where that guess proves right, or the
    // states agree again after some scripts, its text is taken as it is; the
    // scripts before that, and any script where it stopped (an error, or
    // more text than a stretch may hold), are translated again in order.
    struct Speculation {
        TextBuffer text;
        std::vector<std::size_t> ends;   // text offset before script first + m
        std::vector<Walk::State> states; // state before script first + m
        std::size_t stoppedAt = 0;       // first script not translated
    };
    const auto speculate = [this, &stretches, &wordsOf](std::size_t k, Speculation& result) {
        const Stretch& stretch = stretches[k];
        result.text.clear();
        result.ends.clear();
        result.states.clear();
        Walk guess(*this, result.text, 0, std::min(TextLimit, StretchTextCap));
        if (stretch.first > 0) {
            std::int64_t lead = stretch.leadPosition;
            try {
                guess.script(stretch.first - 1, wordsOf(stretch.first - 1, lead));
            } catch (const CobError&) {
                guess.state() = {};
            }
            result.text.clear();
        }
        std::int64_t position = stretch.readPosition;
        result.stoppedAt = stretch.end;
        result.ends.push_back(0);
        result.states.push_back(guess.state());
        for (std::size_t i = stretch.first; i < stretch.end; ++i) {
            const CobView::WordRun words = wordsOf(i, position);
            const std::size_t start = result.text.size();
            try {
                guess.script(i, words);
            } catch (const CobError&) {
                result.text.truncate(start);
                result.stoppedAt = i;
                break;
            }
            result.ends.push_back(result.text.size());
            result.states.push_back(guess.state());
        }
    };

    // Up to twice as many stretches as threads are translated ahead, each on
    // a thread of its own; the in-order join below is what bounds the speed.
    AheadPool<Speculation> pool(stretches.size(), 2 * Threads, 2 * std::size_t{Threads}, speculate);
    if (!pool.started()) {
        for (std::size_t i = 0; i < scripts; ++i) translate(i);
        return;
    }
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        const Stretch& stretch = stretches[k];
        const Speculation& guessed = pool.take(k);
        for (std::size_t i = stretch.first; i < stretch.end;) {
            const std::size_t m = i - stretch.first, n = guessed.stoppedAt - stretch.first;
            const bool agrees = i < guessed.stoppedAt && walk.state() == guessed.states[m];
            const std::size_t bytes = agrees ? guessed.ends[n] - guessed.ends[m] : 0;
            if (agrees && HandedOver + TxtStr.size() + bytes <= TextLimit) {
                emit(guessed.text.view().substr(guessed.ends[m], bytes));
                walk.state() = guessed.states[n];
                for (; i < guessed.stoppedAt; ++i) wordsOf(i, readPosition);
            } else {
                translate(i++);
            }
        }
        pool.giveBack();
    }
}

std::string ClsCob::TabString(const std::int32_t& Level) {
    return Level < 0 ? std::string() : std::string(static_cast<std::size_t>(Level) + 1, '\t');
}

std::string_view ClsCob::AxisName(const std::int32_t& axis) {
    switch (axis) {
    case 0: return " x-axis ";
    case 1: return " y-axis ";
    case 2: return " z-axis ";
    default: return {};
    }
}

std::string_view ClsCob::UnitValueName(const std::int32_t& number) {
    static constexpr std::string_view Names[] = {"ACTIVATION",
                                                 "STANDINGMOVEORDERS",
                                                 "STANDINGFIREORDERS",
                                                 "HEALTH",
                                                 "INBUILDSTANCE",
                                                 "BUSY",
                                                 "PIECE_XY",
                                                 "PIECE_Y",
                                                 "UNIT_XZ",
                                                 "UNIT_Y",
                                                 "UNIT_HEIGHT",
                                                 "XZ_ATAN",
                                                 "XZ_HYPOT",
                                                 "ATAN",
                                                 "HYPOT",
                                                 "GROUND_HEIGHT",
                                                 "BUILD_PERCENT_LEFT",
                                                 "YARD_OPEN",
                                                 "BUGGER_OFF",
                                                 "ARMORED"};
    return number >= 1 && number <= 20 ? Names[number - 1] : std::string_view();
}

void ClsCob::ClearLong(std::int32_t& Target) { Target = 0; }

int ClsCob::CompileMacro(const std::string& OutputFile, TextTarget& updates) {
    (void)OutputFile; // kept for callers that name an output; nothing is written
    updates.setText("Starting the preprocessor...");
    updates.setText("Running Preprocessor...");
    return 0;
}

void ClsCob::CopyBuffer(const std::string& Source, std::vector<std::string>& Dest) const {
    constexpr std::string_view Separator = CrLf;
    Dest.assign(1, std::string());
    std::size_t start = 0;
    std::size_t n = 0;
    for (std::size_t found; (found = Source.find(Separator, start)) != std::string::npos;
         start = found + Separator.size()) {
        Dest.resize(n + 1);
        Dest[n++] = Source.substr(start, found - start);
    }
    if (start < Source.size()) {
        Dest.resize(n + 1);
        Dest[n] = Source.substr(start);
    }
}

} // namespace quillmar
