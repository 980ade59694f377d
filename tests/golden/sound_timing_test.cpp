#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "../e2e/session.h"
#include "platform/drawing/bitmap.h"
#include "platform/sdl/png.h"

// Each sound against its picture, frame by frame in the headless game on its virtual clock: the
// frame whose events first hold the sound, and the first frame whose screenshot shows what it
// belongs to, found in the pixels. Level 1's one-ball pour completes the board: the pour sound
// belongs to the stream leaving the lip, the completion sound to the cork seating on the mouth,
// the win sound to the confetti bursting over the board.

namespace tintaro::testing {
namespace {

using nlohmann::json;

struct Box {
    int x0, y0, x1, y1;
};

int countIn(const Bitmap& b, Box box, const std::function<bool(int, int, int)>& matches) {
    int n = 0;
    for (int y = std::max(0, box.y0); y < std::min(b.height, box.y1); ++y)
        for (int x = std::max(0, box.x0); x < std::min(b.width, box.x1); ++x) {
            const auto p = b.pixel(x, y);
            n += matches(p[0], p[1], p[2]) ? 1 : 0;
        }
    return n;
}

// The lowest row of a box holding cork, or -1.
int lowestIn(const Bitmap& b, Box box, const std::function<bool(int, int, int)>& matches) {
    for (int y = std::min(b.height, box.y1) - 1; y >= std::max(0, box.y0); --y)
        for (int x = std::max(0, box.x0); x < std::min(b.width, box.x1); ++x) {
            const auto p = b.pixel(x, y);
            if (matches(p[0], p[1], p[2])) return y;
        }
    return -1;
}

TEST(SoundTiming, EachSoundStartsWithinAFrameOfItsPicture) {
    TempDir dir;
    Session s({"--data-dir", dir.str(), "--seed", "7", "--size", "1080x1920"});
    const auto send = [&](const json& cmd) { return s.sendOk(cmd); };
    send({{"cmd", "set"}, {"textval", "1"}});  // [[0,0,0],[0]]: red
    send({{"cmd", "load"}, {"scene", "Game"}});
    send({{"cmd", "wait"}, {"seconds", 1.0}});
    const json target = send({{"cmd", "tree"}, {"path", "Board/Background/Level/Bottle0"}});
    const json& r = target["roots"][0]["rect"];
    ASSERT_TRUE(r.is_array());
    const int left = r[0], top = r[1], width = r[2];
    send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle1"}});
    send({{"cmd", "wait"}, {"seconds", 0.5}});
    send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle0"}});
    send({{"cmd", "events"}});

    const auto red = [](int R, int G, int B) { return R > 140 && G < 100 && B < 100; };
    const auto cork = [](int R, int G, int B) {
        return R > 120 && R > G + 25 && G > B + 15 && G > 80;
    };
    const auto cyan = [](int R, int G, int B) { return R < 110 && G > 140 && B > 160; };
    // Where the stream leaves the tipped bottle's lip, above the target's right rim: nothing
    // red there but the stream.
    const Box lip{left + 86, top - 72, left + 116, top - 42};
    // The column the cork comes down; the whole screen for the confetti's cyan.
    const Box corkColumn{left + width / 2 - 10, top - 200, left + width / 2 + 10, top + 80};
    const Box screen{0, 0, 1080, 1920};

    std::map<std::string, int> heard;
    std::optional<int> streamSeen, corkSeated, confettiSeen;
    int corkLowest = -1;
    std::optional<int> cyanBefore;
    const std::string shot = (dir.path / "frame.png").string();
    for (int frame = 1; frame <= 240 && !confettiSeen; ++frame) {
        send({{"cmd", "step"}});
        const json events = send({{"cmd", "events"}});
        for (const json& e : events["events"])
            if (e.value("type", "") == "sound") heard.try_emplace(e.value("source", ""), frame);
        // Pictures are looked at through the pour and the cork's fall, then from a little
        // before the win is due (1.5 s after the completion).
        const bool closing = !corkSeated || corkLowest < 0;
        if (!closing && frame < 130) continue;
        send({{"cmd", "screenshot"}, {"path", shot}});
        Bitmap b;
        std::string error;
        ASSERT_TRUE(loadPng(shot, &b, &error)) << error;
        if (!streamSeen && countIn(b, lip, red) > 20) streamSeen = frame;
        if (!corkSeated) {
            // The cork comes down until it seats at its lowest row; the next frame it is
            // higher, bouncing.
            const int y = lowestIn(b, corkColumn, cork);
            if (y >= 0 && y < corkLowest) corkSeated = frame - 1;
            corkLowest = std::max(corkLowest, y);
        }
        // Against what the board shows of that cyan before (its controls).
        const int sky = countIn(b, screen, cyan);
        if (!cyanBefore) cyanBefore = sky;
        if (sky > *cyanBefore + 10) confettiSeen = frame;
    }

    const struct {
        const char* sound;
        std::optional<int> picture;
        const char* what;
    } pairs[] = {
        {"ballDropSound", streamSeen, "the stream leaving the lip"},
        {"ColorCompleteSound", corkSeated, "the cork seating"},
        {"SuccessSound", confettiSeen, "the confetti bursting"},
    };
    for (const auto& p : pairs) {
        ASSERT_TRUE(heard.count(p.sound)) << p.sound;
        ASSERT_TRUE(p.picture) << p.what << " never seen";
        const int offset = *p.picture - heard[p.sound];
        std::printf("%s at frame %d, %s at frame %d: %+.1f ms\n", p.sound, heard[p.sound], p.what,
                    *p.picture, offset * 1000.0 / 60);
        EXPECT_LE(std::abs(offset), 1) << p.sound << " against " << p.what;
    }
}

}  // namespace
}  // namespace tintaro::testing
