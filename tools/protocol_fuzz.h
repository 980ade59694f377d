/*
 * Drives a child process over two pipes with random lines and judges what comes back. run() takes
 * a line and its kind from the Generator, writes it through Child, waits for one answer and counts
 * the outcome in the Report. Only one line is outstanding at a time, so an answer is matched to
 * the line just sent. Node trees found in answers go back to the Generator, which lets later
 * commands name real nodes. When the game quits, dies or hangs, the next pass starts a new one
 * with another seed and drops the learned paths.
 */
#pragma once

// A fuzzer for the headless game's line protocol: well-formed commands with arguments at and past
// their edges, broken and hostile JSON, huge lines and deep nesting, sent one line at a time to a
// running `tintaro --headless`. Every line must get one JSON answer in time with a boolean "ok"
// (and an "error" text when false); the game must never die or stop answering.
//
// Shared by tools/protocol_fuzz.cpp (long runs) and a short run in the e2e tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tintaro::fuzz {

using nlohmann::json;

struct Options {
    // Must be valid from inside workDir, since the child changes folder before it executes this
    // path.
    std::string game;     // the tintaro binary
    std::string workDir;  // an empty folder the game may write in: its data and screenshots
    long long lines = 100000;
    // Seeds the line generator, and together with the session number each game started.
    std::uint64_t seed = 1;
    double timeoutSeconds = 30;  // for one answer
    bool keepLog = false;        // the game's stderr to workDir/stderr.log instead of /dev/null
};

struct Report {
    // answered includes malformed answers, so okTrue + okFalse equals answered - badAnswers.
    long long sent = 0, answered = 0, okTrue = 0, okFalse = 0, sessions = 0;
    long long crashes = 0, hangs = 0, badAnswers = 0, timeWentBack = 0;
    std::map<std::string, long long> perCommand;  // lines sent per kind
    // Covers the time spent on lines that got no answer too.
    std::map<std::string, double> secondsPerCommand;
    double slowest = 0;  // seconds for one answer
    std::string slowestLine;
    std::vector<std::string> failures;  // the first few, with their line
    double seconds = 0;
    // Adds the counters rather than the failures list, because that list stops growing at 20
    // entries.
    long long failuresTotal() const { return crashes + hangs + badAnswers + timeWentBack; }
    // The slowest line is cut to 200 bytes, as it may be megabytes long. It can hold bytes that
    // are not UTF-8, so dumping this object needs an error handler that replaces them.
    json toJson() const {
        return {{"sent", sent},
                {"answered", answered},
                {"ok_true", okTrue},
                {"ok_false", okFalse},
                {"sessions", sessions},
                {"crashes", crashes},
                {"hangs", hangs},
                {"bad_answers", badAnswers},
                {"time_went_back", timeWentBack},
                {"seconds", seconds},
                {"per_command", perCommand},
                {"seconds_per_command", secondsPerCommand},
                {"slowest_answer_seconds", slowest},
                {"slowest_line", slowestLine.substr(0, 200)},
                {"failures", failures}};
    }
};

// The headless game as a child process; lines in, answer lines out, with a deadline.
class Child {
  public:
    // If a pipe or the fork fails, started() is false and run() gives up. A failure to enter the
    // folder or execute the game happens in the child after the fork, so it shows only later, as
    // exit code 126 or 127.
    Child(const Options& opt, std::uint64_t seed) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(opt.workDir.c_str()) != 0) ::_exit(126);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // Opened for appending, so the logs of successive sessions collect in one file.
            const std::string err = opt.keepLog ? opt.workDir + "/stderr.log" : "/dev/null";
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(fd, 2);
            ::close(in[1]);
            ::close(out[0]);
            // Both strings must live until execv, since argv points into them. The data folder is
            // the same for each session, so what a game saves there is still present for the next
            // one.
            std::string data = opt.workDir + "/data", s = std::to_string(seed % 1000000);
            std::vector<char*> argv{const_cast<char*>(opt.game.c_str()),
                                    const_cast<char*>("--headless"),
                                    const_cast<char*>("--data-dir"),
                                    data.data(),
                                    const_cast<char*>("--seed"),
                                    s.data(),
                                    nullptr};
            ::execv(opt.game.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent has closed its copies of the child's ends, so reading from_ can reach end of
        // file once the game is gone.
        to_ = in[1];
        from_ = out[0];
    }
    // Kills and reaps a game that finish() has not already waited for; this is how run() gets rid
    // of a hung one.
    ~Child() {
        if (to_ >= 0) ::close(to_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) ::close(from_);
    }
    bool started() const { return pid_ > 0 && to_ >= 0; }

    // Writes the line; false when the game is gone.
    bool send(const std::string& line) {
        // The line must hold no line break of its own, or the game would see two commands and the
        // answers would fall out of step.
        std::string all = line + "\n";
        std::size_t done = 0;
        while (done < all.size()) {
            // A pipe may take only part of a long line, so the rest is sent in further writes.
            // When the game is gone the write fails with an error only because run() ignores
            // SIGPIPE; otherwise the signal would end the fuzzer.
            const ssize_t n = ::write(to_, all.data() + done, all.size() - done);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    enum class Got { Line, Eof, Timeout };
    Got readLine(std::string& line, double timeoutSeconds) {
        line.clear();
        // One fixed deadline for the whole call, so an answer arriving in small pieces does not
        // extend the wait.
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
        for (;;) {
            // Looks in the buffer before polling, since an earlier read may have brought in more
            // than one line. Whatever follows the line break stays for the next call.
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return Got::Line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Got::Timeout;
            pollfd p{from_, POLLIN, 0};
            const int r = ::poll(&p, 1, int(left.count()));
            // A failed poll, such as one interrupted by a signal, is tried again with the time
            // left recomputed, so the retries still end at the deadline.
            if (r < 0) continue;
            if (r == 0) return Got::Timeout;
            char chunk[65536];
            const ssize_t n = ::read(from_, chunk, sizeof chunk);
            // End of file or a read error. An unfinished last line does not count as an answer.
            if (n <= 0) return Got::Eof;
            buffer_.append(chunk, std::size_t(n));
        }
    }
    // Closes its input and waits: "exit N", or how it died.
    std::string finish() {
        // Closing the pipe gives the game end of input. The exchange leaves -1 behind so the
        // destructor does not close the same descriptor number again.
        if (to_ >= 0) ::close(std::exchange(to_, -1));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Stops the destructor from signalling a process id that the system may have given to
        // another process.
        reaped_ = true;
        // Gives "exit 0" for a normal end, or "signal 11" for a segmentation fault on Linux. run()
        // compares these exact texts.
        if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "unknown";
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

// Makes the lines. Paths for taps come from the trees the game answers with.
class Generator {
  public:
    Generator(std::uint64_t seed, std::string workDir) : rng_(seed), dir_(std::move(workDir)) {}

    // One line (never holding a line break) and the kind it counts as.
    std::pair<std::string, std::string> next() {
        // Out of 1000 lines about 60 are mutated, 15 garbage, 2 deep and 1 huge; the other 922
        // come from command().
        const int r = pick(1000);
        if (r < 60) return {mutated(), "mutated"};
        if (r < 75) return {garbage(), "garbage"};
        if (r < 77) return {deep(), "deep"};
        if (r < 78) return {huge(), "huge"};
        static const std::vector<std::string> known = {
            "step",    "wait",   "tap",        "pointer", "press",   "key", "tree",
            "globals", "prefs",  "setprefs",   "set",     "load",    "log", "events",
            "ads",     "device", "screenshot", "quit",    "language"};
        const json c = command();
        // command() may return an array or a string, or an object whose cmd is a number, so each
        // test guards the next.
        const bool named = c.is_object() && c.contains("cmd") && c["cmd"].is_string();
        const std::string name = named ? c["cmd"].get<std::string>() : std::string();
        const bool isKnown = std::find(known.begin(), known.end(), name) != known.end();
        // Only listed names become kinds of their own, which keeps random text out of the report's
        // keys: "tap" counts as tap, any other string as unknown, and a missing or non-string cmd
        // as odd.
        return {dump(c), isKnown ? name : std::string(named ? "unknown" : "odd")};
    }

    // Learns node paths from a `tree` answer.
    void learn(const json& answer) {
        if (!answer.is_object() || !answer.contains("roots")) return;
        // An explicit stack of pointers into the answer, so a deep tree needs no recursion. The
        // answer must stay unchanged during the walk.
        std::vector<const json*> stack;
        for (const json& r : answer["roots"])
            stack.push_back(&r);
        // Replaces the old paths instead of adding to them, so nodes from an earlier tree drop
        // out. At most 400 are kept.
        paths_.clear();
        while (!stack.empty() && paths_.size() < 400) {
            const json& n = *stack.back();
            stack.pop_back();
            if (n.contains("path") && n["path"].is_string()) paths_.push_back(n["path"]);
            if (n.contains("children"))
                for (const json& c : n["children"])
                    stack.push_back(&c);
        }
    }

    // Called after a `quit`: a fresh game knows none of the old paths.
    void forget() { paths_.clear(); }

  private:
    // Gives 0..n-1; n must be positive because it is the divisor. Choices are drawn through here,
    // so one seed repeats the same lines as long as the game's trees are the same.
    int pick(int n) { return int(rng_() % std::uint64_t(n)); }
    bool chance(int perThousand) { return pick(1000) < perThousand; }
    template <class T>
    const T& oneOf(const std::vector<T>& v) {
        // Returns a reference into v, which must not be empty. Callers that pass a temporary list
        // copy the element within the same expression.
        return v[std::size_t(pick(int(v.size())))];
    }

    static std::string dump(const json& j) {
        // text() can return bytes that are not UTF-8, on which a strict dump would throw. They are
        // replaced here, so raw invalid bytes reach the game only through mutated() and garbage().
        return j.dump(-1, ' ', false, json::error_handler_t::replace);
    }

    json number() {
        // Mixes ordinary numbers with extremes and with values of the wrong type: a string, null
        // and an array.
        switch (pick(14)) {
            case 0:
                return 0;
            case 1:
                return -1;
            case 2:
                return 1.5;
            case 3:
                return 1e300;
            case 4:
                return -1e300;
            case 5:
                return std::numeric_limits<long long>::max();
            case 6:
                // Too large for a signed 64-bit integer, while the case before is the largest that
                // fits.
                return std::numeric_limits<std::uint64_t>::max();
            case 7:
                return std::numeric_limits<long long>::min();
            case 8:
                return "7";
            case 9:
                return nullptr;
            case 10:
                return json::array({1});
            case 11:
                // 2 to the power 32, which becomes 0 if cut to 32 bits.
                return 4294967296LL;
            case 12:
                return double(pick(2000)) - 500 + 0.25;
            default:
                return pick(1200);
        }
    }

    std::string text() {
        switch (pick(12)) {
            case 0:
                return "";
            case 1:
                // The count constructor is needed to get a zero byte into the string; a plain
                // literal would end at it.
                return std::string(1, '\0') + "x";
            case 2:
                return "\xff\xfe\xc3";
            case 3:
                return "../../etc/passwd";
            case 4:
                return std::string(pick(3000), 'a');
            case 5:
                return "\u00e9\u2026\U0001F600";
            case 6:
                return "#0/#1/#99999999999";
            case 7:
                return "Canvas//";
            default:
                // From -20 to 229, so below, within and above the level numbers 1 to 200.
                return std::to_string(pick(250) - 20);
        }
    }

    // A path the game may write at: inside the work folder only.
    std::string screenshotPath() {
        switch (pick(9)) {
            case 0:
                return "";
            case 1:
                // The zero byte makes a C string end at shot.png, while the full string ends in
                // .txt.
                return dir_ + "/shot.png" + std::string(1, '\0') + ".txt";
            case 2:
                return dir_ + "/no/such/folder/x.png";
            case 3:
                return dir_;
            case 4:
                // The named pipe that run() creates. Nothing here reads it, so a plain blocking
                // open for writing would wait for good.
                return dir_ + "/fifo";
            case 5:
                // Lands in the work folder because the child changed to it before starting.
                return "relative.png";
            default:
                return dir_ + "/shot" + std::to_string(pick(4)) + ".png";
        }
    }

    json point() {
        json c;
        if (chance(900)) {
            // x runs from -100 to 1199 and y from -100 to 1999, so some points are negative.
            c["x"] = pick(1300) - 100;
            c["y"] = pick(2100) - 100;
        } else {
            c["x"] = number();
            if (chance(700)) c["y"] = number();
        }
        return c;
    }

    std::string nodePath() {
        // Four times in five a learned path is used once there are any; otherwise a fixed one,
        // which may name no node, or arbitrary text.
        if (!paths_.empty() && chance(800)) return oneOf(paths_);
        static const std::vector<std::string> known = {"Canvas",
                                                       "Main Camera",
                                                       "Board/Background/Level/Bottle0",
                                                       "Board/Background/Level/Bottle1",
                                                       "Nowhere",
                                                       "#0",
                                                       "#0/#0/#0",
                                                       "#12345"};
        return chance(800) ? oneOf(known) : text();
    }

    json command() {
        static const std::vector<std::string> ops = {"Play",
                                                     "LikeUs",
                                                     "rateUs",
                                                     "shareUs",
                                                     "Screenshot",
                                                     "YesRateUs",
                                                     "later",
                                                     "backButton",
                                                     "backToHome",
                                                     "quitYes",
                                                     "quitNo",
                                                     "yes",
                                                     "no",
                                                     "undoMove",
                                                     "restartLevel",
                                                     "hintMove",
                                                     "openSettingPanel",
                                                     "cancelSettingPanel",
                                                     "soundOn",
                                                     "soundOff",
                                                     "removeAds",
                                                     "switchAds",
                                                     "colourSymbols",
                                                     "watchVideoAd",
                                                     "quitAdPanel",
                                                     "quitLevelComplete",
                                                     "instantiateNextLevel",
                                                     "invokeExitPanel",
                                                     "closeTestAd",
                                                     "OnSelected",
                                                     "Clear_SavedScreenShots",
                                                     "TakeScreenShotandSave",
                                                     "NoSuchOp"};
        // Game is listed twice and so is drawn twice as often as each other name.
        static const std::vector<std::string> scenes = {"MenuScene", "Levels", "Game", "Game",
                                                        "Nowhere",   "",       "game"};
        static const std::vector<std::string> kinds = {"banner", "interstitial", "rewarded",
                                                       "popup"};
        const int r = pick(1000);
        // The ranges of r below are weights per thousand: step has 200, wait 90, tap 140, and quit
        // only 2 because it costs a restart.
        json c = json::object();
        if (r < 200) {
            c["cmd"] = "step";
            if (chance(850)) {
                // Mostly 0 to 30 frames, now and then up to 600. Of the remaining 15 % of steps,
                // half carry an odd value and half no frames at all.
                c["frames"] = chance(950) ? pick(31) : pick(601);
            } else if (chance(500)) {
                c["frames"] = number();
            }
        } else if (r < 290) {
            c["cmd"] = "wait";
            // Long waits are refused, or cost seconds of frames: only their edges are sent.
            static const std::vector<json> edges = {-0.1,    1e300, "1",   nullptr,
                                                    16667.0, 0,     1e-12, json::array({1})};
            c["seconds"] = chance(850) ? json(pick(300) / 100.0) : oneOf(edges);
        } else if (r < 430) {
            c["cmd"] = "tap";
            if (chance(600))
                c["path"] = nodePath();
            else
                c.update(point());
        } else if (r < 470) {
            c["cmd"] = "pointer";
            static const std::vector<std::string> phases = {"down", "up", "move", "hover"};
            c["phase"] = oneOf(phases);
            c.update(point());
        } else if (r < 570) {
            c["cmd"] = "press";
            c["op"] = chance(950) ? json(oneOf(ops)) : number();
            if (chance(100)) c["path"] = nodePath();
        } else if (r < 590) {
            c["cmd"] = "key";
            c["key"] = chance(900) ? "back" : "home";
            c["down"] = chance(900) ? json(chance(500)) : number();
        } else if (r < 620) {
            c["cmd"] = "tree";
            if (chance(500)) c["path"] = nodePath();
        } else if (r < 640) {
            c["cmd"] = oneOf(std::vector<std::string>{"globals", "prefs", "log", "events"});
        } else if (r < 690) {
            c["cmd"] = "events";
        } else if (r < 700) {
            c["cmd"] = "log";
        } else if (r < 720) {
            c["cmd"] = "setprefs";
            json v = json::object();
            static const std::vector<std::string> keys = {
                "value", "gpcount", "removeAds", "isMusicActive", "bestMoves3", "x"};
            // Zero to three entries; a key drawn twice keeps its last value.
            for (int i = pick(4); i-- > 0;)
                v[chance(900) ? oneOf(keys) : text()] = chance(850) ? json(pick(210)) : number();
            c["values"] = chance(950) ? v : json(text());
        } else if (r < 780) {
            c["cmd"] = "set";
            // The second chance applies to what the first leaves: 60 % are levels 1 to 200 as
            // text, 28 % arbitrary text and 12 % odd values.
            c["textval"] = chance(600)   ? json(std::to_string(1 + pick(200)))
                           : chance(700) ? json(text())
                                         : number();
            if (chance(20)) c["textval"] = std::string(256 + pick(2), '7');
        } else if (r < 860) {
            c["cmd"] = "load";
            c["scene"] = chance(950) ? json(oneOf(scenes)) : number();
        } else if (r < 900) {
            c["cmd"] = "ads";
            static const std::vector<std::string> actions = {"auto", "complete", "user", "leave",
                                                             "refill"};
            // All four fields are sent whatever the action, so an action also meets fields meant
            // for another.
            c["action"] = oneOf(actions);
            c["kind"] = oneOf(kinds);
            c["result"] = oneOf(std::vector<std::string>{"loaded", "failed", "maybe"});
            c["do"] = oneOf(std::vector<std::string>{"watch", "close", "dance"});
            if (chance(300)) c["fill"] = chance(500);
            if (chance(300)) c["latency"] = number();
            if (chance(200)) c["message"] = text();
        } else if (r < 930) {
            c["cmd"] = "device";
            if (chance(800)) {
                json list = json::array();
                for (int i = pick(3); i-- > 0;)
                    list.push_back(oneOf(std::vector<std::string>{
                        "com.facebook.katana", "com.android.vending", "com.amazon.venezia", "x"}));
                c["installed"] = chance(900) ? list : json(text());
            }
            if (chance(500)) c["fail"] = chance(800) ? json(chance(300)) : number();
        } else if (r < 937) {
            c["cmd"] = "screenshot";
            c["path"] = chance(950) ? json(screenshotPath()) : number();
        } else if (r < 939) {
            c["cmd"] = "quit";
        } else if (r < 947) {
            c["cmd"] = "language";
            static const std::vector<std::string> codes = {"en",    "ar", "ja", "hi",   "pt-BR",
                                                           "zh_CN", "xx", "",   "../ja"};
            if (chance(850)) c["code"] = chance(900) ? json(oneOf(codes)) : number();
        } else if (r < 980) {
            c["cmd"] = chance(500) ? json(text()) : number();
        } else {
            // No object at all, only a bare array or string. It returns early because the stray
            // key below needs an object.
            return chance(500) ? json::array({"step"}) : json(text());
        }
        if (chance(30)) c[text()] = number();  // a stray key
        return c;
    }

    // A valid command with a few bytes changed, cut short or doubled; never a screenshot, which
    // could then name a file outside the work folder.
    std::string mutated() {
        json c;
        do {
            c = command();
        } while (c.is_object() && c.value("cmd", json()) == "screenshot");
        std::string s = dump(c);
        // One to four edits, stopping once the line is empty because pick(0) would divide by zero.
        for (int n = 1 + pick(4); n-- > 0 && !s.empty();) {
            const std::size_t at = std::size_t(pick(int(s.size())));
            switch (pick(5)) {
                case 0:
                    s[at] = char(pick(256));
                    break;
                case 1:
                    s.resize(at);
                    break;
                case 2:
                    s.insert(at, 1, char(pick(256)));
                    break;
                case 3:
                    s.erase(at, 1);
                    break;
                default:
                    // Inserts a copy of up to 19 bytes in front of themselves: three bytes at
                    // position 2 turn abcdef into abcdecdef.
                    s.insert(at, s.substr(at, std::size_t(pick(20))));
                    break;
            }
        }
        // The edits can produce a raw line break, which dump() itself does not.
        return clean(s);
    }

    std::string garbage() {
        // Up to 199 random bytes, so the line may also be empty.
        std::string s;
        for (int n = pick(200); n-- > 0;)
            s.push_back(char(pick(256)));
        return clean(s);
    }

    // Deep nesting, as a value of a real command or alone.
    std::string deep() {
        const int depth = chance(500) ? 1000 + pick(5000) : 100000;
        const std::string open(std::size_t(depth), chance(500) ? '[' : '{');
        // Objects need a key at each level, so that case is built separately and open serves only
        // to choose it. Depth 2 gives {"cmd":"step","frames":{"a":{"a":1}}}, where the last brace
        // closes the command.
        if (open[0] == '{') {
            std::string s;
            for (int i = 0; i < depth; ++i)
                s += "{\"a\":";
            return R"({"cmd":"step","frames":)" + s + "1" + std::string(std::size_t(depth), '}') +
                   "}";
        }
        const std::string close(std::size_t(depth), ']');
        return chance(500) ? open + close : R"({"cmd":"tree","path":)" + open + close + "}";
    }

    // Megabytes in one line: a long string, a long array, many keys.
    std::string huge() {
        // 1 to 4 MiB; the loops below stop at the first piece that reaches this size.
        const std::size_t n = std::size_t(1 + pick(4)) << 20;
        switch (pick(3)) {
            case 0:
                return dump({{"cmd", "set"}, {"textval", std::string(n, '9')}});
            case 1: {
                std::string s = R"({"cmd":"step","frames":[)";
                for (std::size_t i = 0; s.size() < n; ++i)
                    s += "1,";
                // The final 1 follows the last comma, so the array stays valid JSON and only its
                // size and type are unusual.
                return s + "1]}";
            }
            default: {
                std::string s = R"({"cmd":"tree")";
                // The counter makes each key different, so a parser cannot merge them into one
                // entry.
                for (std::size_t i = 0; s.size() < n; ++i)
                    s += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
                return s + "}";
            }
        }
    }

    // A line break would make two lines of one.
    static std::string clean(std::string s) {
        // Only the line feed ends a line here, so carriage returns and zero bytes are left in.
        for (char& c : s)
            if (c == '\n') c = ' ';
        return s;
    }

    std::mt19937_64 rng_;
    std::string dir_;
    std::vector<std::string> paths_;
};

inline void note(Report& report, const std::string& what, const std::string& line) {
    // Only the first 20 failures are described, each with at most 300 bytes of its line; the
    // counters go on beyond that.
    if (report.failures.size() < 20) report.failures.push_back(what + ": " + line.substr(0, 300));
}

// Sends opt.lines lines, starting the game again after a `quit` (or a failure).
inline Report run(const Options& opt) {
    Report report;
    const auto start = std::chrono::steady_clock::now();
    ::mkfifo((opt.workDir + "/fifo").c_str(), 0600);
    // One generator serves all sessions, so a restarted game gets new lines instead of the first
    // ones again.
    Generator gen(opt.seed, opt.workDir);
    std::unique_ptr<Child> child;
    long long lastFrame = -1;
    // Lets a write to a dead game return an error in send(). The setting covers the whole process
    // and remains after run() returns.
    signal(SIGPIPE, SIG_IGN);
    while (report.sent < opt.lines) {
        if (!child) {
            // The first game gets opt.seed, the second opt.seed + 1 and so on.
            child = std::make_unique<Child>(opt, opt.seed + std::uint64_t(report.sessions));
            ++report.sessions;
            // A new game may start counting frames from the beginning, which must not be taken for
            // time going back.
            lastFrame = -1;
            gen.forget();
            if (!child->started()) {
                note(report, "cannot start the game", opt.game);
                ++report.crashes;
                break;
            }
        }
        const auto [line, kind] = gen.next();
        ++report.sent;
        ++report.perCommand[kind];
        std::string answer;
        // Stays Eof when send() fails, so a game that is gone before the line is written is
        // handled like one that ends without answering.
        Child::Got got = Child::Got::Eof;
        const auto sentAt = std::chrono::steady_clock::now();
        if (child->send(line)) got = child->readLine(answer, opt.timeoutSeconds);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sentAt).count();
        report.secondsPerCommand[kind] += took;
        if (took > report.slowest) report.slowest = took, report.slowestLine = line;
        if (got != Child::Got::Line) {
            if (got == Child::Got::Timeout) {
                ++report.hangs;
                note(report, "no answer in time", line);
                // Destroying the child kills it. finish() would wait for an exit that a hung game
                // may never make.
                child.reset();
            } else {
                const std::string how = child->finish();
                child.reset();
                // These codes mean the game could not be started; a new attempt would fail in the
                // same way, so the run ends here.
                if (how == "exit 126" || how == "exit 127") {
                    note(report, "cannot start the game (" + how + ")", opt.game);
                    ++report.crashes;
                    break;
                }
                ++report.crashes;
                note(report, "the game ended (" + how + ")", line);
            }
            continue;
        }
        ++report.answered;
        // With exceptions off, invalid JSON gives a discarded value, which is not an object and so
        // counts as a bad answer below.
        const json a = json::parse(answer, nullptr, false);
        // {"ok":true} is enough, but {"ok":false} needs a non-empty error text. The contains tests
        // come first because a const json must not be indexed with an absent key.
        const bool well = a.is_object() && a.contains("ok") && a["ok"].is_boolean() &&
                          (a["ok"].get<bool>() || (a.contains("error") && a["error"].is_string() &&
                                                   !a["error"].get<std::string>().empty()));
        if (!well) {
            ++report.badAnswers;
            note(report, "answer " + answer.substr(0, 200) + " to", line);
            // The same game goes on after a bad answer; only the frame check and the learning are
            // skipped.
            continue;
        }
        if (a["ok"].get<bool>()) {
            ++report.okTrue;
        } else {
            ++report.okFalse;
        }
        if (a.contains("frame") && a["frame"].is_number_integer()) {
            const long long f = a["frame"].get<long long>();
            if (f < lastFrame) {
                ++report.timeWentBack;
                note(report, "the frame count went back", line);
            }
            // Updated even after a step back, so one jump is counted once: 100, 50, 51 gives a
            // single failure.
            lastFrame = f;
        }
        gen.learn(a);
        // Only an accepted quit is expected to end the game; after a refused one the session
        // continues.
        if (kind == "quit" && a["ok"].get<bool>()) {
            const std::string how = child->finish();
            if (how != "exit 0") {
                ++report.crashes;
                note(report, "quit ended with " + how, line);
            }
            child.reset();
        }
    }
    // The lines ran out with a game still running. Closing its input must make it leave with exit
    // code 0, or that counts as a crash with no line to blame.
    if (child) {
        const std::string how = child->finish();
        if (how != "exit 0") {
            ++report.crashes;
            note(report, "end of input ended with " + how, "");
        }
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

}  // namespace tintaro::fuzz
