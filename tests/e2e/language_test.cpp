#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session.h"

// The language of a headless run: English unless the start option, the protocol or a stored
// choice asks for another; a code the game lacks is a clear error that changes nothing.

namespace tintaro::testing {
namespace {

using nlohmann::json;

std::string textAt(Session& s, const std::string& path) {
    const json t = s.send({{"cmd", "tree"}, {"path", path}});
    for (const json& c : t["roots"][0]["components"])
        if (c["type"] == "Text") return c["text"].get<std::string>();
    ADD_FAILURE() << "no text at " << path << ": " << t.dump();
    return {};
}

TEST(Language, AHeadlessRunIsEnglishUntilAskedAndTheCommandAnswersTheLanguage) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    EXPECT_EQ(s.send({{"cmd", "language"}}),
              json({{"ok", true}, {"language", "en"}, {"rightToLeft", false}}));
    EXPECT_EQ(textAt(s, "Canvas/PlayButton/Label"), "Play");
    EXPECT_EQ(s.send({{"cmd", "language"}, {"code", "ar"}}),
              json({{"ok", true}, {"language", "ar"}, {"rightToLeft", true}}));
    // What is on screen was built in English; the next screen is built in Arabic.
    EXPECT_EQ(textAt(s, "Canvas/PlayButton/Label"), "Play");
    ASSERT_TRUE(s.send({{"cmd", "load"}, {"scene", "MenuScene"}})["ok"]);
    EXPECT_EQ(textAt(s, "Canvas/PlayButton/Label"), "العب");
    EXPECT_EQ(textAt(s, "Canvas/Title"), "Tintaro");  // the name is the name everywhere
    EXPECT_TRUE(s.send({{"cmd", "language"}, {"code", "pt-BR"}})["ok"]);
    ASSERT_TRUE(s.send({{"cmd", "load"}, {"scene", "Levels"}})["ok"]);
    EXPECT_EQ(textAt(s, "Canvas/Title"), "Escolha uma fase");
    // The automation's choice is not the player's: nothing is stored.
    EXPECT_FALSE(s.send({{"cmd", "prefs"}})["memory"].contains("language"));
    EXPECT_EQ(s.finish(), 0);
}

TEST(Language, AnUnknownCodeIsAClearErrorAndChangesNothing) {
    TempDir dir;
    Session s({"--data-dir", dir.str(), "--language", "ja"});
    for (const json& code : {json("xx"), json(""), json("../ja"), json(7), json(nullptr)}) {
        const json answer = s.send({{"cmd", "language"}, {"code", code}});
        EXPECT_EQ(answer["ok"], false) << code;
        EXPECT_FALSE(answer.value("error", "").empty()) << code;
    }
    const json xx = s.send({{"cmd", "language"}, {"code", "xx"}});
    EXPECT_NE(xx["error"].get<std::string>().find("en, es, pt_BR"), std::string::npos) << xx;
    EXPECT_EQ(s.send({{"cmd", "language"}})["language"], "ja");
    EXPECT_EQ(textAt(s, "Canvas/PlayButton/Label"), "プレイ");
    EXPECT_EQ(s.finish(), 0);

    for (const char* bad : {"xx", "", "english"}) {
        Session refused({"--data-dir", dir.str(), "--language", bad});
        EXPECT_EQ(refused.finish(), 2) << bad;
    }
}

TEST(Language, TheStoredChoiceIsSpokenAtTheNextStartAndTheOptionWinsOverIt) {
    TempDir dir;
    {
        Session s({"--data-dir", dir.str()});
        // 5: the fifth language of the table, German.
        EXPECT_TRUE(s.send({{"cmd", "setprefs"}, {"values", {{"language", 5}}}})["ok"]);
        EXPECT_EQ(s.finish(), 0);
    }
    {
        Session s({"--data-dir", dir.str()});
        EXPECT_EQ(s.send({{"cmd", "language"}})["language"], "de");
        EXPECT_EQ(textAt(s, "Canvas/PlayButton/Label"), "Spielen");
        EXPECT_EQ(s.finish(), 0);
    }
    {
        Session s({"--data-dir", dir.str(), "--language", "en"});
        EXPECT_EQ(textAt(s, "Canvas/PlayButton/Label"), "Play");
        EXPECT_EQ(s.finish(), 0);
    }
    {
        // A number no language has: one log line, and English.
        Session s({"--data-dir", dir.str()});
        EXPECT_TRUE(s.send({{"cmd", "setprefs"}, {"values", {{"language", 99}}}})["ok"]);
        EXPECT_EQ(s.finish(), 0);
    }
    Session s({"--data-dir", dir.str()});
    EXPECT_EQ(s.send({{"cmd", "language"}})["language"], "en");
    const json log = s.send({{"cmd", "log"}});
    int lines = 0;
    for (const json& l : log["lines"])
        lines += l.get<std::string>().find("language") != std::string::npos;
    EXPECT_EQ(lines, 1) << log;
    EXPECT_EQ(s.finish(), 0);
}

}  // namespace
}  // namespace tintaro::testing
