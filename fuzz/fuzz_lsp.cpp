// The language server never crashes or hangs, whatever an editor sends. An
// input that starts with a frame header is a stream of framed messages to an
// initialized server; any other input is a document's text, opened, edited
// in its middle and asked every kind of request at places taken from it.
#include "FuzzLimits.h"
#include "Protocol.h"
#include "Server.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using quillmar::lsp::Json;

const char* const Uri = "file:///fuzz/unit.bos";

void stream(quillmar::lsp::Server& server, std::string_view data) {
    std::FILE* in = std::tmpfile();
    if (!in) return;
    std::fwrite(data.data(), 1, data.size(), in);
    std::rewind(in);
    quillmar::lsp::MessageReader reader(in);
    while (const auto message = reader.next()) {
        server.handleText(*message);
        if (server.exited()) break;
    }
    std::fclose(in);
}

void document(quillmar::lsp::Server& server, std::string_view data) {
    // The text as an editor would hold it: valid UTF-8 (JSON strings are).
    std::string text;
    for (const char c : data) text.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    server.handle(Json{{"jsonrpc", "2.0"},
                       {"method", "textDocument/didOpen"},
                       {"params", {{"textDocument", {{"uri", Uri}, {"version", 1}, {"text", text}}}}}});
    server.publishAll();
    int id = 10;
    const auto ask = [&](const char* method, int line, int character) {
        server.handle(Json{{"jsonrpc", "2.0"},
                           {"id", ++id},
                           {"method", method},
                           {"params",
                            {{"textDocument", {{"uri", Uri}}},
                             {"position", {{"line", line}, {"character", character}}},
                             {"range",
                              {{"start", {{"line", line}, {"character", 0}}},
                               {"end", {{"line", line + 2}, {"character", character}}}}},
                             {"context", {{"includeDeclaration", true}}}}}});
    };
    static const char* const Methods[] = {"textDocument/hover",           "textDocument/definition",
                                          "textDocument/references",      "textDocument/completion",
                                          "textDocument/signatureHelp",   "textDocument/documentSymbol",
                                          "textDocument/rangeFormatting", "textDocument/formatting"};
    // Places from the text's bytes, a few of them.
    for (std::size_t i = 0; i + 1 < data.size() && i < 32; i += 8)
        for (const char* method : Methods)
            ask(method, static_cast<unsigned char>(data[i]) % 32, static_cast<unsigned char>(data[i + 1]) % 80);
    // An edit in the middle, then everything again.
    server.handle(
        Json{{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params",
              {{"textDocument", {{"uri", Uri}, {"version", 2}}},
               {"contentChanges",
                {{{"range", {{"start", {{"line", 1}, {"character", 3}}}, {"end", {{"line", 2}, {"character", 1}}}}},
                  {"text", text.substr(0, text.size() / 2)}}}}}}});
    server.publishAll();
    for (const char* method : Methods) ask(method, 1, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size > quillmar::fuzz::TextLimit) return 0;
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::size_t sent = 0;
    quillmar::lsp::Server server([&](const Json& message) {
        // Every message must serialize, as the program writes it.
        sent += message.dump(-1, ' ', false, Json::error_handler_t::replace).size();
    });
    server.debounce = std::chrono::milliseconds(0);
    server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    if (data.starts_with("Content-Length"))
        stream(server, data);
    else
        document(server, data);
    return sent > 0 ? 0 : 1;
}
