// The language server's messages in and out: the server is driven as an
// editor drives it, and what it sends back is read field by field.
#include "Server.h"

#include "Protocol.h"
#include "RandomUnit.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quillmar::lsp {
namespace {

// The document that Session's methods use when no other is named. It need not exist on disk, since
// open() sends the text along.
const char* const MainUri = "file:///units/unit.bos";

// A unit with one error (line 7, `x`) and every kind of name.
const char* const Unit = "#define FACING 82\n"                         // 0
                         "piece base, turret;\n"                       // 1
                         "static-var busy;\n"                          // 2
                         "AimPrimary(heading, pitch)\n"                // 3
                         "{\n"                                         // 4
                         "\tvar t;\n"                                  // 5
                         "\tturn turret to y-axis <90> speed 50;\n"    // 6
                         "\tx = get FACING + get HEALTH;\n"            // 7
                         "\tcall-script Helper(t, 0);\n"               // 8
                         "\treturn (1);\n"                             // 9
                         "}\n"                                         // 10
                         "Helper(amount, delay) { busy = amount; }\n"; // 11

// One server and everything it sent.
class Session {
public:
    // The debounce is set to zero before the first message, so changes are due at once unless a
    // test sets another value. The two messages are the handshake a client has to make before
    // other requests are answered.
    explicit Session(const Json& initializationOptions = Json::object()) {
        server_.debounce = std::chrono::milliseconds(0);
        request("initialize", {{"processId", nullptr}, {"initializationOptions", initializationOptions}});
        notify("initialized", Json::object());
    }

    // The message carries no id, which in JSON-RPC marks a notification, so no response is looked
    // for.
    void notify(const std::string& method, const Json& params) {
        server_.handle(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }
    // The whole response to a request.
    Json request(const std::string& method, const Json& params) {
        // Ids count up from 1, the first one going to initialize in the constructor. They must
        // differ within a session, because the search below takes the oldest message with a
        // matching id.
        const int id = ++lastId_;
        server_.handle(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        // The search runs straight after handle() returns, so the response has to be sent within
        // that call. Published diagnostics are passed over because they carry no id.
        for (const Json& m : sent_)
            if (m.contains("id") && m["id"] == id) return m;
        ADD_FAILURE() << "no response to " << method;
        // The failure does not stop the test. The caller goes on with a null value, which most
        // likely fails its own comparison too.
        return {};
    }
    // Reading a missing member of the returned copy adds it as null. An error response has no
    // result, so it reads here just like an answer of null.
    Json result(const std::string& method, const Json& params) { return request(method, params)["result"]; }
    // Line and character count from 0, and characters are UTF-16 units. The context matters to a
    // references request, and sending it with the other methods too lets one helper serve them.
    Json at(const std::string& method, int line, int character, const char* uri = MainUri) {
        return result(method, {{"textDocument", {{"uri", uri}}},
                               {"position", {{"line", line}, {"character", character}}},
                               {"context", {{"includeDeclaration", true}}}});
    }

    // Tests also call this for a document that is already open, to replace its text; the version
    // sent is then 1 again.
    void open(const std::string& text, const char* uri = MainUri) {
        notify("textDocument/didOpen",
               {{"textDocument", {{"uri", uri}, {"languageId", "bos"}, {"version", 1}, {"text", text}}}});
    }
    // The diagnostics published for a document since the last call.
    std::vector<Json> diagnostics(const char* uri = MainUri) {
        // Publishing is forced here, so a test need not wait for the debounce to pass.
        server_.publishAll();
        std::vector<Json> out;
        // The matching messages are copied to out and then taken from sent_, so the next call sees
        // just newer ones. Messages for other documents stay until they are asked for by their own
        // URI.
        std::erase_if(sent_, [&](const Json& m) {
            if (m.value("method", "") != "textDocument/publishDiagnostics" || m["params"]["uri"] != uri) return false;
            out.push_back(m["params"]);
            return true;
        });
        return out;
    }

    Server& server() { return server_; }
    std::vector<Json>& sent() { return sent_; }

private:
    // Declared before server_, so that it exists before the server can send its first message and
    // outlives the server at the end.
    std::vector<Json> sent_;
    Server server_{[this](const Json& m) { sent_.push_back(m); }};
    int lastId_ = 0;
};

Json range(int line, int from, int to) {
    return {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
}

TEST(LspServer, InitializeShutdownAndExit) {
    // This server sends its messages nowhere. It stays without a handshake until the end of the
    // test, where exit arrives with no shutdown before it.
    Server server([](const Json&) {});
    std::vector<Json> sent;
    Server s([&](const Json& m) { sent.push_back(m); });
    s.handleText(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})");
    // A request adds exactly one message to sent, so the indexes 0 to 3 below follow the order of
    // the four requests.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["error"]["code"], -32002); // not initialized yet
    s.handleText(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{}})");
    // The reference points into sent and holds until the next message is added, so the
    // capabilities are read before shutdown is sent.
    const Json& capabilities = sent[1]["result"]["capabilities"];
    // In the protocol 2 means incremental sync: the editor sends the changed ranges and not the
    // whole text.
    EXPECT_EQ(capabilities["textDocumentSync"]["change"], 2);
    EXPECT_EQ(capabilities["hoverProvider"], true);
    EXPECT_EQ(capabilities["signatureHelpProvider"]["triggerCharacters"], (Json{"(", ","}));
    EXPECT_EQ(sent[1]["result"]["serverInfo"]["name"], "quillmar-lsp");
    s.handleText(R"({"jsonrpc":"2.0","id":3,"method":"shutdown"})");
    EXPECT_TRUE(sent[2].contains("result"));
    s.handleText(R"({"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{}})");
    EXPECT_EQ(sent[3]["error"]["code"], -32600); // after shutdown
    s.handleText(R"({"jsonrpc":"2.0","method":"exit"})");
    EXPECT_TRUE(s.exited());
    // The exit code depends on the order of messages: shutdown came before exit here and gives 0,
    // while the other server gives 1.
    EXPECT_EQ(s.exitCode(), 0);
    // Exit without shutdown is a failure.
    server.handleText(R"({"jsonrpc":"2.0","method":"exit"})");
    EXPECT_TRUE(server.exited());
    EXPECT_EQ(server.exitCode(), 1);
}

TEST(LspServer, DiagnosticsOnOpenAndAfterEachChangeWithExactRanges) {
    Session s;
    s.open(Unit);
    auto published = s.diagnostics();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["version"], 1);
    ASSERT_EQ(published[0]["diagnostics"].size(), 1u);
    const Json& error = published[0]["diagnostics"][0];
    EXPECT_EQ(error["range"], range(7, 1, 2));
    EXPECT_EQ(error["severity"], 1);
    EXPECT_EQ(error["message"], "unknown variable 'x'");

    // An incremental edit: `x` becomes `t`.
    s.notify("textDocument/didChange", {{"textDocument", {{"uri", MainUri}, {"version", 2}}},
                                        {"contentChanges", {{{"range", range(7, 1, 2)}, {"text", "t"}}}}});
    // The corrected text still causes a message, with an empty list, because an editor keeps
    // showing the old diagnostics until new ones replace them.
    published = s.diagnostics();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["version"], 2);
    EXPECT_EQ(published[0]["diagnostics"], Json::array());

    // A whole new text, with a warning after a character UTF-16 counts twice.
    s.notify("textDocument/didChange",
             {{"textDocument", {{"uri", MainUri}, {"version", 3}}},
              {"contentChanges", {{{"text", "Go() { /* \xF0\x9F\x98\x80 */ sleep 1.5; }\n"}}}}});
    published = s.diagnostics();
    ASSERT_EQ(published.size(), 1u);
    ASSERT_EQ(published[0]["diagnostics"].size(), 1u);
    EXPECT_EQ(published[0]["diagnostics"][0]["severity"], 2);
    // The emoji takes the UTF-16 units 10 and 11, so 1.5 starts at 22 and ends before 25. Counted
    // in characters it would be 21 to 24.
    EXPECT_EQ(published[0]["diagnostics"][0]["range"], range(0, 22, 25));

    s.notify("textDocument/didClose", {{"textDocument", {{"uri", MainUri}}}});
    published = s.diagnostics();
    ASSERT_EQ(published.size(), 1u);
    // Closing the document must also publish an empty list, or its marks would stay in the editor.
    EXPECT_EQ(published[0]["diagnostics"], Json::array());
}

TEST(LspServer, ChangesWaitForTheDebounceAndMakeCompiledDiagnosticsStale) {
    Session s;
    // Set after the handshake, so it replaces the zero from the constructor and the change below
    // really has to wait.
    s.server().debounce = std::chrono::milliseconds(40);
    s.open("Go() { x = 1; }\n");
    s.open("Other() { }\n", "file:///units/other.bos");
    // This publishes for both documents but takes out just those of the main one. The other
    // document's message stays in sent_, where the next line finds it.
    s.diagnostics();
    ASSERT_EQ(s.diagnostics("file:///units/other.bos").size(), 1u);
    s.sent().clear();
    // Taken before the change is sent, so the due time must lie at least 40 ms after it however
    // slowly the test runs.
    const auto before = Clock::now();
    s.notify("textDocument/didChange", {{"textDocument", {{"uri", MainUri}, {"version", 2}}},
                                        {"contentChanges", {{{"text", "Go() { y = 1; }\n"}}}}});
    ASSERT_TRUE(s.server().nextDue());
    EXPECT_GE(*s.server().nextDue(), before + std::chrono::milliseconds(40));
    // The time is passed in, so the test can say what "now" is and need not sleep. At this moment
    // the change is still 40 ms or more from being due.
    s.server().compileDue(before); // not due yet
    s.server().publishCompiled();
    EXPECT_TRUE(s.sent().empty());

    // Compiled, then changed again before publishing: the result is dropped.
    s.server().compileDue(Clock::time_point::max());
    s.notify("textDocument/didChange", {{"textDocument", {{"uri", MainUri}, {"version", 3}}},
                                        {"contentChanges", {{{"text", "Go() { z = 1; }\n"}}}}});
    // The compiled result belongs to version 2 while the document is now at version 3, so nothing
    // may go out. The diagnostics call after it compiles and publishes version 3.
    s.server().publishCompiled();
    EXPECT_TRUE(s.sent().empty());
    const auto published = s.diagnostics();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["version"], 3);
    // The other document, which includes nothing, was not checked again.
    EXPECT_EQ(s.diagnostics("file:///units/other.bos").size(), 0u);
    EXPECT_EQ(published[0]["diagnostics"][0]["message"], "unknown variable 'z'");
}

TEST(LspServer, LinesEndInLfCrLfOrALoneCr) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        Session s;
        const std::string text = std::string("piece base;") + end + "Go()" + end + "{" + end + "\tx = 1;" + end + "}";
        s.open(text);
        const auto published = s.diagnostics();
        ASSERT_EQ(published.size(), 1u);
        ASSERT_EQ(published[0]["diagnostics"].size(), 1u);
        EXPECT_EQ(published[0]["diagnostics"][0]["range"], range(3, 1, 2)) << testing::PrintToString(end);
        // Character 7 lies inside base, which covers 6 to 10. The name is not used again, so the
        // declaration is the one reference found.
        const Json base = s.at("textDocument/references", 0, 7);
        ASSERT_EQ(base.size(), 1u) << testing::PrintToString(end);
        EXPECT_EQ(base[0]["range"], range(0, 6, 10));
    }
}

TEST(LspServer, AnErrorInAMacrosTextNamesTheMacro) {
    Session s;
    s.open("#define TURRET turet\npiece base, turret;\nGo() { turn TURRET to y-axis <90> now; }\n");
    const auto published = s.diagnostics();
    ASSERT_EQ(published.size(), 1u);
    ASSERT_EQ(published[0]["diagnostics"].size(), 1u);
    const Json& error = published[0]["diagnostics"][0];
    EXPECT_EQ(error["range"], range(2, 12, 18)) << "at the macro's name in the text";
    const std::string message = error["message"];
    EXPECT_TRUE(message.starts_with("unknown piece 'turet'")) << message;
    EXPECT_NE(message.find("\n'turet' comes from the macro 'TURRET' defined at "), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(":1")) << message;
}

TEST(LspServer, AnErrorInAnIncludedFileShowsAtTheIncludeWithTheChain) {
    Session s;
    // The headers are opened before the unit and under the same folder, so the includes can be
    // found among the open documents. Nothing was opened as outer.h, which is the error wanted
    // here.
    s.open("#define SHARED 1\n#ifdef BROKEN\n", "file:///units/inner.h");
    s.open("#include \"outer.h\"\n", "file:///units/middle.h");
    s.open("piece p;\n  #include \"middle.h\"\nGo() { }\n");
    const auto published = s.diagnostics();
    ASSERT_EQ(published.size(), 1u);
    const Json& d = published[0]["diagnostics"];
    ASSERT_EQ(d.size(), 1u);
    // The range covers the whole directive without the two spaces in front: 8 characters for
    // #include, a space and 10 for the quoted name, so 2 to 21.
    EXPECT_EQ(d[0]["range"], range(1, 2, 21));
    EXPECT_EQ(d[0]["message"], "in included file /units/middle.h: cannot find include file 'outer.h'");
    ASSERT_EQ(d[0]["relatedInformation"].size(), 1u);
    EXPECT_EQ(d[0]["relatedInformation"][0]["location"]["uri"], "file:///units/middle.h");
    EXPECT_EQ(d[0]["relatedInformation"][0]["location"]["range"]["start"]["line"], 0);

    // A header alone is no unit: it is checked through its includer.
    EXPECT_EQ(s.diagnostics("file:///units/middle.h")[0]["diagnostics"], Json::array());

    // Two levels: the chain holds the inner include's place. The change to
    // the header checks the unit again.
    s.open("#include \"inner.h\"\n", "file:///units/middle.h");
    // The chain runs from the inside out: first the place of the error in inner.h, then the
    // include in middle.h that led there. The unit's own include is not in it, because the
    // diagnostic's range already shows that place.
    const Json chain = s.diagnostics()[0]["diagnostics"][0]["relatedInformation"];
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0]["location"]["uri"], "file:///units/inner.h");
    EXPECT_EQ(chain[1]["location"]["uri"], "file:///units/middle.h");
    EXPECT_EQ(chain[1]["message"], "included from here");
}

TEST(LspServer, ARebuiltSourcesErrorLinesAreErrorsAndTheScriptsAfterThemStayKnown) {
    Session s;
    s.open("First()\n{\n#error script 0, word 12: could not be rebuilt\n}\nSecond(a) { call-script First(); }\n");
    const Json d = s.diagnostics()[0]["diagnostics"];
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["severity"], 1);
    // The range takes in the whole directive, 7 characters for "#error " and 39 for its text,
    // which makes 46.
    EXPECT_EQ(d[0]["range"], range(2, 0, 46));
    EXPECT_EQ(d[0]["message"], "script 0, word 12: could not be rebuilt");
    // Character 25 lies in the call of First, which starts at 24. Finding its definition shows
    // that the #error inside First did not lose the script.
    EXPECT_EQ(s.at("textDocument/definition", 4, 25)["range"], range(0, 0, 5));
    const Json symbols = s.result("textDocument/documentSymbol", {{"textDocument", {{"uri", MainUri}}}});
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[1]["name"], "Second");
}

struct RequestCase {
    const char* method;
    int line, character;
    const char* pointer; // into the result
    // A null here means that the whole result must be null; the pointer is then left empty, which
    // stands for the whole result.
    Json expected;
};

TEST(LspServer, RequestsAnswerFromTheSourcesNames) {
    Session s;
    s.open(Unit);
    // The angles are easy to check by hand. 90 of 360 degrees at 65520 per turn is 16380. For 50
    // the text is 0.28 because 0.28 * 182 is 50.96, truncated to 50, while 0.27 * 182 is 49.14 and
    // would come back as 49. The local t has number 2 because the parameters heading and pitch
    // take 0 and 1.
    const RequestCase cases[] = {
        // Hover: a bracket constant, a plain angle, a macro, a unit value,
        // an entry point, a parameter.
        {"textDocument/hover", 6, 24, "/contents/value", "`<90>` is **16380** (circle 65520 per turn, truncated)"},
        {"textDocument/hover", 6, 24, "/range", range(6, 23, 27)},
        {"textDocument/hover", 6, 35, "/contents/value",
         "`50` as an angle is `<0.28>` (circle 65520 per turn, truncated)"},
        {"textDocument/hover", 7, 11, "/contents/value",
         "```bos\n#define FACING 82\n```\ndefined in this file, line 1"},
        {"textDocument/hover", 7, 25, "/contents/value", "unit value `HEALTH` = **4**"},
        {"textDocument/hover", 3, 2, "/contents/value",
         "```bos\nAimPrimary(heading, pitch)\n```\nscript number 0\n\nEntry point `Aim…(heading, pitch)`: Started "
         "when the weapon is to aim at a target, with its heading and pitch; the weapon fires once the script "
         "returns 1 (TRUE)."},
        {"textDocument/hover", 8, 20, "/contents/value", "local `t` of `AimPrimary`, local number 2"},
        {"textDocument/hover", 4, 0, "", nullptr},
        // A statement's keyword: its forms.
        {"textDocument/hover", 6, 3, "/contents/value",
         "```bos\nturn PIECE to AXIS ANGULAR speed ANGULAR\nturn PIECE to AXIS ANGULAR now\n```\nin capitals what "
         "stands for an operand; `[ ]` may be left out"},
        {"textDocument/hover", 6, 3, "/range", range(6, 1, 5)},
        {"textDocument/hover", 9, 3, "", nullptr},
        // Definition: a script called before its definition, a piece.
        {"textDocument/definition", 8, 15, "/range", range(11, 0, 6)},
        {"textDocument/definition", 6, 8, "/range", range(1, 12, 18)},
        {"textDocument/definition", 7, 12, "/range", range(0, 8, 14)},
        {"textDocument/definition", 9, 3, "", nullptr},
        // References, the declaration included.
        {"textDocument/references", 2, 12, "/1/range", range(11, 24, 28)},
        {"textDocument/references", 11, 8, "/0/range", range(11, 7, 13)},
        {"textDocument/references", 11, 8, "/1/range", range(11, 31, 37)},
        // Signature help inside call-script's parentheses, after one comma.
        {"textDocument/signatureHelp", 8, 23, "/signatures/0/label", "Helper(amount, delay)"},
        {"textDocument/signatureHelp", 8, 23, "/activeParameter", 1},
        {"textDocument/signatureHelp", 8, 23, "/signatures/0/parameters/1/label", Json{15, 20}},
        {"textDocument/signatureHelp", 9, 9, "", nullptr},
    };
    for (const RequestCase& c : cases) {
        const Json result = s.at(c.method, c.line, c.character);
        const Json::json_pointer pointer(c.pointer);
        // The place is checked before it is read below, so a missing field fails with the whole
        // result in the message. An empty pointer is found in whatever was returned, so an
        // unexpected answer is caught by the comparison that follows.
        ASSERT_TRUE(result.contains(pointer) || (c.expected.is_null() && result.is_null()))
            << c.method << " " << c.line << ":" << c.character << " gave " << result.dump();
        EXPECT_EQ(c.expected.is_null() ? result : result[pointer], c.expected)
            << c.method << " " << c.line << ":" << c.character;
    }
}

TEST(LspServer, DocumentSymbolsNestParametersAndLocalsInTheirScripts) {
    Session s;
    s.open(Unit);
    const Json symbols = s.result("textDocument/documentSymbol", {{"textDocument", {{"uri", MainUri}}}});
    std::vector<std::string> names;
    for (const Json& symbol : symbols)
        names.push_back(symbol["name"].get<std::string>() + ":" + symbol["detail"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"base:piece", "turret:piece", "busy:static-var", "FACING:#define",
                                               "AimPrimary:(heading, pitch)", "Helper:(amount, delay)"}));
    const Json& aim = symbols[4];
    EXPECT_EQ(aim["range"]["start"]["line"], 3);
    EXPECT_EQ(aim["range"]["end"]["line"], 10);
    // The parameters heading and pitch come first and the local t after them, which is why t is
    // looked for at index 2.
    ASSERT_EQ(aim["children"].size(), 3u);
    EXPECT_EQ(aim["children"][2]["name"], "t");
    EXPECT_EQ(aim["children"][2]["detail"], "var");
}

TEST(LspServer, CompletionOffersWhatStandsInScope) {
    Session s;
    s.open(Unit);
    const auto labels = [&](int line, int character) {
        std::map<std::string, std::string> found; // label: detail
        // The result is kept in a variable because the loop walks over a part of it; a temporary
        // could be gone before the first step.
        const Json result = s.at("textDocument/completion", line, character);
        for (const Json& item : result["items"])
            found[item["label"].get<std::string>()] = item["detail"].get<std::string>();
        return found;
    };
    const auto inAim = labels(7, 1);
    for (const auto& [label, detail] : std::map<std::string, std::string>{{"heading", "parameter"},
                                                                          {"t", "var"},
                                                                          {"busy", "static-var"},
                                                                          {"turret", "piece"},
                                                                          {"Helper", "(amount, delay)"},
                                                                          {"FACING", "#define 82"},
                                                                          {"HEALTH", "unit value 4"},
                                                                          {"PIECE_XZ", "unit value 7"},
                                                                          {"wait-for-turn", "keyword"}})
        EXPECT_EQ(inAim.count(label) ? inAim.at(label) : "(none)", detail) << label;
    // Another script's parameters are not offered.
    EXPECT_EQ(inAim.count("amount"), 0u);
    // The script's own names sort before the unit's, the unit's before the
    // language's.
    std::map<std::string, std::string> sortText;
    // Asking the map for a label that is not there would give an empty text, which sorts before
    // the rest. The six labels compared below are among those found in the same place above.
    const Json result = s.at("textDocument/completion", 7, 1);
    for (const Json& item : result["items"]) sortText[item["label"].get<std::string>()] = item["sortText"];
    EXPECT_LT(sortText["t"], sortText["busy"]);
    EXPECT_LT(sortText["turret"], sortText["HEALTH"]);
    EXPECT_LT(sortText["Helper"], sortText["wait-for-turn"]);
    // The same label is offered once the position lies in the body of Helper, whose parameter it
    // is.
    EXPECT_EQ(labels(11, 26).count("amount"), 1u);
}

TEST(LspServer, SettingsComeFromPragmasThenInitializationOptions) {
    Session s({{"settings", {{"circle", 65535}, {"rounding", "nearest"}}}, {"includeDirs", {"/lib"}}});
    s.open("#include \"sfx.h\"\npiece p;\nGo() { turn p to y-axis <90> now; move p to x-axis [1] now; }\n");
    s.open("#define SFX 1\n", "file:///lib/sfx.h");
    // A quarter of 65535 is 16383.75, so rounding to the nearest gives 16384 where truncation
    // would give 16383. The result therefore shows that both settings were taken over.
    EXPECT_EQ(s.at("textDocument/hover", 2, 26)["contents"]["value"],
              "`<90>` is **16384** (circle 65535 per turn, rounded to the nearest)");
    // A position inside the quoted name of an include leads to the included file, here the one
    // opened under /lib after the unit.
    EXPECT_EQ(s.at("textDocument/definition", 0, 12)["uri"], "file:///lib/sfx.h");
    s.open("#pragma quillmar linear=65536\npiece p;\nGo() { move p to x-axis [1] now; }\n");
    EXPECT_EQ(s.at("textDocument/hover", 2, 25)["contents"]["value"],
              "`[1]` is **65536** (linear 65536 per unit, rounded to the nearest)");
}

TEST(LspServer, FormattingTheDocumentOrSomeOfItsLines) {
    Session s;
    s.open("piece p;\nGo(){sleep 1;\nturn p to x-axis <90>   now;}\n");
    const Json whole = s.result("textDocument/formatting", {{"textDocument", {{"uri", MainUri}}}});
    ASSERT_EQ(whole.size(), 1u);
    // The first line is already in order and is left out of the edit, so the new text starts with
    // the empty line that belongs between the piece line and the script.
    EXPECT_EQ(whole[0]["newText"], "\nGo()\n{\n\tsleep 1;\n\tturn p to x-axis <90> now;\n}\n");
    EXPECT_EQ(whole[0]["range"],
              (Json{{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 3}, {"character", 0}}}}));
    // Already laid out: no edit.
    s.open("piece p;\n\nGo()\n{\n\tsleep 1;\n}\n");
    // An empty list and not null is wanted, so an editor can apply the answer without a special
    // case.
    EXPECT_EQ(s.result("textDocument/formatting", {{"textDocument", {{"uri", MainUri}}}}), Json::array());
    // A source the lexer refuses gives no edit either.
    s.open("Go() { \"open\n}");
    EXPECT_EQ(s.result("textDocument/formatting", {{"textDocument", {{"uri", MainUri}}}}), Json::array());
}

TEST(LspServer, AProjectFileComesAfterTheEditorsOptions) {
    // Declared before the session, so the folder is removed after the server that reads from it is
    // gone.
    const test::TempFolder folder;
    // The stream is a temporary and closes at the end of the statement, so the settings are on
    // disk before the server looks for them.
    std::ofstream(folder.path() / "quillmar.toml") << "linear = 65536\ncircle = 65535\n";
    std::filesystem::create_directory(folder.path() / "units");
    // The unit lies one folder below the project file, so the server has to look upwards to find
    // it. The unit itself is not written to disk; its text comes with open().
    const std::string uri = pathToUri((folder.path() / "units" / "unit.bos").generic_string());
    // The circle is given as a text here and as a number in the test above, and both forms have to
    // work. It also differs from the project file's 65535, so the hover shows which one won.
    Session s(Json{{"settings", {{"circle", "65520"}}}});
    s.open("piece p;\nGo() { move p to x-axis [1] now; turn p to y-axis <90> now; }\n", uri.c_str());
    // The project file supplies the linear scale, because the editor's options do not name it.
    EXPECT_EQ(s.at("textDocument/hover", 1, 26, uri.c_str())["contents"]["value"],
              "`[1]` is **65536** (linear 65536 per unit, truncated)");
    // Character 54 is just behind the closing bracket, and a cursor there still counts as on the
    // constant. With the file's 65535 the value would be 16383, so 16380 shows that the editor's
    // option came first.
    EXPECT_EQ(s.at("textDocument/hover", 1, 54, uri.c_str())["contents"]["value"],
              "`<90>` is **16380** (circle 65520 per turn, truncated)");
    // Besides checking the list, this takes the messages so far, so the first one found after the
    // next open belongs to the new text.
    EXPECT_EQ(s.diagnostics(uri.c_str())[0]["diagnostics"], Json::array());

    // A project file that cannot be read is reported, and the source is
    // still checked.
    std::ofstream(folder.path() / "quillmar.toml") << "linaer = 1\n";
    // Opening the document again makes the server check it again, which is when the changed
    // project file is noticed.
    s.open("Go() { x = 1; }\n", uri.c_str());
    const Json d = s.diagnostics(uri.c_str())[0]["diagnostics"];
    // The project file's error comes first and the source's own error second, and the checks below
    // rely on that order.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NE(d[0]["message"].get<std::string>().find("unknown key 'linaer'"), std::string::npos);
    EXPECT_EQ(d[1]["message"], "unknown variable 'x'");
}

// Messages an editor should never send, and one that sends them anyway.
TEST(LspServer, MalformedMessagesGetErrorsAndNothingBreaks) {
    Session s;
    s.open(Unit);
    // The codes are those of JSON-RPC: -32700 for text that cannot be parsed, -32600 for an
    // invalid request, -32601 for an unknown method and -32602 for wrong parameters. The two
    // messages without an id are notifications, so even a bad one gets no answer.
    const struct {
        const char* text;
        int code; // 0: no answer
    } cases[] = {
        {"{not json", -32700},
        {"[1, 2]", 0},
        {R"({"jsonrpc":"2.0","id":7})", -32600},
        {R"({"jsonrpc":"2.0","id":7,"method":"no/such"})", -32601},
        {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"textDocument":{"uri":5}}})", -32602},
        {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///units/unit.bos"},"position":{"line":"x"}}})",
         -32602},
        {R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///units/unit.bos"},"contentChanges":[{"range":{"start":{"line":-5,"character":1e300},"end":{"line":99999999999,"character":-1}},"text":"Go(){}"}]}})",
         0},
        {R"({"jsonrpc":"2.0","method":"no/such/notification"})", 0},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the single message expected below is the answer to this one.
        // It also clears away the answers with id 7, a number that the requests after the loop
        // reach themselves.
        s.sent().clear();
        // The raw text goes in, because the first case is not JSON and could not be passed as a
        // parsed message.
        s.server().handleText(c.text);
        if (c.code == 0) {
            EXPECT_TRUE(s.sent().empty()) << c.text;
            continue;
        }
        ASSERT_EQ(s.sent().size(), 1u) << c.text;
        EXPECT_EQ(s.sent()[0]["error"]["code"], c.code) << c.text;
    }
    // The change above replaced the whole text; positions far outside it are
    // answered as nothing.
    EXPECT_EQ(s.at("textDocument/hover", 1, 2), nullptr);
    // The answers are not compared. The point is that the 15 calls, three positions by five
    // methods, come back at all: request() reports a failure when a response is missing.
    for (const auto& [line, character] : std::vector<std::pair<int, int>>{{-1, -1}, {0, 1000000}, {2000000000, 0}})
        for (const char* method : {"textDocument/hover", "textDocument/definition", "textDocument/signatureHelp",
                                   "textDocument/completion", "textDocument/references"})
            EXPECT_NO_FATAL_FAILURE(s.at(method, line, character)) << method;
    // Requests for a document never opened.
    EXPECT_EQ(s.at("textDocument/hover", 0, 0, "file:///nowhere.bos"), nullptr);
}

TEST(LspServer, ADocumentFullOfErrorsGivesRangesInsideIt) {
    Session s;
    std::string text;
    // Each round adds three lines: a script full of syntax errors, an #if without a condition and
    // a string that is not closed.
    for (int i = 0; i < 40; ++i) text += "Go" + std::to_string(i) + "( { move to ; x = ] ; [ < 1e5 }\n#if\n\"open\n";
    s.open(text);
    const Json d = s.diagnostics()[0]["diagnostics"];
    // A floor and not an exact number, so the test does not depend on how many follow-on errors
    // are reported. It also makes sure that the loop below has something to check.
    ASSERT_GE(d.size(), 10u);
    for (const Json& item : d) {
        EXPECT_EQ(item["severity"], 1);
        const int line = item["range"]["start"]["line"];
        EXPECT_GE(line, 0);
        EXPECT_LE(line, 120);
        EXPECT_LE(item["range"]["start"]["character"], item["range"]["end"]["character"]);
    }
}

TEST(LspServer, AUnitTheSizeOfTheLargestRealOneIsCleanAndIndexed) {
    test::RandomUnitOptions options;
    options.helperScripts = 140;
    options.sounds = false;
    const std::string text = test::randomUnitSource(11, options);
    // Guards the test's own premise: if the generated source came out smaller, the checks below
    // would no longer speak for a large unit.
    ASSERT_GT(text.size(), 45000u);
    Session s;
    s.open(text);
    EXPECT_EQ(s.diagnostics()[0]["diagnostics"], Json::array());
    const Json symbols = s.result("textDocument/documentSymbol", {{"textDocument", {{"uri", MainUri}}}});
    int scripts = 0;
    // In the protocol kind 12 is a function, which is how scripts are listed, so pieces and
    // variables are not counted.
    for (const Json& symbol : symbols) scripts += symbol["kind"] == 12 ? 1 : 0;
    // The bound is a minimum because the generated unit may hold scripts besides the 140 helpers
    // asked for.
    EXPECT_GE(scripts, 140);
}

} // namespace
} // namespace quillmar::lsp
