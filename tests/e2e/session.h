#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tintaro::testing {

// A temporary folder removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char pattern[] = "/tmp/tintaro-e2e-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string str() const { return path.string(); }
};

// The headless game as a child process, spoken to line by line.
class Session {
  public:
    // `maxFileBytes` at 0 or more caps every file the game writes at that size, as a full disk
    // would: a write past it fails (EFBIG) instead of storing more.
    explicit Session(std::vector<std::string> args, long maxFileBytes = -1) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);  // the log goes to stderr; tests read it through `log`
            if (maxFileBytes >= 0) {
                ::signal(SIGXFSZ, SIG_IGN);  // kept across exec: the write fails, nothing dies
                const rlimit cap{static_cast<rlim_t>(maxFileBytes),
                                 static_cast<rlim_t>(maxFileBytes)};
                ::setrlimit(RLIMIT_FSIZE, &cap);
            }
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv;
            static std::string binary = TINTARO_BINARY;
            argv.push_back(binary.data());
            argv.push_back(const_cast<char*>("--headless"));
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~Session() {
        closeInput();
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (from_) std::fclose(from_);
    }

    // Sends one raw line and reads one answer line ("" when the game is gone).
    std::string raw(const std::string& line) {
        if (!to_) return "";
        std::fputs((line + "\n").c_str(), to_);
        std::fflush(to_);
        return readLine();
    }
    nlohmann::json send(const nlohmann::json& cmd) {
        const std::string answer = raw(cmd.dump());
        return answer.empty() ? nlohmann::json() : nlohmann::json::parse(answer);
    }
    // The answer of a command that must succeed; a failure is the test's, with both lines.
    nlohmann::json sendOk(const nlohmann::json& cmd) {
        nlohmann::json a = send(cmd);
        EXPECT_TRUE(a.value("ok", false)) << cmd.dump() << " -> " << a.dump();
        return a;
    }
    std::string readLine() {
        std::string line;
        for (int c; (c = std::fgetc(from_)) != EOF;) {
            if (c == '\n') return line;
            line.push_back(static_cast<char>(c));
        }
        return line;
    }
    void closeInput() {
        if (to_) std::fclose(to_);
        to_ = nullptr;
    }
    // Closes stdin and waits; the exit status, or -1 when it did not exit normally.
    int finish() {
        closeInput();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    bool waited_ = false;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

}  // namespace tintaro::testing
