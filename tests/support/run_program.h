#pragma once

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace chromaloom::testing {

struct ProgramResult {
    int exitCode = -1; // -1 when the program could not start or did not exit
    std::string out, err;
};

// A capture's run that met nothing to warn of tells one line at its end:
// "PROGRAM: INPUT: 0.30 s of capture read, 15 images, ...".
inline bool IsOnlyTheReport(const std::string& err) {
    return err.find(" of capture read, ") != std::string::npos && err.find('\n') == err.size() - 1 &&
           err.find("warning") == std::string::npos;
}

// Starts argvText[0] with the rest as its arguments, stdout and stderr
// written to the files named, stdin read from `in` when one is named. Gives
// its pid, or -1 when it could not start.
inline pid_t SpawnProgram(std::vector<std::string> argvText, const std::filesystem::path& out,
                          const std::filesystem::path& err, const std::filesystem::path& in = {}) {
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!in.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs `program` with `args`, its stdout and stderr caught in files in
// `work`, its stdin read from `in` when one is named.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& work, const std::filesystem::path& in = {}) {
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    const std::filesystem::path outFile = work / "stdout", errFile = work / "stderr";
    const pid_t pid = SpawnProgram(argvText, outFile, errFile, in);
    ProgramResult result;
    if (pid < 0)
        return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    result.out = read(outFile);
    result.err = read(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return result;
}

// The most bytes a running program has written into a file it holds open in
// `folder`, named or not (a temporary file may have no name until it is
// complete); nothing when it holds none there.
inline std::optional<std::uintmax_t> BytesWrittenInto(pid_t pid, const std::filesystem::path& folder) {
    std::optional<std::uintmax_t> most;
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (error || target.string().rfind(folder.string() + "/", 0) != 0)
            continue;
        const auto size = std::filesystem::file_size(entry.path(), error); // the link leads to the open file
        if (!error)
            most = std::max(most.value_or(0), size);
    }
    return most;
}

} // namespace chromaloom::testing
