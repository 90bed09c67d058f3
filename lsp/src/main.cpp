// quillmar-lsp: the language server for BOS sources, over standard input
// and output.
#include "Protocol.h"
#include "Server.h"

#include "quillmar/Version.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace quillmar::lsp;

constexpr const char* Help = "Usage: quillmar-lsp [--help | --version]\n"
                             "\n"
                             "The language server for BOS unit scripts: editors start it and speak the\n"
                             "Language Server Protocol with it over standard input and output.\n"
                             "It reports the compiler's errors and warnings as you type, and answers\n"
                             "hover, go to definition, references, document symbols, completion and\n"
                             "signature help.\n"
                             "\n"
                             "Initialization options (all optional):\n"
                             "  includeDirs  folders searched for #include \"...\" after the file's own\n"
                             "  defines      [\"NAME\", \"NAME=TEXT\"] or {\"NAME\": \"TEXT\"}, as -D\n"
                             "  settings     {\"linear\": 65536, \"circle\": 65535, \"rounding\": \"nearest\",\n"
                             "                \"logic\": \"flat\", \"tail\": \"code-block\"}\n"
                             "A source's own #pragma quillmar lines come first, then these, then a\n"
                             "quillmar.toml found in the source's folder or above it.\n"
                             "\n"
                             "  --help     show this help and exit\n"
                             "  --version  show the version and exit\n";

// Messages read on their own thread, so that a compile never waits for the
// editor and a change that comes during one makes its result stale.
class Inbox {
public:
    void put(std::optional<std::string> message) {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        }
        ready_.notify_one();
    }
    // Every message waiting, after waiting for one until `until` (forever
    // without it).
    std::deque<std::optional<std::string>> take(std::optional<Clock::time_point> until, bool wait) {
        std::unique_lock lock(mutex_);
        const auto any = [&] { return !messages_.empty(); };
        if (wait) {
            if (until)
                ready_.wait_until(lock, *until, any);
            else
                ready_.wait(lock, any);
        }
        return std::exchange(messages_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::optional<std::string>> messages_;
};

int serve() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    Server server([](const Json& message) {
        const std::string out = frame(message.dump(-1, ' ', false, Json::error_handler_t::replace));
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    });
    // Shared with the reader, which may still sit in a read when the
    // editor says exit and the server returns.
    const auto shared = std::make_shared<Inbox>();
    Inbox& inbox = *shared;
    std::thread([shared] {
        MessageReader in(stdin);
        for (;;) {
            std::optional<std::string> message = in.next();
            const bool end = !message;
            shared->put(std::move(message));
            if (end) return;
        }
    }).detach();

    const auto run = [&](std::deque<std::optional<std::string>> batch) -> std::optional<int> {
        // A request cancelled by a later message of the same batch is
        // answered as cancelled, not worked out.
        std::vector<Json> messages;
        std::set<std::string> cancelled;
        bool end = false;
        for (auto& text : batch) {
            if (!text) { // the editor went away
                end = true;
                break;
            }
            Json m = Json::parse(*text, nullptr, false);
            if (m.is_object() && m.value("method", Json()) == "$/cancelRequest" && m.contains("params") &&
                m["params"].is_object() && m["params"].contains("id"))
                cancelled.insert(m["params"]["id"].dump());
            messages.push_back(m.is_discarded() ? Json(*text) : std::move(m));
        }
        for (const Json& m : messages) {
            if (m.is_string()) // not JSON: answered as such
                server.handleText(m.get<std::string>());
            else if (m.is_object() && m.contains("id") && m.contains("method") && cancelled.count(m["id"].dump()))
                server.cancelled(m);
            else
                server.handle(m);
            if (server.exited()) return server.exitCode();
        }
        if (end) return 1;
        return std::nullopt;
    };
    for (;;) {
        if (auto code = run(inbox.take(server.nextDue(), true))) return *code;
        server.compileDue(Clock::now());
        // What came in during the compile goes first: a change there makes
        // the diagnostics just compiled stale, and they are dropped.
        if (auto code = run(inbox.take(std::nullopt, false))) return *code;
        server.publishCompiled();
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quillmar-lsp %s\n", quillmar::VersionText);
            return 0;
        }
        // Editors pass --stdio; it is the only transport there is.
        if (std::strcmp(argv[i], "--stdio") == 0) continue;
        std::fprintf(stderr, "quillmar-lsp: unknown option '%s' (try --help)\n", argv[i]);
        return 2;
    }
    return serve();
}
