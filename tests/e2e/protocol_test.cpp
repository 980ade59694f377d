/*
 * Runs the game as a child process and checks its line protocol from outside, with a JSON answer
 * read for each command sent. Most tests follow one pattern: note some state through a read-only
 * command such as prefs, globals or tree, send the commands under test, then read the state again.
 * Each test works in its own temporary data folder, and a second Session on the same folder stands
 * for a restart. Virtual time moves in frames of 1/60 s, which is why exact frame numbers can be
 * expected.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

TEST(Protocol, StartsOnTheStartScreenAndCountsVirtualTime) {
    TempDir dir;
    Session s({"--data-dir", dir.str(), "--seed", "7"});
    const json ev = s.send({{"cmd", "events"}});
    ASSERT_TRUE(ev["ok"]);
    // The home screen's start has run (its music and first ad requests), then its scene event.
    EXPECT_EQ(ev["events"].back(), json::parse(R"({"type":"scene","name":"MenuScene"})"));
    // Stepping zero frames is a valid way to read the counter, and it shows that nothing has run a
    // frame so far.
    EXPECT_EQ(s.send({{"cmd", "step"}, {"frames", 0}})["frame"], 0);
    const json w = s.send({{"cmd", "wait"}, {"seconds", 0.5}});
    EXPECT_EQ(w["frame"], 30);
    EXPECT_DOUBLE_EQ(w["time"].get<double>(), 0.5);
    EXPECT_EQ(w["scene"], "MenuScene");
    // A hair more than one frame must still count as one: 30 + 1 = 31, not 32 as plain rounding up
    // would give.
    EXPECT_EQ(s.send({{"cmd", "wait"}, {"seconds", 1.0 / 60 + 1e-12}})["frame"], 31);
    // Without a frames field, step runs a single frame.
    EXPECT_EQ(s.send({{"cmd", "step"}})["frame"], 32);
    // A load runs one frame of its own, so the counter goes from 32 to 33.
    const json l = s.send({{"cmd", "load"}, {"scene", "MenuScene"}});
    EXPECT_EQ(l["frame"], 33);
    EXPECT_EQ(s.send({{"cmd", "events"}})["events"].back()["name"], "MenuScene");
    EXPECT_EQ(s.send({{"cmd", "quit"}})["ok"], true);
    EXPECT_EQ(s.finish(), 0);
}

TEST(Protocol, BadLinesAnswerFalseAndChangeNothing) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    // Taken before the first bad line, so that the comparison at the end covers the whole list.
    const json before = s.send({{"cmd", "prefs"}})["memory"];
    // The lines fail at different depths: some do not parse, some have a wrong type or range, and
    // some name a thing that does not exist. In the setprefs line with two values, a is fine but b
    // is 2^32, one more than 32 bits can hold. The whole command must be refused, or a would show
    // up in the prefs afterwards.
    const char* lines[] = {
        "not json",
        "",
        "[]",
        R"({"cmd": 3})",
        R"({"cmd": "fly"})",
        R"({"cmd": "step", "frames": -1})",
        R"({"cmd": "step", "frames": 1.5})",
        R"({"cmd": "step", "frames": 99999999999})",
        R"({"cmd": "wait", "seconds": "1"})",
        R"({"cmd": "wait", "seconds": -0.1})",
        R"({"cmd": "wait", "seconds": 1e300})",
        R"({"cmd": "tap", "path": "Nowhere/At/All"})",
        R"({"cmd": "tap", "path": "Main Camera"})",
        R"({"cmd": "tap", "x": "1"})",
        R"({"cmd": "pointer", "phase": "hover", "x": 1, "y": 1})",
        R"({"cmd": "press", "op": "NoSuchOperation"})",
        R"({"cmd": "key", "key": "home", "down": true})",
        R"({"cmd": "key", "key": "back", "down": 1})",
        R"({"cmd": "setprefs", "values": {"value": "high"}})",
        R"({"cmd": "setprefs", "values": {"a": 1, "b": 4294967296}})",
        R"({"cmd": "load", "scene": "Nowhere"})",
        R"({"cmd": "tree", "path": "Missing"})",
        R"({"cmd": "screenshot"})",
        "{\"cmd\": \"step\", \"frames\": \xff\xfe}",
        R"({"cmd": "step", "frames": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]})",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // These go out as raw text, because several of them are not valid JSON and could not be
        // built as a json value.
        const std::string answer = s.raw(line);
        // This has to stop the test, since parsing an empty answer would throw.
        ASSERT_FALSE(answer.empty()) << "the game is still answering";
        const json a = json::parse(answer);
        EXPECT_EQ(a["ok"], false);
        EXPECT_TRUE(a["error"].is_string() && !a["error"].get<std::string>().empty());
    }
    const json p = s.send({{"cmd", "prefs"}});
    EXPECT_EQ(p["memory"], before) << "a rejected setprefs wrote nothing";
    EXPECT_EQ(s.send({{"cmd", "step"}})["frame"], 1) << "no rejected command ran a frame";
    EXPECT_EQ(s.finish(), 0);
}

// Lines that are well formed but would name another file than the one given, block on a special
// file, or stall every later frame: each is refused with a reason and leaves the game as it was.
TEST(Protocol, HugeOrMisleadingArgumentsAreRefusedAndChangeNothing) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    const std::string fifo = dir.str() + "/pipe.png";
    // Opening a FIFO for writing blocks until someone reads from it, and nobody does here, so a
    // game that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A known level name, looked up again after the refusals to show that neither oversized name
    // replaced it.
    s.send({{"cmd", "set"}, {"textval", "3"}});
    struct Case {
        const char* what;
        json line;
        const char* leftOut;  // a file that must not be written, if any
    };
    // The sizes sit on both sides of the limit: 10 << 20 is 10,485,760 bytes, and 257 is one above
    // the 256 accepted below. The path with a NUL would be cut to shot.png by any C file call, so
    // that is the file that must not appear.
    const Case cases[] = {
        {"a ten-megabyte level name",
         {{"cmd", "set"}, {"textval", std::string(10 << 20, '7')}},
         nullptr},
        {"a name one byte too long", {{"cmd", "set"}, {"textval", std::string(257, '7')}}, nullptr},
        {"a NUL in the path",
         {{"cmd", "screenshot"}, {"path", dir.str() + "/shot.png" + std::string(1, '\0') + "x"}},
         "shot.png"},
        {"an empty path", {{"cmd", "screenshot"}, {"path", ""}}, nullptr},
        {"a FIFO", {{"cmd", "screenshot"}, {"path", fifo}}, nullptr},
        {"a folder", {{"cmd", "screenshot"}, {"path", dir.str()}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json a = s.send(c.line);
        ASSERT_TRUE(a.is_object()) << "the game is still answering";
        EXPECT_EQ(a["ok"], false);
        EXPECT_TRUE(a["error"].is_string() && !a["error"].get<std::string>().empty());
        if (c.leftOut) {
            EXPECT_FALSE(std::filesystem::exists(dir.path / c.leftOut));
        }
    }
    EXPECT_EQ(s.send({{"cmd", "globals"}})["globals"]["GameManager.textval"], "3");
    EXPECT_EQ(s.send({{"cmd", "set"}, {"textval", std::string(256, '7')}})["ok"], true)
        << "a long name within the limit is taken";
    EXPECT_EQ(s.finish(), 0);
}

TEST(Protocol, StoredValuesOutliveTheProcess) {
    TempDir dir;
    {
        Session s({"--data-dir", dir.str()});
        EXPECT_EQ(s.send({{"cmd", "setprefs"}, {"values", {{"value", 12}, {"gpcount", 3}}}})["ok"],
                  true);
        const json p = s.send({{"cmd", "prefs"}});
        EXPECT_EQ(p["disk"], p["memory"]) << "setprefs flushes before it answers";
        EXPECT_EQ(s.finish(), 0);  // end of input: the at-quit flush
    }
    Session again({"--data-dir", dir.str()});
    // Reads the memory side, not the disk side, to show that the new process loaded the file at
    // its start.
    const json memory = again.send({{"cmd", "prefs"}})["memory"];
    EXPECT_EQ(memory["value"], 12);
    EXPECT_EQ(memory["gpcount"], 3);
}

TEST(Protocol, TreeAndTapReportWhatAPlayerWouldSee) {
    TempDir dir;
    Session s({"--data-dir", dir.str(), "--size", "540x960"});
    const json t = s.send({{"cmd", "tree"}});
    ASSERT_TRUE(t["ok"]);
    EXPECT_EQ(t["scene"], "MenuScene");
    ASSERT_FALSE(t["roots"].empty());
    for (const json& root : t["roots"]) {
        for (const char* key : {"name", "path", "active", "visible", "tag", "pos", "local", "scale",
                                "rot", "rect", "components", "children"})
            EXPECT_TRUE(root.contains(key)) << key;
    }
    // A path reported by the tree must be usable as the path of the next request and lead back to
    // the same node.
    const json sub = s.send({{"cmd", "tree"}, {"path", t["roots"][0]["path"]}});
    EXPECT_EQ(sub["roots"][0]["path"], t["roots"][0]["path"]);
    const json tap = s.send({{"cmd", "tap"}, {"x", 1}, {"y", 1}});
    // A tap runs one frame, the first of this session.
    EXPECT_EQ(tap["frame"], 1);
    EXPECT_TRUE(tap.contains("hit"));
}

// At every phone shape the tree's rectangles follow the screen and a tap by path lands on the
// node it names: home, the grid, a level and a bottle lifted.
TEST(Protocol, TapByPathWorksAtEveryScreenShape) {
    for (const char* size :
         {"720x1280", "1080x1920", "1080x2340", "1080x2400", "1440x3200", "1536x2048"}) {
        SCOPED_TRACE(size);
        TempDir dir;
        Session s({"--data-dir", dir.str(), "--size", size});
        const std::string sz = size;
        // Splits the size at the x: "720x1280" gives w = 720 and h = 1280.
        const float w = std::stof(sz.substr(0, sz.find('x'))),
                    h = std::stof(sz.substr(sz.find('x') + 1));
        const json back = s.send({{"cmd", "tree"}, {"path", "Canvas/Background"}})["roots"][0];
        // The rectangle is left, top, width, height. The background has to cover the whole screen,
        // with half a pixel allowed for rounding at each edge.
        const json& r = back["rect"];
        EXPECT_LE(r[0].get<float>(), 0.5f);
        EXPECT_LE(r[1].get<float>(), 0.5f);
        EXPECT_GE(r[0].get<float>() + r[2].get<float>(), w - 0.5f);
        EXPECT_GE(r[1].get<float>() + r[3].get<float>(), h - 0.5f);
        EXPECT_EQ(s.send({{"cmd", "tap"}, {"path", "Canvas/PlayButton"}})["hit"],
                  "Canvas/PlayButton");
        s.send({{"cmd", "wait"}, {"seconds", 1}});
        EXPECT_EQ(s.send({{"cmd", "tree"}})["scene"], "Levels");
        s.send({{"cmd", "set"}, {"textval", "1"}});
        s.send({{"cmd", "load"}, {"scene", "Game"}});
        s.send({{"cmd", "wait"}, {"seconds", 1}});
        const json tap = s.send({{"cmd", "tap"}, {"path", "Board/Background/Level/Bottle1"}});
        // Only the start of the path is compared, because the topmost node under the tap may be a
        // child of the bottle, such as a ball.
        EXPECT_EQ(tap["hit"].get<std::string>().rfind("Board/Background/Level/Bottle1", 0), 0u)
            << tap["hit"];
        EXPECT_EQ(s.send({{"cmd", "tap"}, {"path", "Comforts/ComfortBar/HintButton"}})["hit"],
                  "Comforts/ComfortBar/HintButton");
    }
}

// The answer to `load` already shows the screen laid out as its first drawn frame shows it, and
// a tap in the next frame finds everything there.
TEST(Protocol, TheTreeAfterALoadIsLaidOut) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    const std::string board = "Board/Background/Level";
    // A small board, and a large one whose balls (and their symbols) shrink to fit.
    for (const char* level : {"2", "150"}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(s.send({{"cmd", "set"}, {"textval", level}})["ok"]);
        ASSERT_EQ(s.send({{"cmd", "load"}, {"scene", "Game"}})["scene"], "Game");
        // Read before any further frame runs. The step after it draws one, and the two trees must
        // then be equal in every field.
        const json loaded = s.send({{"cmd", "tree"}, {"path", board}});
        s.send({{"cmd", "step"}});
        const json drawn = s.send({{"cmd", "tree"}, {"path", board}});
        EXPECT_EQ(loaded, drawn);
    }
    ASSERT_TRUE(s.send({{"cmd", "set"}, {"textval", "2"}})["ok"]);
    s.send({{"cmd", "load"}, {"scene", "Game"}});
    const json ball =
        s.send({{"cmd", "tree"}, {"path", board + "/Bottle1"}})["roots"][0]["children"].back();
    EXPECT_NE(ball["local"][1], 0) << "stacked in its bottle";
    const json& r = ball["rect"];
    // Taps the centre of the ball by coordinates, so a rectangle that is out of date would miss
    // it. A rect of [100, 200, 40, 40] gives the point 120, 220.
    const json tap = s.send({{"cmd", "tap"},
                             {"x", r[0].get<double>() + r[2].get<double>() / 2},
                             {"y", r[1].get<double>() + r[3].get<double>() / 2}});
    EXPECT_EQ(tap["hit"], ball["path"]);
}

TEST(Protocol, BadStartArgumentsExitWithStatusTwo) {
    TempDir dir;
    // Each stream is a temporary that closes at the end of its statement, so the file is complete
    // before a game reads it.
    std::ofstream(dir.path / "unknown.json") << R"({"noSuchSetting": true})";
    std::ofstream(dir.path / "type.json") << R"({"testAds": "on"})";
    // Each entry is a whole command line. The file missing.json is deliberately never created,
    // 2026-02-30 has the right form but is no real day, and the lone --date lacks its value.
    const std::vector<std::vector<std::string>> cases = {
        {"--config", (dir.path / "unknown.json").string()},
        {"--config", (dir.path / "type.json").string()},
        {"--config", (dir.path / "missing.json").string()},
        {"--size", "wide"},
        {"--seed", "-4"},
        {"--date", "2026-02-30"},
        {"--date"},
        {"--data-dir", ""},  // not the default folder in disguise
        {"--bogus"},
    };
    for (const auto& args : cases) {
        // Some cases hold a single word, so args[1] may be read only after the size is checked.
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        Session s(args);
        EXPECT_EQ(s.finish(), 2);
    }
}

// The day's puzzle of a given date, as a session opens it from the home control: each bottle's
// balls by their colour sprites.
std::vector<std::vector<std::string>> dailyBoardOf(Session& s) {
    EXPECT_TRUE(s.send({{"cmd", "press"}, {"op", "Daily"}})["ok"]);
    // The board is not there right after the press. Each failed look runs one frame, and after 100
    // of them the search gives up.
    for (int i = 0; i < 100; ++i) {
        const json t = s.send({{"cmd", "tree"}, {"path", "Board/Background/Level"}});
        if (!t["ok"]) {
            s.send({{"cmd", "step"}});
            continue;
        }
        std::vector<std::vector<std::string>> board;
        for (const json& bottle : t["roots"][0]["children"]) {
            // The entry is added before its balls are looked at, so an empty bottle stays in the
            // result as an empty list and keeps its position.
            auto& balls = board.emplace_back();
            for (const json& ball : bottle["children"])
                if (ball["name"] == "Ball")
                    for (const json& c : ball["components"])
                        if (c["type"] == "Image") balls.push_back(c["sprite"]);
        }
        return board;
    }
    // This records a failure but does not end the test, so the caller gets an empty board.
    ADD_FAILURE() << "no daily board";
    return {};
}

TEST(Protocol, TheDateOptionAndCommandFixTheDayOfTheDailyPuzzle) {
    TempDir a, b;
    Session first({"--data-dir", a.str(), "--date", "2026-12-24"});
    const auto board = dailyBoardOf(first);
    // Must stop the test on an empty board, because two empty boards would compare equal below.
    ASSERT_GE(board.size(), 10u);
    // Another run on the same date shows the same board; another date, another board.
    Session second({"--data-dir", b.str(), "--seed", "9", "--date", "2026-12-24"});
    // The second run also has its own seed and folder, so equal boards show that neither of them
    // affects the puzzle.
    EXPECT_EQ(dailyBoardOf(second), board);
    for (const char* bad : {"2026-13-01", "tomorrow", ""}) {
        const json answer = second.send({{"cmd", "date"}, {"date", bad}});
        EXPECT_EQ(answer["ok"], false) << bad;
        EXPECT_NE(answer["error"].get<std::string>().find("YYYY-MM-DD"), std::string::npos);
    }
    EXPECT_EQ(second.send({{"cmd", "date"}})["ok"], false);
    EXPECT_TRUE(second.send({{"cmd", "date"}, {"date", "2026-12-25"}})["ok"]);
    // The daily puzzle is opened from the home screen, so the session goes back there after the
    // date has changed.
    EXPECT_TRUE(second.send({{"cmd", "load"}, {"scene", "MenuScene"}})["ok"]);
    EXPECT_NE(dailyBoardOf(second), board);
    // Both games run at once and the second holds the first one's input open, so end of input
    // would not reach the first. Each is told to quit instead.
    EXPECT_EQ(first.send({{"cmd", "quit"}})["ok"], true);
    EXPECT_EQ(second.send({{"cmd", "quit"}})["ok"], true);
}

}  // namespace
}  // namespace tintaro::testing
