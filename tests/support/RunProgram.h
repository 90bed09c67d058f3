#pragma once

// Runs one of the project's programs the way a user's shell would, for the
// end-to-end tests, on POSIX systems and on Windows (also under Wine).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace quillmar::test {

struct RunResult {
    int status = -1; // the exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::string shellQuoted(const std::string& text) { return "\"" + text + "\""; }

// The command line for `program` with `args`, each quoted. On Windows the
// program is named by its absolute native path (a build path given in POSIX
// form means nothing to cmd.exe), and the whole line gets one more pair of
// quotes, which cmd /c takes off again.
inline std::string commandLine(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
    std::string command = shellQuoted(std::filesystem::absolute(program).make_preferred().string());
#else
    std::string command = shellQuoted(program);
#endif
    for (const std::string& arg : args) command.append(" ").append(shellQuoted(arg));
    return command;
}

inline int runCommand(const std::string& command) {
#ifdef _WIN32
    return std::system(("\"" + command + "\"").c_str());
#else
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

// Runs `program`, its standard output and error caught in files in `scratch`.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    const std::string command =
        commandLine(program, args) + " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
    RunResult result;
    result.status = runCommand(command);
    result.out = readWholeFile(out);
    result.err = readWholeFile(err);
#ifdef _WIN32
    // Messages are text: the error stream writes CR LF line ends on Windows.
    std::erase(result.err, '\r');
#endif
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

} // namespace quillmar::test
