/*
 * Answers an editor's messages about the documents it has open. handleText parses a message,
 * handle checks the server's state and sends the one answer a request gets, and dispatch picks the
 * method that makes it. Edits just change the text, drop what was derived from it and set a due
 * time; the diagnostics follow when the caller, led by nextDue, runs compileDue and then
 * publishCompiled. Requests work on a source index that indexOf builds at first need. Lines and
 * columns count from 1 inside and are converted to the protocol's at the edges, by position and
 * range.
 */
#include "Server.h"

#include "Knowledge.h"
#include "Protocol.h"

#include "quillmar/AsciiCase.h"
#include "quillmar/Codepage.h"
#include "quillmar/Format.h"
#include "quillmar/Instructions.h"
#include "quillmar/Language.h"
#include "quillmar/ProjectFile.h"
#include "quillmar/Version.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace quillmar::lsp {
namespace {

// JSON-RPC's and the protocol's error codes.
enum ErrorCode {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    InternalError = -32603,
    ServerNotInitialized = -32002,
    RequestCancelled = -32800,
};

// Thrown by the helpers and methods below and caught in handle, which makes it the error of the
// answer, or drops it for a notification. It is no std::exception, so it needs its own catch.
struct RpcError {
    int code;
    std::string message;
};

// Documents beyond this are not compiled: no unit comes near it, and the
// editor stays responsive whatever it is given.
constexpr std::size_t MaxDocumentBytes = std::size_t{16} << 20;

// The protocol's kinds, by their numbers.
namespace kind {
constexpr int Function = 12, Variable = 13, Constant = 14, Field = 8;
constexpr int CompletionFunction = 3, CompletionField = 5, CompletionVariable = 6, CompletionKeyword = 14,
              CompletionEnumMember = 20, CompletionConstant = 21;
} // namespace kind

// A missing key, or an object that is none, gives a shared null value, so calls can be nested over
// absent parts without a test at each step; stringOf and intOf then refuse the null. The result
// refers into the object and lives no longer than it does.
const Json& member(const Json& object, const char* key) {
    static const Json None;
    if (!object.is_object()) return None;
    const auto found = object.find(key);
    return found == object.end() ? None : *found;
}

std::string stringOf(const Json& value, const char* what) {
    if (!value.is_string()) throw RpcError{InvalidParams, std::string("expected a string for ") + what};
    return value.get<std::string>();
}

// A whole number of the protocol, clamped into an int: editors send
// positions, and a hostile one may send anything.
int intOf(const Json& value, const char* what) {
    constexpr auto Most = std::numeric_limits<int>::max();
    // Unsigned numbers come first because is_number_integer is true for them too: one beyond the
    // signed 64-bit range, read as signed, would turn negative and be clamped to the wrong end.
    if (value.is_number_unsigned()) return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(), Most));
    if (value.is_number_integer())
        return static_cast<int>(std::clamp<std::int64_t>(value.get<std::int64_t>(), -Most, Most));
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The clamp comes before the cast, since casting a double outside int's range is
        // undefined. A fraction is cut off towards zero, so 2.9 gives 2.
        if (std::isfinite(d)) return static_cast<int>(std::clamp(d, -1.0 * Most, 1.0 * Most));
    }
    throw RpcError{InvalidParams, std::string("expected a number for ") + what};
}

std::string markdownCode(const std::string& code) { return "```bos\n" + code + "\n```"; }

// The names the translator keeps in Windows-1252, for JSON.
std::string utf8(std::string_view cp1252) { return cp1252ToUtf8(cp1252); }

// "(a, b)", built by appending (GCC 12 warns falsely on "(" + s + ")").
std::string parenthesized(const std::vector<std::string>& parts) {
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) out.append(i ? ", " : "").append(parts[i]);
    return out.append(")");
}

std::vector<std::string> namesOf(const std::vector<IndexedName>& list) {
    std::vector<std::string> names;
    names.reserve(list.size());
    for (const IndexedName& n : list) names.push_back(utf8(n.name));
    return names;
}

std::string settingsText(bool linear, const Settings& s) {
    const std::string rounding = s.rounding == Rounding::Truncate ? "truncated" : "rounded to the nearest";
    return linear ? "linear " + std::to_string(s.linear) + " per unit, " + rounding
                  : "circle " + std::to_string(s.circle) + " per turn, " + rounding;
}

// Compares against ASCII ranges instead of calling isalnum, so the locale plays no part and a byte
// of a multi-byte UTF-8 character ends a word.
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

// A line without its line break, or an empty view for a number outside the document. The view
// points into text, so it must not be used after an edit; lineStarts must already fit the text.
std::string_view Server::Document::line(int zeroBased) const {
    if (zeroBased < 0 || static_cast<std::size_t>(zeroBased) >= lineStarts.size()) return {};
    const std::size_t from = lineStarts[static_cast<std::size_t>(zeroBased)];
    std::size_t to = static_cast<std::size_t>(zeroBased) + 1 < lineStarts.size()
                         ? lineStarts[static_cast<std::size_t>(zeroBased) + 1]
                         : text.size();
    while (to > from && (text[to - 1] == '\n' || text[to - 1] == '\r')) --to;
    return std::string_view(text).substr(from, to - from);
}

Server::Server(Send send) : send_(std::move(send)) {}

void Server::notify(const std::string& method, const Json& params) const {
    send_(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// This is the whole answer to the request: whoever calls it must not hand the same request to
// handle as well, or its id would be answered twice.
void Server::cancelled(const Json& request) const {
    send_(Json{{"jsonrpc", "2.0"},
               {"id", member(request, "id")},
               {"error", {{"code", RequestCancelled}, {"message", "the request was cancelled"}}}});
}

void Server::handleText(std::string_view text) {
    // With exceptions turned off, bad JSON comes back as a discarded value. Its id cannot be
    // known, so the error is sent with a null id.
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded()) {
        send_(Json{{"jsonrpc", "2.0"},
                   {"id", nullptr},
                   {"error", {{"code", ParseError}, {"message", "the message is not JSON"}}}});
        return;
    }
    handle(message);
}

void Server::handle(const Json& message) {
    const Json& id = member(message, "id");
    const Json& method = member(message, "method");
    // Without an id that is a string or a whole number, the message is treated as a notification:
    // it is carried out, but neither its result nor its failure is sent.
    const bool request = !id.is_null() && (id.is_string() || id.is_number_integer());
    if (!method.is_string()) {
        // A response to a request of ours (none is sent) or a malformed message.
        if (!message.is_object() || !member(message, "result").is_null() || !member(message, "error").is_null()) return;
        send_(Json{{"jsonrpc", "2.0"},
                   {"id", request ? id : Json()},
                   {"error", {{"code", InvalidRequest}, {"message", "a message without a method"}}}});
        return;
    }
    const std::string name = method.get<std::string>();
    Json answer;
    // The failure is kept and sent after the try block, so an exception thrown while sending is
    // not caught here and turned into a second answer.
    std::optional<RpcError> failure;
    try {
        // Before initialize, a request gets this error, and a notification is dropped, since its
        // failure goes unsent; exit is let through so that a client can give up early.
        if (!initialized_ && name != "initialize" && name != "exit")
            throw RpcError{ServerNotInitialized, "the server is not initialized"};
        // After shutdown requests are refused but notifications still get through, which exit
        // needs.
        if (shutdown_ && request && name != "shutdown") throw RpcError{InvalidRequest, "the server is shut down"};
        answer = dispatch(name, member(message, "params"));
    } catch (const RpcError& e) {
        failure = e;
    } catch (const Json::exception& e) {
        // The JSON library's exceptions derive from std::exception, so this catch must stand
        // before the general one; otherwise a wrong type in the parameters would be reported as an
        // internal error.
        failure = RpcError{InvalidParams, e.what()};
    } catch (const std::exception& e) {
        failure = RpcError{InternalError, e.what()};
    } catch (...) {
        failure = RpcError{InternalError, "the request failed"};
    }
    if (!request) return; // notifications are never answered
    if (failure)
        send_(
            Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", failure->code}, {"message", failure->message}}}});
    else
        send_(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", answer}});
}

Json Server::dispatch(const std::string& method, const Json& params) {
    if (method == "initialize") {
        initialize(params);
        // What is promised here has to match the code: utf-16 is the unit the column functions
        // count in, and change 2 asks for edits by range, which change applies one by one. A
        // method added to the dispatch below needs its capability here before editors send it.
        Json capabilities = {
            {"positionEncoding", "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", false}}},
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"documentSymbolProvider", true},
            {"completionProvider", {{"triggerCharacters", Json::array()}}},
            {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
            {"documentFormattingProvider", true},
            {"documentRangeFormattingProvider", true},
        };
        return {{"capabilities", capabilities}, {"serverInfo", {{"name", "quillmar-lsp"}, {"version", VersionText}}}};
    }
    if (method == "initialized" || method == "$/cancelRequest" || method == "$/setTrace" ||
        method == "textDocument/didSave" || method == "workspace/didChangeConfiguration")
        return nullptr;
    if (method == "shutdown") {
        shutdown_ = true;
        return nullptr;
    }
    if (method == "exit") {
        exited_ = true;
        return nullptr;
    }
    if (method == "textDocument/didOpen") {
        open(params);
        return nullptr;
    }
    if (method == "textDocument/didChange") {
        change(params);
        return nullptr;
    }
    if (method == "textDocument/didClose") {
        close(params);
        return nullptr;
    }
    using Handler = Json (Server::*)(Document&, const Json&);
    // These handlers share one shape: they get the open document and the parameters, and a
    // document that is not open gives a null result. Both formatting methods go to one handler,
    // which tells them apart by whether the parameters hold a range.
    static const std::pair<std::string_view, Handler> Requests[] = {
        {"textDocument/hover", &Server::hover},
        {"textDocument/definition", &Server::definition},
        {"textDocument/references", &Server::references},
        {"textDocument/completion", &Server::completion},
        {"textDocument/signatureHelp", &Server::signatureHelp},
        {"textDocument/formatting", &Server::formatting},
        {"textDocument/rangeFormatting", &Server::formatting},
    };
    for (const auto& [name, handler] : Requests)
        if (method == name) {
            Document* doc = document(params);
            return doc ? (this->*handler)(*doc, params) : Json();
        }
    if (method == "textDocument/documentSymbol") {
        // Kept out of the table since symbols takes no parameters and an unknown document gives an
        // empty list, not null.
        Document* doc = document(params);
        return doc ? symbols(*doc) : Json::array();
    }
    throw RpcError{MethodNotFound, "unknown method " + method};
}

// Reads the client's options once; a second call is refused. Unusable entries do not make the
// request fail: a folder or definition of the wrong kind is skipped, and the problems with
// settings are collected into one warning, which goes out before the answer to initialize.
void Server::initialize(const Json& params) {
    if (initialized_) throw RpcError{InvalidRequest, "the server is initialized already"};
    initialized_ = true;
    const Json& options = member(params, "initializationOptions");
    // Iterating a JSON null runs no step and iterating a lone string gives that string, so a
    // missing option adds nothing and a single folder works without a list.
    for (const Json& dir : member(options, "includeDirs"))
        if (dir.is_string()) includeDirs_.push_back(dir.get<std::string>());
    // Two forms are taken. In an object each key is a name, and a value that is no string is
    // written out as JSON, so {"A": 1} defines A as 1. Otherwise the strings of a list are split
    // by parseDefinition, and those it cannot read are left out.
    const Json& defines = member(options, "defines");
    if (defines.is_object())
        for (const auto& [name, text] : defines.items())
            defines_.emplace_back(name, text.is_string() ? text.get<std::string>() : text.dump());
    else
        for (const Json& d : defines)
            if (d.is_string())
                if (auto definition = parseDefinition(d.get<std::string>())) defines_.push_back(std::move(*definition));
    std::string problems;
    const Json& settings = member(options, "settings");
    if (settings.is_object())
        for (const auto& [key, value] : settings.items())
            if (auto problem = settings_.set(key, value.is_string() ? value.get<std::string>() : value.dump()))
                problems.append(problems.empty() ? "" : "; ").append(*problem);
    if (!problems.empty())
        notify("window/showMessage", {{"type", 2}, {"message", "quillmar-lsp: settings: " + problems}});
}

// Throws InvalidParams if the uri is missing or no string; a uri that is not open gives null. The
// pointer leads into documents_ and is dead once close erases the entry.
Server::Document* Server::document(const Json& params) {
    const auto found = documents_.find(stringOf(member(member(params, "textDocument"), "uri"), "the document's uri"));
    return found == documents_.end() ? nullptr : &found->second;
}

namespace {

// Lines end in LF, CR LF or a lone CR, for the protocol as for the compiler.
void indexLines(std::string_view text, std::vector<std::size_t>& starts) {
    // The first entry is always 0, so even an empty text has one line, which range and formatting
    // rely on. A CR before an LF is passed over and the LF ends the line: "a\r\nb\rc" gives the
    // starts 0, 3 and 5.
    starts.assign(1, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            starts.push_back(i + 1);
}

} // namespace

void Server::open(const Json& params) {
    const Json& item = member(params, "textDocument");
    const std::string uri = stringOf(member(item, "uri"), "the document's uri");
    Document& doc = documents_[uri];
    doc.uri = uri;
    // A uri that is no local file, such as that of an unsaved document, serves as the path itself,
    // so the document can still be compiled and compared by path.
    doc.path = uriToPath(uri).value_or(uri);
    doc.text = stringOf(member(item, "text"), "the document's text");
    const Json& version = member(item, "version");
    doc.version = version.is_number() ? intOf(version, "version") : 0;
    indexLines(doc.text, doc.lineStarts);
    doc.index.reset();
    doc.compiled.reset();
    changed(doc, Clock::now()); // no wait for what was just opened
}

// Sets the document's own due time anew, so that further typing pushes its check back. Documents
// that asked for this path in their last compile or index lose what they derived from it and are
// checked again too, but their time can just move forward: one due in 100 ms is not put off by an
// edit due later.
void Server::changed(Document& doc, Clock::time_point due) {
    doc.due = due;
    for (auto& [uri, other] : documents_)
        if (&other != &doc && other.reads.count(doc.path)) {
            other.index.reset();
            other.compiled.reset();
            if (!other.due || *other.due > due) other.due = due;
        }
}

void Server::change(const Json& params) {
    Document* doc = document(params);
    if (!doc) return;
    // The changes apply in order, each to the text the one before it left. That is why the line
    // starts are rebuilt inside the loop: the next range would otherwise be looked up in the old
    // lines.
    for (const Json& change : member(params, "contentChanges")) {
        const std::string text = stringOf(member(change, "text"), "the change's text");
        const Json& range = member(change, "range");
        if (range.is_null()) {
            doc->text = text;
        } else {
            // Turns a protocol position into a byte offset. A line before the text gives 0 and one
            // past the last gives the text's end. A character beyond its line stops at the end of
            // that line, before the line break, because line leaves the break off and byteOfColumn
            // is bounded by the line's length.
            const auto offset = [&](const Json& position) {
                const int line = intOf(member(position, "line"), "line");
                const int character = intOf(member(position, "character"), "character");
                if (line < 0) return std::size_t{0};
                if (static_cast<std::size_t>(line) >= doc->lineStarts.size()) return doc->text.size();
                const std::string_view l = doc->line(line);
                return doc->lineStarts[static_cast<std::size_t>(line)] +
                       byteOfColumn(l, translatorColumn(l, std::max(0, character)));
            };
            const std::size_t from = offset(member(range, "start"));
            // An end before the start is moved up to the start, so the replacement becomes an
            // insertion and the length cannot wrap around.
            const std::size_t to = std::max(from, offset(member(range, "end")));
            doc->text.replace(from, to - from, text);
        }
        indexLines(doc->text, doc->lineStarts);
    }
    const Json& version = member(member(params, "textDocument"), "version");
    doc->version = version.is_number() ? intOf(version, "version") : doc->version + 1;
    // Index and unsent diagnostics describe the old text. Both go now, although the new check
    // waits, so a request arriving in between gets an index of the new text.
    doc->index.reset();
    doc->compiled.reset();
    changed(*doc, Clock::now() + debounce);
}

void Server::close(const Json& params) {
    Document* doc = document(params);
    if (!doc) return;
    // An empty list clears the marks the editor still shows for this document.
    notify("textDocument/publishDiagnostics", {{"uri", doc->uri}, {"diagnostics", Json::array()}});
    // A copy, as doc and its uri are destroyed by the erase below. changed has to run before the
    // erase, since it needs the document's path to find those that include it.
    const std::string uri = doc->uri;
    changed(*doc, Clock::now() + debounce); // those that include it read the disk's copy now
    documents_.erase(uri);
}

// The earliest time at which a document wants its check; nullopt if none is waiting.
std::optional<Clock::time_point> Server::nextDue() const {
    std::optional<Clock::time_point> next;
    for (const auto& [uri, doc] : documents_)
        if (doc.due && (!next || *doc.due < *next)) next = doc.due;
    return next;
}

// Checks the documents whose time has come and stores the result without sending it. If an edit
// arrives before publishCompiled, change drops the stored result, so diagnostics of an older text
// are not sent under the new version.
void Server::compileDue(Clock::time_point now) {
    for (auto& [uri, doc] : documents_) {
        if (!doc.due || *doc.due > now) continue;
        // Cleared before the check, so a source whose check throws is not tried again at once but
        // waits for the next change.
        doc.due.reset();
        try {
            doc.compiled = diagnosticsOf(doc);
        } catch (...) {
            doc.compiled = Json::array({{{"range", range(doc, 1, 1, 0)},
                                         {"severity", 1},
                                         {"source", "quillmar"},
                                         {"message", "the source could not be checked"}}});
        }
    }
}

void Server::publishCompiled() {
    for (auto& [uri, doc] : documents_) {
        if (!doc.compiled) continue;
        notify("textDocument/publishDiagnostics",
               {{"uri", uri}, {"version", doc.version}, {"diagnostics", std::move(*doc.compiled)}});
        // Moving the value out leaves the optional filled; without the reset the next call would
        // send the leftover.
        doc.compiled.reset();
    }
}

// Joins the client's options with those of the project file found for the document. The readFile
// set at the end refers to this server and to doc, so the options must not outlive either.
CompileOptions Server::optionsFor(Document& doc) const {
    CompileOptions options;
    options.utf8 = true;
    options.includeDirs = includeDirs_;
    options.defines = defines_;
    options.settings = settings_;
    if (const auto projectPath = findProjectFile(doc.path)) {
        const ProjectFileRead project = readProjectFile(*projectPath);
        // A project file with an error is left out as a whole here; diagnosticsOf reports the
        // error. Otherwise the client's include folders are searched ahead of the project's, and a
        // project definition is dropped where the client defines the same name.
        if (!project.error) {
            options.settings = settings_.over(project.project.settings);
            options.includeDirs.insert(options.includeDirs.end(), project.project.includeDirs.begin(),
                                       project.project.includeDirs.end());
            for (const auto& definition : project.project.defines)
                if (std::none_of(defines_.begin(), defines_.end(),
                                 [&](const auto& d) { return d.first == definition.first; }))
                    options.defines.push_back(definition);
        }
    }
    // Open documents as the editor holds them; other files from the disk,
    // in Windows-1252 there.
    options.readFile = [this, &doc](const std::string& path) -> std::optional<std::string> {
        // Found or not: a document opened at that path later changes it.
        doc.reads.insert(path);
        // An open document's text goes out unconverted, as it is UTF-8 already, like options.utf8
        // says. The paths must be spelled alike to match; an unsaved edit in an open header thus
        // reaches the units that include it.
        for (const auto& [uri, open] : documents_)
            if (open.path == path) return open.text;
        std::optional<std::string> text = readSourceFile(path);
        if (text) *text = cp1252ToUtf8(*text);
        return text;
    };
    return options;
}

// Builds the index at the first request after a change and keeps it until the next. A document
// over the limit gets an empty index, so requests find nothing in it instead of failing. The
// reference holds until open, change or changed resets the index.
const SourceIndex& Server::indexOf(Document& doc) {
    if (!doc.index) {
        if (doc.text.size() > MaxDocumentBytes)
            doc.index = std::make_shared<SourceIndex>();
        else
            doc.index = std::make_shared<SourceIndex>(SourceIndex::build(doc.text, doc.path, optionsFor(doc)));
    }
    return *doc.index;
}

Json Server::range(const Document& doc, int line, int column, int length) const {
    const int lastLine = static_cast<int>(doc.lineStarts.size()) - 1;
    if (line < 1) line = 1;
    if (line - 1 > lastLine) { // past the end: the end of the last line
        line = lastLine + 1;
        column = static_cast<int>(doc.line(lastLine).size()) + 1;
        length = 0;
    }
    const std::string_view text = doc.line(line - 1);
    const int start = utf16Column(text, std::max(1, column));
    const int end = utf16Column(text, std::max(1, column) + std::max(0, length));
    return {{"start", {{"line", line - 1}, {"character", start}}}, {"end", {{"line", line - 1}, {"character", end}}}};
}

Json Server::location(const SourcePlace& place, const Document& doc) const {
    if (place.file == doc.path)
        return {{"uri", doc.uri}, {"range", range(doc, place.line, place.column, place.length)}};
    // Another file: an open one's own text gives its columns.
    for (const auto& [uri, open] : documents_)
        if (open.path == place.file)
            return {{"uri", uri}, {"range", range(open, place.line, place.column, place.length)}};
    // The text of a file that is not open is not read for this. Its columns can be taken over less
    // one, because such files are Windows-1252 and every character of that set is a single UTF-16
    // unit.
    const int line = std::max(0, place.line - 1), column = std::max(0, place.column - 1);
    return {{"uri", pathToUri(place.file)},
            {"range",
             {{"start", {{"line", line}, {"character", column}}},
              {"end", {{"line", line}, {"character", column + place.length}}}}}};
}

// The line from 1 and the translator's column from 1, as the index expects them. The column is
// converted with the text of that very line; on a line outside the document it is taken as if the
// line were empty.
std::pair<int, int> Server::position(const Document& doc, const Json& params) const {
    const Json& at = member(params, "position");
    const int line = intOf(member(at, "line"), "line");
    const int character = intOf(member(at, "character"), "character");
    return {line + 1, translatorColumn(doc.line(line), std::max(0, character))};
}

Json Server::diagnosticsOf(Document& doc) {
    Json out = Json::array();
    if (doc.text.size() > MaxDocumentBytes) {
        out.push_back({{"range", range(doc, 1, 1, 0)},
                       {"severity", 1},
                       {"source", "quillmar"},
                       {"message", "the document is too large to check (more than 16 MiB)"}});
        return out;
    }
    // A header is checked through the units that include it: on its own it
    // is no unit (no script), and every error would be a false one.
    if (asciiLowered(std::filesystem::path(doc.path).extension().string()) == ".h") return out;
    // Emptied so that the compile below fills it again through readFile; an include that was taken
    // out of the source then no longer ties this document to that file.
    doc.reads.clear();
    const CompileOptions options = optionsFor(doc);
    DiagnosticList list;
    // optionsFor passes over a broken project file silently, so it is read again here for the sake
    // of its error, which goes into the list ahead of the compiler's own messages.
    if (const auto projectPath = findProjectFile(doc.path)) {
        ProjectFileRead project = readProjectFile(*projectPath);
        if (project.error) list.report(std::move(*project.error));
    }
    compileBos(doc.text, doc.path, options, list);
    for (const Diagnostic& d : list.items) {
        Json item = {{"severity", d.severity == Severity::Error ? 1 : 2}, {"source", "quillmar"}};
        const DiagnosticPlace& p = d.place;
        if (p.kind == DiagnosticPlace::Kind::Source && p.name == doc.path) {
            // In Windows-1252 one byte is one character, so the compiler's column can index the
            // line and tokenLength can measure from it. In the UTF-8 text a letter outside ASCII
            // earlier in the line would shift both.
            const std::string line = utf8ToCp1252(doc.line(p.line - 1));
            int length = tokenLength(line, p.column);
            // At a directive's '#' (an #error line): the whole line.
            if (length == 1 && p.column >= 1 && static_cast<std::size_t>(p.column) <= line.size() &&
                line[static_cast<std::size_t>(p.column - 1)] == '#')
                length = static_cast<int>(line.size()) - p.column + 1;
            item["range"] = range(doc, p.line, p.column, length);
            item["message"] = d.message;
        } else if (p.kind == DiagnosticPlace::Kind::Source && !p.includedFrom.empty() &&
                   p.includedFrom.back().first == doc.path) {
            // In an included file: shown at the main file's #include line,
            // the place itself and the chain of includes beside it.
            const int includeLine = p.includedFrom.back().second;
            const std::string_view text = doc.line(includeLine - 1);
            const auto first = text.find_first_not_of(" \t");
            const int column = first == std::string_view::npos ? 1 : static_cast<int>(first) + 1;
            item["range"] = range(doc, includeLine, column, static_cast<int>(text.size()) - column + 1);
            item["message"] = "in included file " + p.name + ": " + d.message;
            Json related = Json::array();
            related.push_back({{"location", location({p.name, p.line, p.column, 1}, doc)}, {"message", d.message}});
            // Stops before the last entry, whose line already carries the message itself.
            for (std::size_t i = 0; i + 1 < p.includedFrom.size(); ++i)
                related.push_back(
                    {{"location", location({p.includedFrom[i].first, p.includedFrom[i].second, 1, 0}, doc)},
                     {"message", "included from here"}});
            item["relatedInformation"] = related;
        } else {
            // A message without a place in this document's text goes to its very beginning. It is
            // added here and the rest of the loop skipped, because describe already holds the
            // notes and the code below would append them a second time.
            item["range"] = range(doc, 1, 1, 0);
            item["message"] = d.describe(); // its notes included
            out.push_back(std::move(item));
            continue;
        }
        // A note (a macro's name where its text went wrong) on lines of its own, as a terminal shows it.
        for (const std::string& note : d.notes) item["message"] = item["message"].get<std::string>() + "\n" + note;
        out.push_back(std::move(item));
    }
    return out;
}

// Tries a constant first, then a name the index knows, then the bare word under the cursor. If the
// text is still empty after that, the result is null and the editor shows nothing.
Json Server::hover(Document& doc, const Json& params) {
    const auto [line, column] = position(doc, params);
    const SourceIndex& index = indexOf(doc);
    std::string text;
    std::optional<SourcePlace> at;
    if (const IndexedConstant* c = index.constantAt(line, column)) {
        using Unit = IndexedConstant::Unit;
        const bool linear = c->unit == Unit::Linear;
        at = c->place;
        // The cases depend on their order: a constant without a value must be caught before the
        // others read it. A bracketed one shows its number, a plain one used as a distance or
        // angle shows the bracketed form, if there is one. A number written just as its value,
        // such as 12, leaves the text empty.
        if (!c->value)
            text = "`" + c->text + "` is outside the 32-bit range";
        else if (c->bracketed)
            text = "`" + c->text + "` is **" + std::to_string(*c->value) + "** (" +
                   settingsText(linear, index.settings) + ")";
        else if (c->unit != Unit::None) {
            const std::string form = bracketForm(*c->value, linear, index.settings);
            if (!form.empty())
                text = "`" + c->text + "` as " + (linear ? "a distance" : "an angle") + " is `" + form + "` (" +
                       settingsText(linear, index.settings) + ")";
        } else if (c->text != std::to_string(*c->value))
            text = "`" + c->text + "` is **" + std::to_string(*c->value) + "**";
    } else if (const Occurrence* o = index.occurrenceAt(line, column)) {
        at = o->place;
        const SymbolRef& ref = o->target;
        // An index into the list that goes with the kind, so it may be used with that list alone;
        // for parameters and locals it counts within the script ref.script.
        const auto i = static_cast<std::size_t>(ref.index);
        switch (ref.kind) {
        case SymbolRef::Kind::Piece:
            text = "piece `" + utf8(index.pieces[i].name) + "`, number " + std::to_string(ref.index);
            break;
        case SymbolRef::Kind::Static:
            text = "static-var `" + utf8(index.statics[i].name) + "`, number " + std::to_string(ref.index);
            break;
        case SymbolRef::Kind::Script: {
            const IndexedScript& s = index.scripts[i];
            text = markdownCode(utf8(s.name.name) + parenthesized(namesOf(s.parameters))) + "\nscript number " +
                   std::to_string(ref.index);
            const std::string entry = entryPointText(s.name.name);
            if (!entry.empty()) text += "\n\n" + entry;
            break;
        }
        case SymbolRef::Kind::Parameter:
        case SymbolRef::Kind::Local: {
            const IndexedScript& s = index.scripts[static_cast<std::size_t>(ref.script)];
            const bool parameter = ref.kind == SymbolRef::Kind::Parameter;
            // Locals are numbered on from the parameters: in a script with two parameters the
            // first local, index 0, has the number 2.
            const std::size_t number = parameter ? i : s.parameters.size() + i;
            text = std::string(parameter ? "parameter" : "local") + " `" + utf8(index.declaration(ref)->name) +
                   "` of `" + utf8(s.name.name) + "`, local number " + std::to_string(number);
            break;
        }
        case SymbolRef::Kind::Macro: {
            const IndexedMacro& m = index.macros[i];
            std::string head = "#define " + utf8(m.name.name);
            if (m.functionLike) head += parenthesized(m.parameters);
            text = markdownCode(head + (m.body.empty() ? "" : " " + utf8(m.body))) + "\ndefined in " +
                   (m.name.place.file == doc.path ? std::string("this file") : utf8(m.name.place.file)) + ", line " +
                   std::to_string(m.name.place.line);
            break;
        }
        }
    } else {
        // A unit value's name, which the index does not keep.
        const std::string_view l = doc.line(line - 1);
        // Both ends start at the cursor's offset and move outwards, so a cursor just behind a word
        // still finds it: in "sleep 5;" column 6 is offset 5, and the start walks back to 0. The
        // min keeps a cursor beyond the line's end inside the line.
        std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, column) - 1), l.size()),
                    to = from;
        while (from > 0 && isWordChar(l[from - 1])) --from;
        while (to < l.size() && isWordChar(l[to])) ++to;
        const std::string_view word = l.substr(from, to - from);
        if (!word.empty()) {
            const std::int32_t number = unitValueNumber(word);
            if (number >= 0) {
                text = "unit value `" + std::string(unitValueName(number)) + "` = **" + std::to_string(number) + "**";
                at = SourcePlace{doc.path, line, static_cast<int>(from) + 1, static_cast<int>(to - from)};
            }
        }
        // A statement's keyword, hyphens and all: its forms as the language's table writes them.
        while (from > 0 && (isWordChar(l[from - 1]) || l[from - 1] == '-')) --from;
        while (to < l.size() && (isWordChar(l[to]) || l[to] == '-')) ++to;
        // Grown from the word found above, now across hyphens, so a cursor on either half of
        // start-script gives the whole keyword. It is compared with the part of each pattern
        // before its first blank, and all forms that match are listed.
        const std::string_view keyword = l.substr(from, to - from);
        std::string forms;
        for (const language::StatementForm& form : language::StatementForms)
            if (const std::string_view pattern = form.pattern;
                !keyword.empty() && equalsIgnoringAsciiCase(pattern.substr(0, pattern.find(' ')), keyword))
                forms += std::string(pattern) + "\n";
        // A unit value of the same name has precedence, since its text is already set.
        if (text.empty() && !forms.empty()) {
            text = "```bos\n" + forms + "```\nin capitals what stands for an operand; `[ ]` may be left out";
            at = SourcePlace{doc.path, line, static_cast<int>(from) + 1, static_cast<int>(to - from)};
        }
    }
    if (text.empty()) return nullptr;
    Json result = {{"contents", {{"kind", "markdown"}, {"value", text}}}};
    // The range is given just for a place in this document, because the editor reads it against
    // the document the hover was asked for.
    if (at && at->file == doc.path) result["range"] = range(doc, at->line, at->column, at->length);
    return result;
}

Json Server::definition(Document& doc, const Json& params) {
    const auto [line, column] = position(doc, params);
    const SourceIndex& index = indexOf(doc);
    // An #include is looked up first and leads to the beginning of the file it names. If the file
    // was not found there is nothing to open, and the result is null.
    if (const IndexedInclude* inc = index.includeAt(line, column)) {
        if (inc->resolved.empty()) return nullptr;
        return location({inc->resolved, 1, 1, 0}, doc);
    }
    const Occurrence* o = index.occurrenceAt(line, column);
    if (!o) return nullptr;
    const IndexedName* declared = index.declaration(o->target);
    return declared ? location(declared->place, doc) : Json();
}

Json Server::references(Document& doc, const Json& params) {
    const auto [line, column] = position(doc, params);
    const SourceIndex& index = indexOf(doc);
    const Occurrence* o = index.occurrenceAt(line, column);
    Json out = Json::array();
    if (!o) return out;
    // Comparing with true makes a missing flag, which member gives as null, count as false, so the
    // declaration is left out unless it is asked for.
    const bool withDeclaration = member(member(params, "context"), "includeDeclaration") == true;
    for (const Occurrence* use : index.occurrencesOf(o->target))
        if (withDeclaration || !use->declaration) out.push_back(location(use->place, doc));
    return out;
}

Json Server::symbols(Document& doc) {
    const SourceIndex& index = indexOf(doc);
    Json out = Json::array();
    const auto symbol = [&](const IndexedName& n, int symbolKind, const std::string& detail) {
        const Json r = range(doc, n.place.line, n.place.column, n.place.length);
        return Json{
            {"name", utf8(n.name)}, {"kind", symbolKind}, {"detail", detail}, {"range", r}, {"selectionRange", r}};
    };
    // The index also holds names from included files. Their lines belong to another text, so
    // listing them here would point at unrelated lines of this document.
    const auto here = [&](const IndexedName& n) { return n.place.file == doc.path; };
    for (const IndexedName& p : index.pieces)
        if (here(p)) out.push_back(symbol(p, kind::Field, "piece"));
    for (const IndexedName& s : index.statics)
        if (here(s)) out.push_back(symbol(s, kind::Variable, "static-var"));
    for (const IndexedMacro& m : index.macros)
        if (here(m.name)) out.push_back(symbol(m.name, kind::Constant, "#define"));
    for (const IndexedScript& s : index.scripts) {
        if (!here(s.name)) continue;
        Json item = symbol(s.name, kind::Function, parenthesized(namesOf(s.parameters)));
        // Widens the script's range from its name to its end, while the selection stays on the
        // name. Both begin at the same point, so the selection lies inside the range, as the
        // protocol demands.
        const Json& start = item["selectionRange"]["start"];
        const Json end = range(doc, s.endLine, s.endColumn, 0)["start"];
        item["range"] = {{"start", start}, {"end", end}};
        Json children = Json::array();
        for (const IndexedName& p : s.parameters) children.push_back(symbol(p, kind::Variable, "parameter"));
        for (const IndexedName& l : s.locals) children.push_back(symbol(l, kind::Variable, "var"));
        item["children"] = children;
        out.push_back(std::move(item));
    }
    return out;
}

// Offers all names that are valid at the cursor without looking at what has been typed;
// isIncomplete is false, so the editor narrows the list by itself.
Json Server::completion(Document& doc, const Json& params) {
    const auto [line, column] = position(doc, params);
    const SourceIndex& index = indexOf(doc);
    Json items = Json::array();
    // The nearest names first: the script's own, then the unit's, then the
    // language's; by name within each group.
    char group = '0';
    const auto add = [&](std::string label, int itemKind, std::string detail) {
        // The group's digit stands before the label, so a parameter speed sorts as "0speed", ahead
        // of a piece base as "1base". The key must be built before the label is moved into the
        // item.
        std::string sort = std::string(1, group) + label;
        items.push_back({{"label", std::move(label)},
                         {"kind", itemKind},
                         {"detail", std::move(detail)},
                         {"sortText", std::move(sort)}});
    };
    // Negative outside any script, where there are no parameters or locals to offer.
    const int script = index.scriptAt(line, column);
    if (script >= 0) {
        const IndexedScript& s = index.scripts[static_cast<std::size_t>(script)];
        for (const IndexedName& p : s.parameters) add(utf8(p.name), kind::CompletionVariable, "parameter");
        for (const IndexedName& l : s.locals) add(utf8(l.name), kind::CompletionVariable, "var");
    }
    group = '1';
    for (const IndexedName& s : index.statics) add(utf8(s.name), kind::CompletionVariable, "static-var");
    for (const IndexedName& p : index.pieces) add(utf8(p.name), kind::CompletionField, "piece");
    for (const IndexedScript& s : index.scripts)
        add(utf8(s.name.name), kind::CompletionFunction, parenthesized(namesOf(s.parameters)));
    for (const IndexedMacro& m : index.macros)
        add(utf8(m.name.name), kind::CompletionConstant,
            "#define" + (m.functionLike ? parenthesized(m.parameters) : std::string()) + " " + utf8(m.body));
    group = '2';
    // The unit value table: names run from 1 to a few hundred at most.
    for (std::int32_t n = 1; n < 512; ++n)
        if (const std::string_view name = unitValueName(n); !name.empty())
            add(std::string(name), kind::CompletionEnumMember, "unit value " + std::to_string(n));
    for (const language::Word& w : language::ReservedWords)
        add(std::string(w.spelling), kind::CompletionKeyword, "keyword");
    for (const std::string_view w : language::UnreservedStatementWords)
        add(std::string(w), kind::CompletionKeyword, "keyword");
    return {{"isIncomplete", false}, {"items", items}};
}

Json Server::signatureHelp(Document& doc, const Json& params) {
    const auto [line, column] = position(doc, params);
    // The line is used as an index into lineStarts just below, so one outside the document has to
    // be turned away first.
    if (line < 1 || static_cast<std::size_t>(line) > doc.lineStarts.size()) return nullptr;
    // Back from the cursor to the call's opening parenthesis, counting the
    // commas at its level; a statement's end on the way means no call.
    const std::size_t cursor =
        doc.lineStarts[static_cast<std::size_t>(line - 1)] + byteOfColumn(doc.line(line - 1), column);
    const std::string_view text = std::string_view(doc.text).substr(0, cursor);
    constexpr std::size_t Farthest = 4096;
    int depth = 0, commas = 0;
    std::size_t open = std::string_view::npos;
    // Going backwards, a closing parenthesis opens a level and commas inside it are not counted.
    // In "start-script Fire(a, (b, c), " the scan counts the last comma, skips the inner pair,
    // counts the comma after a and stops at Fire's parenthesis with commas at 2, the third
    // argument. It gives up after about 4096 bytes, which bounds the work on each key press.
    for (std::size_t i = text.size(); i-- > 0 && text.size() - i < Farthest;) {
        const char c = text[i];
        if (c == ')')
            ++depth;
        else if (c == '(') {
            if (depth == 0) {
                open = i;
                break;
            }
            --depth;
        } else if (c == ',' && depth == 0)
            ++commas;
        else if (c == ';' || c == '{' || c == '}')
            return nullptr;
    }
    if (open == std::string_view::npos) return nullptr;
    // The script's name, then start-script or call-script before it.
    std::size_t end = open;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    std::size_t start = end;
    while (start > 0 && isWordChar(text[start - 1])) --start;
    const std::string_view name = text.substr(start, end - start);
    std::size_t k = start;
    while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t' || text[k - 1] == '\n' || text[k - 1] == '\r')) --k;
    std::size_t w = k;
    while (w > 0 && (isWordChar(text[w - 1]) || text[w - 1] == '-')) --w;
    // The word before the name, hyphens included and in lower case. Without start-script or
    // call-script there, the parenthesis belongs to something else, such as a script's own
    // declaration, and no help is shown.
    const std::string keyword = asciiLowered(text.substr(w, k - w));
    if (name.empty() || (keyword != "start-script" && keyword != "call-script")) return nullptr;
    // Fetched after the tests on the text, so that an index is not built for a cursor that is in
    // no call.
    const SourceIndex& index = indexOf(doc);
    const std::string cp1252Name = utf8ToCp1252(name);
    for (const IndexedScript& s : index.scripts) {
        if (!equalsIgnoringAsciiCase(s.name.name, cp1252Name)) continue;
        std::string label = utf8(s.name.name) + "(";
        Json parameters = Json::array();
        // A parameter's label is its start and end within the whole signature, so it must be taken
        // while the label is being built, before the name is appended. For "Fire(a, b)" that gives
        // 5 and 6 for a, 8 and 9 for b.
        for (std::size_t i = 0; i < s.parameters.size(); ++i) {
            if (i > 0) label += ", ";
            const std::string p = utf8(s.parameters[i].name);
            // Names are ASCII: their bytes are their UTF-16 offsets.
            parameters.push_back({{"label", {label.size(), label.size() + p.size()}}});
            label += p;
        }
        label += ")";
        Json signature = {{"label", label}, {"parameters", parameters}};
        const std::string entry = entryPointText(s.name.name);
        if (!entry.empty()) signature["documentation"] = {{"kind", "markdown"}, {"value", entry}};
        return {{"signatures", {signature}}, {"activeSignature", 0}, {"activeParameter", commas}};
    }
    return nullptr;
}

Json Server::formatting(Document& doc, const Json& params) {
    // The formatter reads the source as the compiler does, in Windows-1252;
    // only blanks and line breaks change, so the text it gives back converts
    // back to the editor's UTF-8 losslessly.
    const std::string source = utf8ToCp1252(doc.text);
    // Without a range, as in a request for the whole document, first and end keep covering all its
    // lines.
    const Json& wanted = member(params, "range");
    const int lineCount = static_cast<int>(doc.lineStarts.size());
    int first = 0, end = lineCount;
    if (!wanted.is_null()) {
        first = std::clamp(intOf(member(member(wanted, "start"), "line"), "line"), 0, lineCount);
        const Json& to = member(wanted, "end");
        end = intOf(member(to, "line"), "line") + (intOf(member(to, "character"), "character") > 0 ? 1 : 0);
        end = std::clamp(end, first + 1, lineCount);
    }
    const FormatEdit edit = formatBosLines(source, first, end);
    // An empty list of edits means that the text stays as it is, both when the formatter gave no
    // result and when nothing would change.
    if (!edit.ok || !edit.changes()) return Json::array();
    // Lines past the last are the end of the text.
    const auto point = [&](int line) {
        if (line < lineCount) return Json{{"line", line}, {"character", 0}};
        return Json{{"line", lineCount - 1}, {"character", utf16Length(doc.line(lineCount - 1))}};
    };
    // One edit replaces the lines from firstLine up to endLine, not the whole document. The new
    // text goes back to UTF-8, the form in which the editor holds it.
    return Json::array({{{"range", {{"start", point(edit.firstLine)}, {"end", point(edit.endLine)}}},
                         {"newText", cp1252ToUtf8(edit.text)}}});
}

} // namespace quillmar::lsp
