#pragma once

// The names a rebuilt unit is written with: pieces and scripts as the file
// spells them, the engine's parameter names for its entry points, and short
// made-up names for the other parameters, locals and statics that collide
// with nothing, letter case ignored.

#include "quillmar/CobView.h"
#include "quillmar/Diagnostic.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillmar {

class UnitNames {
public:
    // `leading`: each script's leading CREATE_LOCAL_VARs; `calls`: the most
    // arguments any call in the file passes it, -1 when nothing calls it.
    // Names the language cannot take are reported to `warnings`.
    UnitNames(const CobView& view, const std::vector<std::int32_t>& leading, const std::vector<std::int32_t>& calls,
              DiagnosticSink* warnings);

    std::string_view piece(std::size_t i) const { return view_.pieceName(i); }
    std::string_view script(std::size_t i) const { return view_.scriptName(i); }
    std::size_t staticCount() const { return statics_.size(); }
    const std::string& staticName(std::size_t i) const { return statics_[i]; }

    std::size_t parameterCount(std::size_t script) const { return scripts_[script].parameters; }
    // Whether the engine reads the script's first parameter back as a piece.
    bool pieceParameter(std::size_t script) const { return scripts_[script].pieceParameter; }
    // The name of local `index` of `script` (parameters first).
    std::string localName(std::size_t script, std::size_t index) const;

    // The piece and static-var declarations that open the text.
    void writeDeclarations(std::string& out) const;

private:
    struct ScriptInfo {
        std::size_t parameters = 0;
        std::int8_t entry = -1; // row of the engine's entry points, -1 for none
        bool pieceParameter = false;
    };
    std::string unique(std::string name) const;

    const CobView& view_;
    std::vector<std::string> lowered_; // what the made-up names must avoid
    std::unordered_set<std::string_view> taken_;
    std::vector<std::string> statics_;
    std::vector<ScriptInfo> scripts_;
};

} // namespace quillmar
