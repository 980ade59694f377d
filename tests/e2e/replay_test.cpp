#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/level_won.h"
#include "platform/sdl/png.h"
#include "session.h"
#include "solver/level_file.h"
#include "solver/solver.h"

// A long protocol run (menus, panels, several levels played to the win, undo and hint) replayed
// command by command against a transcript recorded on x86-64: every answer must come back the
// same, screenshots compared by a hash of their pixels. Another processor, compiler or library
// build that computes a tween, a layout or a picture differently shows up here, on arm64 under
// emulation as much as on the host.
//
// To record the transcript afresh (after a change that alters what the game answers), on x86-64:
//   TINTARO_RECORD_REPLAY=1 ./tests/test_e2e --gtest_filter='Replay.*'

namespace tintaro::testing {
namespace {

using nlohmann::json;

const std::string kTranscript = std::string(TINTARO_SOURCE_DIR) + "/tests/e2e/data/replay.jsonl";
const std::vector<std::string> kArgs = {"--seed", "11", "--size", "360x640"};
// Stands for the run's own data folder in commands and answers, so transcripts compare.
const std::string kDir = "$DIR";

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// FNV-1a of the size and the straight RGBA pixels: the encoder's choices do not count.
std::string pixelHash(const Bitmap& b) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
    for (int v : {b.width, b.height})
        for (int i = 0; i < 4; ++i)
            mix(static_cast<std::uint8_t>(static_cast<unsigned>(v) >> (8 * i)));
    for (std::uint8_t byte : b.rgba)
        mix(byte);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// A screenshot's coarse picture: the mean of each channel over 16x16-pixel blocks (the last row
// and column of blocks take what is left), rounded, as hex. Where exact pixels may differ, this
// tells a rounding in a library from a picture that is wrong.
constexpr int kBlock = 16;
std::string blockMeans(const Bitmap& b) {
    std::string out;
    char buf[3];
    for (int by = 0; by < b.height; by += kBlock)
        for (int bx = 0; bx < b.width; bx += kBlock)
            for (int c = 0; c < 4; ++c) {
                long sum = 0, n = 0;
                for (int y = by; y < std::min(by + kBlock, b.height); ++y)
                    for (int x = bx; x < std::min(bx + kBlock, b.width); ++x, ++n)
                        sum += b.rgba.data()[(static_cast<std::size_t>(y) * b.width + x) * 4 + c];
                std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>((sum + n / 2) / n));
                out += buf;
            }
    return out;
}

// SDL's software renderer scales textures with a bilinear filter that has an SSE2 and a NEON
// version (and a plain one); they round differently, so on arm64 a screenshot's pixels may
// differ from the x86-64 recording by a few levels (3 seen) where a texture is drawn scaled.
// There, and only there, a screenshot passes when no block mean differs by more than this many
// levels (1 seen, plus 1 for the rounding of the recorded mean). Every other answer, and every
// screenshot on x86-64, must be identical.
#if defined(__x86_64__)
constexpr int kBlockTolerance = 0;
#else
constexpr int kBlockTolerance = 2;
#endif

// The largest difference between two block-mean strings (-1 when they do not match in size).
int largestBlockDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2)
        worst = std::max(worst, std::abs(std::stoi(a.substr(i, 2), nullptr, 16) -
                                         std::stoi(b.substr(i, 2), nullptr, 16)));
    return worst;
}

// One run of the game: sends commands with the data folder put in, and gives answers back with
// it taken out; a screenshot's answer gets the size and hash of the picture written.
class GameRun {
  public:
    GameRun()
        : session_([this] {
              std::vector<std::string> a = {"--data-dir", dir_.str()};
              a.insert(a.end(), kArgs.begin(), kArgs.end());
              return a;
          }()) {}

    json send(const json& cmd) {
        const std::string line = replaceAll(cmd.dump(), kDir, dir_.str());
        const std::string answer = session_.raw(line);
        if (answer.empty()) return json();
        json a = json::parse(replaceAll(answer, dir_.str(), kDir), nullptr, false);
        if (cmd.value("cmd", "") == "screenshot" && a.value("ok", false)) {
            const std::string path = replaceAll(cmd.value("path", ""), kDir, dir_.str());
            Bitmap b;
            std::string error;
            if (loadPng(path, &b, &error)) {
                a["size"] = {b.width, b.height};
                a["pixels"] = pixelHash(b);
                a["blocks"] = blockMeans(b);
            } else {
                a["pixels"] = "unreadable: " + error;
            }
        }
        return a;
    }
    int finish() { return session_.finish(); }

  private:
    TempDir dir_;
    Session session_;
};

// The run the transcript holds, played adaptively (it waits for the board as a player would);
// every command that runs frames or answers what a player would see is kept with its answer.
std::vector<std::pair<json, json>> record() {
    GameRun run;
    std::vector<std::pair<json, json>> out;
    int shots = 0;
    auto send = [&](const json& cmd) {
        json a = run.send(cmd);
        out.emplace_back(cmd, a);
        return a;
    };
    // A look at the board's state that decides how long to wait: it runs no frame, so the
    // transcript leaves it out.
    auto busy = [&] {
        const json gm = run.send({{"cmd", "tree"}, {"path", "Main Camera"}});
        for (const json& c : gm["roots"][0]["components"])
            if (c.value("type", "") == "GameManager") return c.value("isAnimationRunning", false);
        return false;
    };
    auto wait = [&](double s) { return send({{"cmd", "wait"}, {"seconds", s}}); };
    auto step = [&](int n) { return send({{"cmd", "step"}, {"frames", n}}); };
    auto press = [&](const std::string& op) { return send({{"cmd", "press"}, {"op", op}}); };
    auto shot = [&] {
        send({{"cmd", "screenshot"}, {"path", kDir + "/shot" + std::to_string(shots++) + ".png"}});
    };
    auto tree = [&](const std::string& path) { return send({{"cmd", "tree"}, {"path", path}}); };
    auto everything = [&] {
        send({{"cmd", "events"}});
        send({{"cmd", "globals"}});
        send({{"cmd", "prefs"}});
        send({{"cmd", "log"}});
    };
    const std::string level = "Board/Background/Level/";
    // Taps, then follows the animation in steps until the board takes taps again; once along
    // the way, the bottle that moves is shown (its tilt, lift and fill mid-pour).
    auto tapAndSettle = [&](int bottle, int show) {
        send({{"cmd", "tap"}, {"path", level + "Bottle" + std::to_string(bottle)}});
        for (int i = 0; i < 60; ++i) {
            step(6);
            if (i == 2 && show >= 0) tree(level + "Bottle" + std::to_string(show));
            if (!busy()) break;
        }
    };

    everything();
    send({{"cmd", "tree"}});
    wait(1.0);
    shot();
    press("openSettingPanel");
    step(6);
    tree("Canvas/SettingPanel");
    wait(1.0);
    shot();
    press("musicFunction");
    wait(0.2);
    press("cancelSettingPanel");
    wait(1.0);
    press("Play");
    for (int i = 0; i < 4; ++i) {
        step(5);
        send({{"cmd", "tree"}});
    }
    wait(1.0);
    shot();
    send({{"cmd", "tap"}, {"path", "Canvas/Scroller/Content/#0/Cell0/Container/Face"}});
    wait(1.0);
    shot();
    everything();

    for (int n : {1, 2, 3, 20, 130}) {
        const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/" +
                                            std::to_string(n) + ".json");
        if (!load.ok()) break;
        const auto board = solver::Board::fromBottles(load.bottles);
        if (!board) break;
        const auto solution = solver::solve(*board);
        send({{"cmd", "set"}, {"textval", std::to_string(n)}});
        send({{"cmd", "load"}, {"scene", "Game"}});
        wait(0.5);
        send({{"cmd", "tree"}});
        shot();
        for (std::size_t k = 0; k < solution.moves.size(); ++k) {
            const solver::Move& m = solution.moves[k];
            tapAndSettle(m.from, -1);
            tapAndSettle(m.to, k % 2 == 0 ? m.from : -1);
            step(30);                 // the tilt back goes on after the board takes taps again
            if (k == 0 && n == 20) {  // a move taken back and made again, then a hint
                press("undoMove");
                wait(1.0);
                tree("Board");
                tapAndSettle(m.from, -1);
                tapAndSettle(m.to, m.from);
                step(30);
                press("hintMove");
                wait(1.5);
                tree("Board");
                send({{"cmd", "tree"}, {"path", "Comforts"}});
            }
            if (k == solution.moves.size() / 2) shot();
        }
        wait(2.0);  // the win, its sound and its stored progress, during the celebration
        shot();
        everything();
        send({{"cmd", "tree"}});
        wait(kCelebrationSeconds);  // then the card
        shot();
    }
    press("instantiateNextLevel");
    wait(1.0);
    shot();
    press("restartLevel");
    wait(1.0);
    everything();
    send({{"cmd", "quit"}});
    EXPECT_EQ(run.finish(), 0);
    return out;
}

// Where two answers differ, as "path: recorded -> replayed" lines (numbers with their
// difference).
void differences(const json& want, const json& got, const std::string& at,
                 std::vector<std::string>& out) {
    if (want.is_number() && got.is_number()) {
        const double d = got.get<double>() - want.get<double>();
        if (d != 0)
            out.push_back(at + ": " + want.dump() + " -> " + got.dump() + " (" + std::to_string(d) +
                          ")");
        return;
    }
    if (want.type() != got.type() || (!want.is_structured() && want != got) ||
        (want.is_array() && want.size() != got.size())) {
        out.push_back(at + ": " + want.dump().substr(0, 200) + " -> " + got.dump().substr(0, 200));
        return;
    }
    if (want.is_array()) {
        for (std::size_t i = 0; i < want.size(); ++i)
            differences(want[i], got[i], at + "/" + std::to_string(i), out);
    } else if (want.is_object()) {
        for (auto it = want.begin(); it != want.end(); ++it)
            differences(it.value(), got.contains(it.key()) ? got[it.key()] : json(),
                        at + "/" + it.key(), out);
        for (auto it = got.begin(); it != got.end(); ++it)
            if (!want.contains(it.key()))
                out.push_back(at + "/" + it.key() + ": (none) -> " +
                              it.value().dump().substr(0, 200));
    }
}

TEST(Replay, EveryAnswerOfALongRunMatchesTheRecordingMadeOnX86) {
    if (std::getenv("TINTARO_RECORD_REPLAY")) {
        const auto lines = record();
        std::ofstream f(kTranscript);
        ASSERT_TRUE(f) << "cannot write " << kTranscript;
        for (const auto& [cmd, answer] : lines)
            f << json{{"cmd", cmd}, {"answer", answer}}.dump() << '\n';
        std::cout << "recorded " << lines.size() << " answers to " << kTranscript << '\n';
        return;
    }
    std::ifstream f(kTranscript);
    ASSERT_TRUE(f) << "no transcript at " << kTranscript;
    GameRun run;
    std::string line;
    std::size_t count = 0, differing = 0;
    std::ostringstream report;
    for (std::size_t n = 1; std::getline(f, line); ++n) {
        const json entry = json::parse(line, nullptr, false);
        ASSERT_TRUE(entry.is_object() && entry.contains("cmd")) << "line " << n << " is broken";
        const json got = run.send(entry["cmd"]);
        ++count;
        json want = entry["answer"];
        json mine = got;
        if (want.is_object() && mine.is_object() && want.contains("blocks") &&
            mine.contains("blocks") && want["pixels"] != mine["pixels"]) {
            const int worst = largestBlockDifference(want["blocks"], mine["blocks"]);
            if (worst >= 0 && worst <= kBlockTolerance) {
                std::cout << "line " << n << ": pixels differ, block means within " << worst
                          << " levels\n";
                want.erase("pixels");
                mine.erase("pixels");
            } else {
                mine["pixels"] = mine["pixels"].get<std::string>() + " (block means differ by " +
                                 std::to_string(worst) + ")";
            }
        }
        for (json* j : {&want, &mine})
            if (j->is_object()) j->erase("blocks");
        std::vector<std::string> diff;
        differences(want, mine, "", diff);
        if (diff.empty()) continue;
        // Every differing answer is counted; the first few are shown in full.
        if (++differing <= 20) {
            report << "line " << n << ", " << entry["cmd"].dump() << ":\n";
            for (std::size_t i = 0; i < diff.size() && i < 12; ++i)
                report << "  " << diff[i] << '\n';
            if (diff.size() > 12) report << "  ... " << diff.size() - 12 << " more\n";
        }
    }
    EXPECT_GT(count, 500u) << "the transcript is the long run";
    EXPECT_EQ(differing, 0u) << differing << " of " << count << " answers differ:\n"
                             << report.str();
    EXPECT_EQ(run.finish(), 0);
}

}  // namespace
}  // namespace tintaro::testing
