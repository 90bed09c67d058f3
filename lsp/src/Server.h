#pragma once

// The language server's state and its answers: open documents, their
// diagnostics (compiled a short while after the last change) and the
// requests an editor sends. Messages come in as JSON text and go out through
// a callback, so that the protocol tests, the fuzzer and the program drive
// the same code.

#include "quillmar/Compiler.h"
#include "quillmar/SourceIndex.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::lsp {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

class Server {
public:
    using Send = std::function<void(const Json& message)>;
    explicit Server(Send send);

    // Handles one message's text: a request is answered, a notification
    // acted on. Never throws: what goes wrong is an error response.
    void handleText(std::string_view text);
    void handle(const Json& message);
    // Answers a request that was cancelled before it was handled.
    void cancelled(const Json& request) const;

    // When the next document's diagnostics are due; nullopt when none waits.
    std::optional<Clock::time_point> nextDue() const;
    // Compiles every document due by `now`; its diagnostics wait for
    // publishCompiled(), so that messages which came in meanwhile can make
    // them stale first.
    void compileDue(Clock::time_point now);
    // Publishes the compiled diagnostics of each document not changed since.
    void publishCompiled();
    // Both at once, whatever is due (for tests).
    void publishAll() {
        compileDue(Clock::time_point::max());
        publishCompiled();
    }

    bool exited() const { return exited_; }
    // 0 when `shutdown` came before `exit`, else 1.
    int exitCode() const { return shutdown_ ? 0 : 1; }

    // How long after a change its diagnostics are compiled: changes that
    // come closer together are compiled once.
    std::chrono::milliseconds debounce{30};

private:
    struct Document {
        std::string uri, path; // path: the compiler's name for it
        std::string text;      // UTF-8, as the editor holds it
        std::vector<std::size_t> lineStarts;
        std::int64_t version = 0;
        std::optional<Clock::time_point> due;
        std::shared_ptr<const SourceIndex> index; // of `text`, built when first needed
        std::optional<Json> compiled;             // diagnostics of `version`, not yet published
        std::set<std::string> reads;              // the files its last compile or index asked for
        std::string_view line(int zeroBased) const;
    };

    Json dispatch(const std::string& method, const Json& params);
    void notify(const std::string& method, const Json& params) const;

    void initialize(const Json& params);
    void open(const Json& params);
    void change(const Json& params);
    void close(const Json& params);
    // After a document's text changed: its diagnostics are due then, and
    // those of every open document that read it no later.
    void changed(Document& doc, Clock::time_point due);

    Document* document(const Json& params);
    const SourceIndex& indexOf(Document& doc);
    // Reading includes adds them to the document's reads.
    CompileOptions optionsFor(Document& doc) const;
    Json diagnosticsOf(Document& doc);

    // Positions between the editor's form and the translator's.
    Json range(const Document& doc, int line, int column, int length) const;
    Json location(const SourcePlace& place, const Document& doc) const;
    std::pair<int, int> position(const Document& doc, const Json& params) const; // translator's line and column

    Json hover(Document& doc, const Json& params);
    Json definition(Document& doc, const Json& params);
    Json references(Document& doc, const Json& params);
    Json symbols(Document& doc);
    Json completion(Document& doc, const Json& params);
    Json signatureHelp(Document& doc, const Json& params);
    Json formatting(Document& doc, const Json& params); // the whole document, or the lines of params' range

    Send send_;
    std::map<std::string, Document> documents_;
    // From initializationOptions.
    std::vector<std::string> includeDirs_;
    std::vector<std::pair<std::string, std::string>> defines_;
    SettingValues settings_;
    bool initialized_ = false, shutdown_ = false, exited_ = false;
};

} // namespace quillmar::lsp
