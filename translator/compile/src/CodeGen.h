#pragma once

// The compiler's code generation: one script's syntax tree, as the parser
// built it, to the script's words in the standard layout, then the tail the
// `tail` setting gives it. Scripts come in the order of the unit, since jump
// targets and the tail rule count in the one code block they share.

#include "quillmar/Settings.h"
#include "quillmar/SyntaxTree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::bos {

// Where a word stands that no node was lowered to.
inline constexpr std::uint32_t NoWord = UINT32_MAX;

// A script that its tail rule leaves without PUSH_CONSTANT 0, RETURN and
// that can run on past its end.
enum class TailFault : std::uint8_t {
    None,
    ZeroWords, // it has no words at all
    JumpToEnd, // a jump that may be taken goes to its end
};

class CodeGen {
public:
    // `previousEndsInReturn`: whether the code block the unit continues
    // ended in RETURN. With `layout`, the place in the block of each
    // instruction with an operand that depends on the layout (a jump's
    // target, a script, a sound) is appended to it, in the order of the words.
    explicit CodeGen(bool previousEndsInReturn, std::vector<std::uint32_t>* layout = nullptr)
        : returnEnd_(previousEndsInReturn ? 0 : -1), layout_(layout) {}

    // Starts a code block of its own, for scripts compiled apart from those
    // before them and moved into place later: jump targets count from 0,
    // and the place in the block of each target word goes to `targets`, of
    // each sound's word to `sounds` (when given), so that they can be moved
    // and renumbered with them.
    void restart(bool previousEndsInReturn, std::vector<std::uint32_t>* targets, std::vector<std::uint32_t>* sounds) {
        codeBase_ = 0;
        returnEnd_ = previousEndsInReturn ? 0 : -1;
        targets_ = targets;
        sounds_ = sounds;
    }
    // Whether the block so far ends in RETURN.
    bool endsInReturn() const { return returnEnd_ == position(); }
    // Whether the last script had no words before its tail: only then does
    // what ends the script before it decide its tail (tail=code-block).
    bool lastWasEmpty() const { return lastWasEmpty_; }

    // Appends the words of the script `root` stands for, then its tail, to
    // `image` as the file stores them; `endsInTopLevelReturn` is what
    // tail=sound decides by. namePositions[i] becomes the place among the
    // script's words of the operand that the tree's name i stands for
    // (NoWord for a name that is never lowered).
    TailFault script(const syntax::Tree& tree, syntax::NodeId root, Tail tail, bool endsInTopLevelReturn,
                     std::string& image, std::vector<std::uint32_t>& namePositions);

private:
    // A binary operator whose left operand is being lowered, or its right.
    struct PendingOperator {
        syntax::NodeId id;
        bool rightDone;
    };

    void statement(syntax::NodeId id);
    void value(syntax::NodeId id);
    // A value other than a constant, local or static.
    void operation(syntax::NodeId id);
    void chain(syntax::NodeId root);
    // The word of a piece or script operand: its number, or a name
    // declared later.
    void emitOperand(syntax::NodeId id);

    // The words go to a buffer that is kept from script to script, with
    // room made before a script for the most its nodes can write: a var
    // one CREATE_LOCAL_VAR per name, every other node at most seven words
    // of its own (++x), and the tail three.
    static constexpr std::size_t NodeWords = 7, TailWords = 3;
    void makeRoom(std::size_t words) {
        const std::size_t size = here();
        if (buffer_.size() - size >= words) return;
        buffer_.resize(std::max(2 * buffer_.size(), size + words));
        out_ = buffer_.data() + size;
    }
    void emit(std::int32_t w) { *out_++ = w; }
    void emit(std::int32_t a, std::int32_t b) {
        out_[0] = a;
        out_[1] = b;
        out_ += 2;
    }
    std::uint32_t here() const { return static_cast<std::uint32_t>(out_ - buffer_.data()); }
    std::int64_t position() const { return codeBase_ + here(); }
    std::int32_t target(std::uint32_t pos) const { return static_cast<std::int32_t>(codeBase_ + pos); }
    void patch(std::uint32_t pos, std::uint32_t to) { buffer_[pos] = target(to); }
    void emitReturn();
    // An instruction with an operand that depends on the layout is written next.
    void noteLayout() {
        if (layout_) layout_->push_back(static_cast<std::uint32_t>(position()));
    }
    // A jump is written next.
    void noteTarget() {
        noteLayout();
        if (targets_) targets_->push_back(static_cast<std::uint32_t>(position() + 1));
    }
    // A jump whose target is patched later: the position of its operand.
    std::uint32_t emitJump(std::int32_t instruction);
    TailFault tail(Tail rule, bool endsInTopLevelReturn);

    const syntax::Tree* tree_ = nullptr;
    const syntax::Node* nodes_ = nullptr; // the tree's, in the order of their ids
    std::vector<std::uint32_t>* names_ = nullptr;
    std::vector<std::int32_t> buffer_;
    std::int32_t* out_ = nullptr; // where the script's next word goes
    std::int64_t codeBase_ = 0;
    std::int64_t returnEnd_; // the position right after the last RETURN
    std::vector<PendingOperator> pending_;
    std::vector<std::uint32_t> breaks_; // of the whiles being lowered, innermost last
    std::vector<std::uint32_t> jumps_;  // of this script, that may be taken
    std::vector<std::uint32_t>* targets_ = nullptr;
    std::vector<std::uint32_t>* sounds_ = nullptr;
    std::vector<std::uint32_t>* layout_;
    bool lastWasEmpty_ = false;
};

} // namespace quillmar::bos
