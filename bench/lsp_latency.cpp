// How long after a change to a unit of about 50 KB (the largest real units'
// size) quillmar-lsp publishes its diagnostics, the debounce included:
// the server runs as an editor runs it, over pipes, and each change is one
// keystroke's edit in the middle of the text. Typing in bursts (changes a
// few milliseconds apart) is measured from the burst's last change.
//   lsp_latency PATH/TO/quillmar-lsp [CHANGES]
#include "RandomUnit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Runs the language server as a child process and exchanges framed JSON messages with it over two
// pipes. Reads block and nothing runs in the background, so the caller must wait only for messages
// the server is sure to send.
class Server {
public:
    explicit Server(const char* program) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::exit(2);
        pid_ = fork();
        if (pid_ == 0) {
            // The server talks over its standard input and output, so the pipe ends take the
            // places of descriptors 0 and 1. Its error output stays the benchmark's own.
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(program, program, static_cast<char*>(nullptr));
            // Reached only if execl fails. Unlike exit, _exit does not flush the output buffers
            // copied from the parent, which may still hold the line about the unit's size.
            _exit(127);
        }
        // The parent must drop the child's ends: while it held out[1] itself, reading would never
        // come to an end of file after the server stopped.
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "wb");
        from_ = fdopen(out[0], "rb");
    }
    ~Server() {
        // The protocol asks for shutdown before exit, and a server that got both ends with status
        // 0, which is what the check below expects.
        send({{"jsonrpc", "2.0"}, {"id", 999999}, {"method", "shutdown"}});
        send({{"jsonrpc", "2.0"}, {"method", "exit"}});
        std::fclose(to_);
        int status = 0;
        waitpid(pid_, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "lsp_latency: the server did not exit cleanly (status %d)\n", status);
    }
    void send(const Json& message) {
        const std::string body = message.dump();
        // The length counts the bytes of the body, not its characters.
        std::fprintf(to_, "Content-Length: %zu\r\n\r\n", body.size());
        std::fwrite(body.data(), 1, body.size(), to_);
        // Without the flush the message could stay in the buffer while the caller waits for an
        // answer to it.
        std::fflush(to_);
    }
    Json receive() {
        // Header lines other than Content-Length leave this untouched, and the blank line ends the
        // headers. If the output ends before any header, it stays 0 and parsing the empty body
        // throws.
        std::size_t length = 0;
        char line[256];
        while (std::fgets(line, sizeof line, from_)) {
            if (line[0] == '\r' || line[0] == '\n') break;
            std::sscanf(line, "Content-Length: %zu", &length);
        }
        std::string body(length, '\0');
        if (std::fread(body.data(), 1, length, from_) != length) std::exit(3);
        return Json::parse(body);
    }
    // Reads until the diagnostics of `version` arrive; how many they hold.
    std::size_t diagnosticsOf(int version) {
        // Messages read on the way are dropped, among them answers to requests and the diagnostics
        // of earlier versions.
        for (;;) {
            const Json m = receive();
            if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["version"] == version)
                return m["params"]["diagnostics"].size();
        }
    }

private:
    pid_t pid_;
    std::FILE* to_;
    std::FILE* from_;
};

const char* const Uri = "file:///bench/unit.bos";

// The range is empty, so the text is inserted at the start of the line and nothing is replaced.
// Ending the text with a newline keeps the line that was there whole, one line further down.
Json change(int version, int line, const std::string& text) {
    return {
        {"jsonrpc", "2.0"},
        {"method", "textDocument/didChange"},
        {"params",
         {{"textDocument", {{"uri", Uri}, {"version", version}}},
          {"contentChanges",
           {{{"range", {{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line}, {"character", 0}}}}},
             {"text", text}}}}}}};
}

// Needs at least one sample. The list is taken by value, so sorting leaves the caller's alone.
// With 100 samples the median is element 50 and the 95th percentile element 95, counted from 0.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %6.1f ms  95th %6.1f ms  max %6.1f ms  (%zu runs)\n", what, ms[ms.size() / 2],
                ms[ms.size() * 95 / 100], ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lsp_latency PATH/TO/quillmar-lsp [CHANGES]\n");
        return 2;
    }
    const int changes = argc > 2 ? std::atoi(argv[2]) : 100;
    quillmar::test::RandomUnitOptions options;
    options.sounds = false;
    options.helperScripts = 135;
    const std::string text = quillmar::test::randomUnitSource(11, options);
    // Not updated as the edits add lines, so the changes all go in at the same line number.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    std::printf("unit: %zu bytes, %d lines\n", text.size(), lines);

    Server server(argv[1]);
    server.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}});
    // The answer to initialize has to arrive before other messages may be sent.
    server.receive();
    server.send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params", {{"textDocument", {{"uri", Uri}, {"version", 1}, {"text", text}}}}}});
    // Waits out the first analysis, so that it does not count towards the first change.
    server.diagnosticsOf(1);

    // A comment line typed between two lines of the middle, one per change.
    int version = 1;
    std::vector<double> single, burst;
    for (int i = 0; i < changes; ++i) {
        const auto start = Clock::now();
        server.send(change(++version, lines / 2, "// a\n"));
        // Diagnostics here mean the edit changed more than a comment; the sample is still kept.
        if (server.diagnosticsOf(version) != 0) std::fprintf(stderr, "lsp_latency: the edit broke the unit\n");
        single.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    for (int i = 0; i < changes; ++i) {
        // These four changes and their pauses, 32 ms at least, come before the clock starts.
        // Diagnostics published for them are skipped while waiting for the fifth version.
        for (int k = 0; k < 4; ++k) {
            server.send(change(++version, lines / 2, "//\n"));
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
        const auto start = Clock::now();
        server.send(change(++version, lines / 2, "//\n"));
        server.diagnosticsOf(version);
        burst.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // A request right after a change: the source's index is built for it.
    std::vector<double> hover;
    for (int i = 0; i < changes; ++i) {
        server.send(change(++version, lines / 2, "//\n"));
        const auto start = Clock::now();
        server.send(
            {{"jsonrpc", "2.0"},
             {"id", 100 + i},
             {"method", "textDocument/hover"},
             {"params", {{"textDocument", {{"uri", Uri}}}, {"position", {{"line", lines / 3}, {"character", 8}}}}}});
        // The answer and the diagnostics may come in either order. The time is taken at the
        // answer, but the round goes on until both are in, so that no work on this change runs
        // into the next round. The hovered line, a third of the way down, lies above the
        // insertions and so does not shift.
        bool answered = false, published = false;
        while (!answered || !published) {
            const Json m = server.receive();
            // Notifications carry no id and give -1, which matches no request.
            if (m.value("id", -1) == 100 + i) {
                answered = true;
                hover.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            published = published || (m.value("method", "") == "textDocument/publishDiagnostics" &&
                                      m["params"]["version"] == version);
        }
    }
    report("one change to its diagnostics", single);
    report("a burst of 5 changes, from the last one", burst);
    report("a hover just after a change", hover);
    return 0;
}
