// Child processes of the tests: zarntool, the headless player, writers and display tools.
// Header only (as is all of tests/common: a folder with .cpp files would become a test program).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Files.h"

extern char** environ;

namespace zarntest {

namespace fs = std::filesystem;

// The environment of a child: ours minus every ZARN_ variable and every variable that `env`
// sets, plus `env`.
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ZARN_", 5) == 0) continue;
        const std::string name = std::string(*e).substr(0, std::string(*e).find('=') + 1);
        bool replaced = false;
        for (const std::string& o : env) replaced = replaced || o.rfind(name, 0) == 0;
        if (!replaced) envs.emplace_back(*e);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    return envs;
}

// A started child process, killed when it is dropped while still running.
class Child {
public:
    Child() = default;
    Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)) {}
    Child& operator=(Child&& o) noexcept {
        if (this != &o) {
            Kill();
            pid = std::exchange(o.pid, -1);
        }
        return *this;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Kill(); }

    // Exit status; -1 when it did not start, died of a signal or outlived boundSeconds (then
    // it is killed and *outlived is set).
    int Wait(int boundSeconds = 60, bool* outlived = nullptr) {
        if (outlived) *outlived = false;
        if (pid <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
        for (;;) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Kill();
                if (outlived) *outlived = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
};

// Starts program (searched on PATH when it has no '/') with args and ChildEnvironment(env).
// Standard output goes to outPath and standard error to errPath; an empty path leaves the
// stream as ours, the same path for both puts both in one file.
inline Child StartChild(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& env,
                        const fs::path& outPath, const fs::path& errPath) {
    std::vector<std::string> envs = ChildEnvironment(env);
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!outPath.empty()) posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!errPath.empty()) {
        if (errPath == outPath)
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
        else
            posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    Child c;
    if (posix_spawnp(&c.pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// Starts the program and waits for it (see Child::Wait).
inline int RunChild(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, const fs::path& outPath, const fs::path& errPath,
                    int boundSeconds = 60) {
    return StartChild(program, args, env, outPath, errPath).Wait(boundSeconds);
}

}  // namespace zarntest
