/*
 * Drives the headless game as a child process through Session, sending JSON commands and checking
 * the events that sharing and screen capture leave behind. Reading events also clears them, so a
 * test reads once before the step it checks and filters what comes after. In each test the TempDir
 * stands before the Session: destruction runs in reverse, so the game is stopped and reaped before
 * its data folder is deleted.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

// Level 1 won by its one pour, its panel up and the events so far read.
void winLevelOne(Session& s) {
    // The level number goes in first, because loading the scene is what starts that level.
    s.send({{"cmd", "set"}, {"textval", "1"}});
    s.send({{"cmd", "load"}, {"scene", "Game"}});
    s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle1"}});
    s.send({{"cmd", "wait"}, {"seconds", 0.5}});
    s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle0"}});
    // Long enough on the virtual clock for the pour to end and the won panel to come up; pressing
    // Screenshot earlier would find no panel.
    s.send({{"cmd", "wait"}, {"seconds", 4}});
    s.send({{"cmd", "events"}});
}

TEST(ShareFlow, TheShareControlOfBothScreensSharesTheGameIcon) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    const std::string text =
        " A fun game that will test your brain's capabillity of solving sorting problems.\n"
        "https://play.google.com/store/apps/details?id=com.tintarostudio.tintaro\n";
    for (const char* scene : {"MenuScene", "Game"}) {
        SCOPED_TRACE(scene);
        s.send({{"cmd", "set"}, {"textval", "2"}});
        s.send({{"cmd", "load"}, {"scene", scene}});
        // Drops the events of loading and, on the second pass, those of the first screen, so the
        // count of one below belongs to this press.
        s.send({{"cmd", "events"}});
        ASSERT_TRUE(s.send({{"cmd", "press"}, {"op", "shareUs"}})["ok"]);
        std::vector<json> shares;
        // The answer needs a name: looping straight over send(...)["events"] would refer into a
        // temporary that is already gone.
        const json all = s.send({{"cmd", "events"}});
        for (const json& e : all["events"])
            if (e["type"] == "share") shares.push_back(e);
        ASSERT_EQ(shares.size(), 1u);
        EXPECT_EQ(shares[0]["file"], dir.str() + "/screenshot.png");
        EXPECT_EQ(shares[0]["subject"], "Tintaro");
        EXPECT_EQ(shares[0]["text"], text);
        // A missing file makes file_size throw, which fails the test as well; the lower bound
        // rules out an empty or stub picture.
        EXPECT_GT(std::filesystem::file_size(dir.path / "screenshot.png"), 1000u);
    }
}

TEST(ShareFlow, TheCameraOnTheWonPanelCapturesTheScreenAndShares) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    winLevelOne(s);
    ASSERT_TRUE(s.send({{"cmd", "press"}, {"op", "Screenshot"}})["ok"]);
    s.send({{"cmd", "step"}, {"frames", 3}});
    std::vector<std::string> types;
    std::string file;
    const json all = s.send({{"cmd", "events"}});
    for (const json& e : all["events"]) {
        if (e["type"] == "capture" || e["type"] == "share") types.push_back(e["type"]);
        if (e["type"] == "share") file = e["file"];
    }
    // Compares the whole list, so a wrong order, or a second capture or share within the three
    // frames, fails too.
    EXPECT_EQ(types, (std::vector<std::string>{"capture", "share"}));
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

// Each press captures at the end of its frame and shares that file in the same frame, so a
// second press in the same second never shares the first picture.
TEST(ShareFlow, EachCameraPressSharesItsOwnCaptureInTheFrameItIsWritten) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    winLevelOne(s);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(s.send({{"cmd", "press"}, {"op", "Screenshot"}})["ok"]);
        std::vector<json> seen;
        const json all = s.send({{"cmd", "events"}});
        for (const json& e : all["events"])
            if (e["type"] == "capture" || e["type"] == "share") seen.push_back(e);
        // Must stop here on a wrong count, since seen[0] and seen[1] are read next.
        ASSERT_EQ(seen.size(), 2u) << all.dump();
        EXPECT_EQ(seen[0]["type"], "capture");
        EXPECT_EQ(seen[1]["type"], "share");
        EXPECT_EQ(seen[1]["file"], seen[0]["file"]);
    }
}

}  // namespace
}  // namespace tintaro::testing
