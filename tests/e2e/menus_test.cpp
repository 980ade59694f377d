/*
 * Drives the game's menus headless: each test sends commands to a session, lets virtual time run
 * and then reads back scenes, panels, globals, stored values or logged events. Tests that need one
 * run share the Game helper, whose short-hands all go through send(). Tests about stored values
 * open two sessions in turn on one folder, which is all that links the runs. Reading the events
 * also empties the list, so a test that counts them first drops older ones or reads once for the
 * whole run.
 */
#include <gtest/gtest.h>

#include "session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

// The headless game on a fresh save folder, with the short-hands the flows need.
struct Game {
    // Declared before the session, which takes its path: members are built in this order and
    // destroyed in reverse, so the session goes first.
    TempDir dir;
    Session s{{"--data-dir", dir.str(), "--seed", "3"}};

    json send(const json& cmd) { return s.send(cmd); }
    json press(const std::string& op) {
        json a = send({{"cmd", "press"}, {"op", op}});
        EXPECT_TRUE(a["ok"]) << op << ": " << a.dump();
        return a;
    }
    std::string wait(double seconds) {
        return send({{"cmd", "wait"}, {"seconds", seconds}})["scene"];
    }
    // Holds the back key for one frame.
    std::string backKey() {
        send({{"cmd", "key"}, {"key", "back"}, {"down", true}});
        send({{"cmd", "step"}});
        // The second frame runs with the key up, so that the next call counts as a new press.
        send({{"cmd", "key"}, {"key", "back"}, {"down", false}});
        return send({{"cmd", "step"}})["scene"];
    }
    json node(const std::string& path) {
        json t = send({{"cmd", "tree"}, {"path", path}});
        EXPECT_TRUE(t["ok"]) << path;
        return t["roots"][0];
    }
    bool active(const std::string& path) { return node(path)["active"]; }
    json globals() { return send({{"cmd", "globals"}})["globals"]; }
    json prefs() { return send({{"cmd", "prefs"}})["memory"]; }
    // One read takes events of all types: those that don't match are dropped with it, and a later
    // call won't find them.
    std::vector<json> events(const std::string& type) {
        std::vector<json> out;
        const json all = send({{"cmd", "events"}});
        for (const json& e : all["events"])
            if (e["type"] == type) out.push_back(e);
        return out;
    }
};

TEST(Menus, FreshInstallUnlocksLevelOneAndMakesOneSoundObject) {
    Game g;
    EXPECT_EQ(g.prefs()["value"], 1);
    EXPECT_EQ(g.globals()["GlobalValues.removeAds"], 0);
    EXPECT_EQ(g.globals()["GlobalValues.isMusicActive"], true);
    EXPECT_FALSE(g.active("Canvas/SettingPanel/Box/SoundSwitch/MusicOff"));
    // Out and back in: still one sound object, and the music started once.
    g.press("Play");
    g.press("backButton");
    EXPECT_EQ(g.wait(0.1), "MenuScene");
    int music = 0;
    const json tree = g.send({{"cmd", "tree"}});
    for (const json& r : tree["roots"])
        music += r["name"] == "Music";
    EXPECT_EQ(music, 1);
    EXPECT_EQ(g.globals()["MusicManager.musicManager"], "Music");
    int starts = 0;
    for (const json& e : g.events("sound"))
        starts += e["source"] == "backgroundSource";
    EXPECT_EQ(starts, 1);
}

TEST(Menus, EveryWayThroughTheScreensAndBack) {
    Game g;
    g.press("Play");
    EXPECT_EQ(g.wait(0.1), "Levels");
    // #0 picks the row by its position, while the hit gives its name, Row: the two strings differ
    // but mean the same node.
    const json tap =
        g.send({{"cmd", "tap"}, {"path", "Canvas/Scroller/Content/#0/Cell0/Container/Face"}});
    EXPECT_EQ(tap["hit"], "Canvas/Scroller/Content/Row/Cell0/Container/Face");
    EXPECT_EQ(g.wait(0.1), "Game");
    EXPECT_EQ(g.globals()["GameManager.textval"], "1");
    EXPECT_EQ(g.globals()["GlobalValues.currentLevel"], 1);

    EXPECT_EQ(g.backKey(), "Game");
    EXPECT_TRUE(g.active("Canvas/QuitPanel"));
    g.press("quitYes");
    EXPECT_EQ(g.wait(0.1), "Levels");
    g.press("backButton");
    EXPECT_EQ(g.wait(0.1), "MenuScene");
    // Empties the event list, so that the single quit counted below can only come from the exit
    // panel.
    g.events("quit");
    EXPECT_EQ(g.backKey(), "MenuScene");
    EXPECT_TRUE(g.active("Canvas/ExitPanel"));
    g.wait(0.3);
    g.press("yes");
    EXPECT_EQ(g.events("quit").size(), 1u);
    // Headless, the session goes on after the game's own quit.
    EXPECT_EQ(g.wait(0.1), "MenuScene");

    // The home control of the game screen leads home.
    g.send({{"cmd", "set"}, {"textval", "1"}});
    g.send({{"cmd", "load"}, {"scene", "Game"}});
    g.press("backToHome");
    EXPECT_EQ(g.wait(0.1), "MenuScene");
}

TEST(Menus, BackKeyClosesTheSettingsPanelInsteadOfOpeningTheExitPanel) {
    Game g;
    g.press("openSettingPanel");
    g.wait(0.4);
    g.backKey();
    g.wait(0.4);
    EXPECT_FALSE(g.active("Canvas/SettingPanel"));
    EXPECT_FALSE(g.active("Canvas/ExitPanel"));
    g.backKey();
    EXPECT_TRUE(g.active("Canvas/ExitPanel"));
    // No hides it 0.3 s after the tap, once its box has shrunk.
    g.wait(0.3);
    g.press("no");
    // At 60 frames a second this is 15 frames, and the 0.05 s below adds 3: the box is already at
    // scale 0 while the panel stays active a little longer.
    g.wait(0.25);
    EXPECT_TRUE(g.active("Canvas/ExitPanel"));
    EXPECT_EQ(g.node("Canvas/ExitPanel/Box")["scale"][0], 0);
    g.wait(0.05);
    EXPECT_FALSE(g.active("Canvas/ExitPanel"));
}

TEST(Menus, SoundSwitchStoresEachChoiceAndMutesWithTheGate) {
    Game g;
    g.press("openSettingPanel");
    g.wait(0.4);
    // The sound starts on, so the first press must turn it off; the stored value is 0 or 1, the
    // global a boolean.
    for (const bool on : {false, true}) {
        g.press("musicFunction");
        EXPECT_EQ(g.prefs()["isMusicActive"], on ? 1 : 0);
        EXPECT_EQ(g.globals()["GlobalValues.isMusicActive"], on);
        EXPECT_EQ(g.active("Canvas/SettingPanel/Box/SoundSwitch/MusicOff"), !on);
        const json music = g.node("Music");
        for (const json& source : music["children"])
            EXPECT_EQ(source["components"][0]["mute"], !on) << source["name"];
    }
}

TEST(Menus, StoredSoundChoiceOfOffIsKeptAtStart) {
    TempDir dir;
    {
        Session s({"--data-dir", dir.str()});
        s.send({{"cmd", "setprefs"}, {"values", {{"isMusicActive", 0}}}});
    }
    Session s({"--data-dir", dir.str()});
    const json t =
        s.send({{"cmd", "tree"}, {"path", "Canvas/SettingPanel/Box/SoundSwitch/MusicOff"}});
    EXPECT_TRUE(t["roots"][0]["active"]);
    EXPECT_EQ(s.send({{"cmd", "globals"}})["globals"]["GlobalValues.isMusicActive"], false);
    s.send({{"cmd", "step"}});
    const json ev = s.send({{"cmd", "events"}})["events"];
    // Stays false if no music start was logged, so the test needs both the event and its muted
    // flag.
    bool mutedMusic = false;
    for (const json& e : ev)
        if (e["type"] == "sound" && e["source"] == "backgroundSource") mutedMusic = e["muted"];
    EXPECT_TRUE(mutedMusic);
}

TEST(Menus, LikeOpensTheAppPageOnlyWhenTheAppIsThere) {
    // With the app installed the press opens the page inside it; when the app is absent, or there
    // but set to fail, the web page. A failed first try must not show up as a second event.
    const struct {
        json device;
        std::string url;
    } cases[] = {
        {{{"installed", {"com.example.other", "com.facebook.katana"}}, {"fail", false}},
         "fb://page/104729318231247"},
        {{{"installed", {"com.example.other"}}, {"fail", false}},
         "https://www.facebook.com/tintarostudio"},
        {{{"installed", {"com.facebook.katana"}}, {"fail", true}},
         "https://www.facebook.com/tintarostudio"},
    };
    Game g;
    for (const auto& c : cases) {
        json cmd = c.device;
        cmd["cmd"] = "device";
        ASSERT_TRUE(g.send(cmd)["ok"]);
        g.events("open_url");
        g.press("LikeUs");
        const auto urls = g.events("open_url");
        ASSERT_EQ(urls.size(), 1u);
        EXPECT_EQ(urls[0]["url"], c.url) << c.device.dump();
    }
    // The device of the last case, with fail set, is still in force, and the loop's last read left
    // no older open_url behind.
    g.press("rateUs");
    const auto rate = g.events("open_url");
    ASSERT_EQ(rate.size(), 1u);
    EXPECT_EQ(rate[0]["url"],
              "https://play.google.com/store/apps/details?id=com.tintarostudio.tintaro");
}

TEST(Menus, AdsOffSwitchIsStoredForGood) {
    TempDir dir;
    {
        Session s({"--data-dir", dir.str()});
        s.send({{"cmd", "press"}, {"op", "openSettingPanel"}});
        s.send({{"cmd", "wait"}, {"seconds", 0.4}});
        s.send({{"cmd", "press"}, {"op", "removeAds"}});
        EXPECT_EQ(s.send({{"cmd", "globals"}})["globals"]["GlobalValues.removeAds"], 1);
        EXPECT_EQ(s.finish(), 0);  // end of input flushes
    }
    Session s({"--data-dir", dir.str()});
    // The disk value shows that the first run wrote the switch, the global that this run read it
    // at its start.
    EXPECT_EQ(s.send({{"cmd", "prefs"}})["disk"]["removeAds"], 1);
    EXPECT_EQ(s.send({{"cmd", "globals"}})["globals"]["GlobalValues.removeAds"], 1);
}

}  // namespace
}  // namespace tintaro::testing
