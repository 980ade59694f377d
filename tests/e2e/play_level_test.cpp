/*
 * Plays level 1 to its win in a headless game through protocol commands alone, then steps on to
 * level 2. The level name is set before the Game scene is loaded, and each wait gives the board's
 * animation the virtual time it needs. A second process on the same data folder then shows that
 * the progress reached the disk.
 */
#include <gtest/gtest.h>

#include "core/level_won.h"
#include "session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

// Level 1 through the protocol, as a QA script would play it.
TEST(PlayThroughProtocol, LevelOneToTheWinAndOnToLevelTwo) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    ASSERT_TRUE(s.send({{"cmd", "set"}, {"textval", "1"}})["ok"]);
    EXPECT_EQ(s.send({{"cmd", "load"}, {"scene", "Game"}})["scene"], "Game");
    // The first tap picks the bottle to pour from, the second, on Bottle0, names where the pour
    // goes.
    EXPECT_EQ(s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle1"}})["hit"],
              "Board/Background/Level/Bottle1");
    s.send({{"cmd", "wait"}, {"seconds", 0.2}});
    s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle0"}});
    // The pour, the level test 1.5 s after it, the celebration and then the panel.
    s.send({{"cmd", "wait"}, {"seconds", 3.5 + kCelebrationSeconds}});
    const json g = s.send({{"cmd", "globals"}})["globals"];
    EXPECT_EQ(g["GameManager.gameCheck"], true);
    EXPECT_EQ(g["GameManager.textval"], "1");
    const json lines = s.send({{"cmd", "log"}})["lines"];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Game Completed"), lines.end());
    const json pressed = s.send({{"cmd", "press"}, {"op", "instantiateNextLevel"}});
    ASSERT_EQ(pressed["ok"], true) << pressed.dump();
    EXPECT_EQ(s.send({{"cmd", "globals"}})["globals"]["GameManager.textval"], "2");
    const json tree = s.send({{"cmd", "tree"}, {"path", "Canvas/LevelText"}});
    EXPECT_EQ(tree["roots"][0]["components"][0]["text"], "Level: 2");
    EXPECT_EQ(s.finish(), 0);
    // The first process has exited by now, so this one can know the progress only from the folder.
    Session again({"--data-dir", dir.str()});
    EXPECT_EQ(again.send({{"cmd", "prefs"}})["disk"]["value"], 2) << "progress was saved";
}

}  // namespace
}  // namespace tintaro::testing
