/*
 * Drives the running game through a Session of JSON commands to test what a rewarded video gives:
 * a skipped level, an extra bottle, and nothing once ads are turned off. The test plays both the
 * ad network and the player: it answers the start-up loads, opens a level, presses the offer, then
 * has the user watch. Results are read back from globals, prefs, the node tree, the log and the
 * events. Steps and waits between commands matter, since the game moves on by frames.
 */
#include <gtest/gtest.h>

#include "core/board_view.h"
#include "session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

// Takes the command by value so it can add the "cmd" key, and hands back the whole answer so
// callers can look at "pending" or "showing".
json ads(Session& s, json cmd) {
    cmd["cmd"] = "ads";
    json a = s.send(cmd);
    EXPECT_TRUE(a["ok"]) << cmd.dump() << " " << a.dump();
    return a;
}

// Filtering happens after the read, and a read uses the events up, so events of another op are
// gone for later calls too.
std::vector<json> adEvents(Session& s, const std::string& op) {
    std::vector<json> out;
    // Kept in a named variable because looping over a member of a temporary answer would leave the
    // loop with a dangling reference.
    const json all = s.send({{"cmd", "events"}});
    for (const json& e : all["events"])
        if (e["type"] == "ad" && e["op"] == op) out.push_back(e);
    return out;
}

TEST(AdsFlow, SkipALevelByWatchingTheVideo) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    // The start-up loads: the video and the first interstitial.
    EXPECT_EQ(
        ads(s, {{"action", "complete"}, {"kind", "rewarded"}, {"result", "loaded"}})["pending"],
        json({"interstitial"}));
    // This message is looked for in the log at the end of the test.
    ads(s, {{"action", "complete"},
            {"kind", "interstitial"},
            {"result", "failed"},
            {"message", "offline"}});
    // The stored progress is the number 3 and the level being played is the string "3"; the skip
    // has to move both on, to 4 and "4".
    s.send({{"cmd", "setprefs"}, {"values", {{"value", 3}}}});
    s.send({{"cmd", "set"}, {"textval", "3"}});
    s.send({{"cmd", "load"}, {"scene", "Game"}});
    s.send({{"cmd", "press"}, {"op", "watchAdPanel"}});
    s.send({{"cmd", "wait"}, {"seconds", 0.7}});
    // The result is dropped on purpose: this clears the requests made so far, so the count at the
    // end covers just the reload after the video.
    adEvents(s, "request");
    s.send({{"cmd", "press"}, {"op", "watchVideoAd"}});
    s.send({{"cmd", "step"}, {"frames", 3}});
    EXPECT_EQ(ads(s, {{"action", "user"}, {"do", "watch"}})["showing"], "rewarded");
    // While the video is up the game beneath takes no taps and no keys.
    EXPECT_FALSE(s.send({{"cmd", "press"}, {"op", "watchVideoAd"}})["ok"]);
    // Down and up are sent with a frame between them, so the game has a frame in which the key is
    // held.
    s.send({{"cmd", "key"}, {"key", "back"}, {"down", true}});
    s.send({{"cmd", "step"}});
    s.send({{"cmd", "key"}, {"key", "back"}, {"down", false}});
    const json quit = s.send({{"cmd", "tree"}, {"path", "Canvas/QuitPanel"}});
    EXPECT_FALSE(quit["roots"][0]["active"]);
    s.send({{"cmd", "wait"}, {"seconds", 0.2}});
    const json g = s.send({{"cmd", "globals"}})["globals"];
    EXPECT_EQ(g["GameManager.textval"], "4");
    EXPECT_EQ(g["AdNetworkScript.VideoDone"], json::array());
    EXPECT_EQ(s.send({{"cmd", "prefs"}})["memory"]["value"], 4);
    // The closed video is loaded again, once.
    EXPECT_EQ(adEvents(s, "request").size(), 1u);
    const json log = s.send({{"cmd", "log"}})["lines"];
    std::vector<std::string> lines(log.begin(), log.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "HandleInterstitialFailedToLoad event received with message: offline"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "HandleRewardBasedVideoRewarded event received for 10 coins"),
              lines.end());
}

// Level 3 is [[2,6,2,6], [], [], [6,6,2,2]]: the video's bottle comes fifth and takes a pour.
TEST(AdsFlow, AnExtraBottleForTheVideo) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    ads(s, {{"action", "complete"}, {"kind", "rewarded"}, {"result", "loaded"}});
    ads(s, {{"action", "complete"}, {"kind", "interstitial"}, {"result", "failed"}});
    s.send({{"cmd", "set"}, {"textval", "3"}});
    s.send({{"cmd", "load"}, {"scene", "Game"}});
    // Asks for the tree anew at each call, so the counts before and after the reward come from
    // separate snapshots.
    const auto level = [&] {
        return s.send({{"cmd", "tree"}, {"path", "Board/Background/Level"}})["roots"][0];
    };
    ASSERT_EQ(level()["children"].size(), 4u);
    const json pressed = s.send({{"cmd", "press"}, {"op", "extraBottle"}});
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();
    s.send({{"cmd", "step"}, {"frames", 3}});
    EXPECT_EQ(ads(s, {{"action", "user"}, {"do", "watch"}})["showing"], "rewarded");
    // The reward, then the board making room for the bottle.
    s.send({{"cmd", "wait"}, {"seconds", 0.1 + BoardView::kSlideSeconds}});
    const json board = level();
    ASSERT_EQ(board["children"].size(), 5u);
    EXPECT_EQ(board["children"][4]["name"], "Bottle4");
    EXPECT_EQ(board["children"][4]["children"].size(), 1u) << "empty: its base only";
    // One row of five, evenly spaced.
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(board["children"][i]["local"][0], board["children"][i - 1]["local"][0]);
    EXPECT_EQ(s.send({{"cmd", "globals"}})["globals"]["AdNetworkScript.VideoDone"], json::array());
    // Unlike the skip, this reward leaves the player on the same level.
    EXPECT_EQ(s.send({{"cmd", "globals"}})["globals"]["GameManager.textval"], "3");
    // Granted once: the control is gone.
    EXPECT_FALSE(s.send({{"cmd", "press"}, {"op", "extraBottle"}})["ok"]);
    s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle0"}});
    s.send({{"cmd", "wait"}, {"seconds", 0.3}});
    s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle4"}});
    s.send({{"cmd", "wait"}, {"seconds", 2}});
    const json added = s.send({{"cmd", "tree"}, {"path", "Board/Background/Level/Bottle4"}});
    // The base is child 0, so a poured ball is child 1. Bottle0 is [2,6,2,6] with its top first:
    // one 2 moves and the 6 beneath stays, giving base plus one ball, 2 children.
    const json& balls = added["roots"][0]["children"];
    ASSERT_EQ(balls.size(), 2u);
    EXPECT_EQ(balls[1]["components"][0]["sprite"], "2");
}

TEST(AdsFlow, StoredAdsOffMakesNoAdsObjectAndTheOfferSaysSo) {
    TempDir dir;
    {
        // The inner scope ends this session before the next one opens the same folder, so the
        // second start has to find the setting in storage.
        Session s({"--data-dir", dir.str()});
        s.send({{"cmd", "setprefs"}, {"values", {{"removeAds", 1}}}});
    }
    Session s({"--data-dir", dir.str()});
    const json tree = s.send({{"cmd", "tree"}});
    for (const json& r : tree["roots"])
        EXPECT_NE(r["name"], "Ads");
    EXPECT_EQ(s.send({{"cmd", "globals"}})["globals"]["Ads_Script.current"], nullptr);
    s.send({{"cmd", "set"}, {"textval", "9"}});
    s.send({{"cmd", "load"}, {"scene", "Game"}});
    s.send({{"cmd", "press"}, {"op", "watchAdPanel"}});
    s.send({{"cmd", "wait"}, {"seconds", 0.7}});
    s.send({{"cmd", "press"}, {"op", "watchVideoAd"}});
    int toasts = 0;
    const json all = s.send({{"cmd", "events"}});
    // One read serves both checks, as a second would no longer see these events: no ad event at
    // all, and exactly one toast.
    for (const json& e : all["events"]) {
        EXPECT_NE(e["type"], "ad");
        toasts += e["type"] == "toast";
    }
    EXPECT_EQ(toasts, 1);
}

}  // namespace
}  // namespace tintaro::testing
