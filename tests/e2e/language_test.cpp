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

json rectOf(Session& s, const std::string& path) {
    return s.send({{"cmd", "tree"}, {"path", path}})["roots"][0]["rect"];
}

TEST(Language, TheSettingsListEveryLanguageInItselfAndRememberTheChoice) {
    TempDir dir;
    {
        Session s({"--data-dir", dir.str()});
        ASSERT_TRUE(s.send({{"cmd", "press"}, {"op", "openSettingPanel"}})["ok"]);
        s.send({{"cmd", "wait"}, {"seconds", 0.5}});
        EXPECT_EQ(textAt(s, "Canvas/SettingPanel/Box/LanguageButton/Label"), "English");
        ASSERT_TRUE(s.send({{"cmd", "press"}, {"op", "openLanguagePanel"}})["ok"]);
        s.send({{"cmd", "wait"}, {"seconds", 0.5}});
        const std::vector<std::pair<std::string, std::string>> names{
            {"en", "English"}, {"es", "Español"}, {"pt_BR", "Português"},     {"fr", "Français"},
            {"de", "Deutsch"}, {"ru", "Русский"}, {"id", "Bahasa Indonesia"}, {"tr", "Türkçe"},
            {"ja", "日本語"},  {"ko", "한국어"},  {"zh_CN", "简体中文"},      {"ar", "العربية"},
            {"hi", "हिन्दी"}};
        for (const auto& [code, name] : names)
            EXPECT_EQ(textAt(s, "Canvas/LanguagePanel/Box/Language_" + code + "/Label"), name);
        const json chosen = s.send({{"cmd", "press"},
                                    {"op", "chooseLanguage"},
                                    {"path", "Canvas/LanguagePanel/Box/Language_ar"}});
        ASSERT_TRUE(chosen["ok"]) << chosen;
        s.send({{"cmd", "step"}, {"frames", 2}});
        EXPECT_EQ(s.send({{"cmd", "language"}})["language"], "ar");
        EXPECT_EQ(textAt(s, "Canvas/PlayButton/Label"), "العب");
        EXPECT_EQ(s.send({{"cmd", "prefs"}})["memory"]["language"], 12);
        EXPECT_EQ(s.finish(), 0);
    }
    Session again({"--data-dir", dir.str()});
    EXPECT_EQ(again.send({{"cmd", "language"}})["language"], "ar");
    EXPECT_EQ(textAt(again, "Canvas/SettingPanel/Box/LanguageButton/Label"), "العربية");
    EXPECT_EQ(again.finish(), 0);
}

// In Arabic the back control stands on the right, the settings' labels on the right of their
// switches and the level grid's first level on the right; every bottle of the board stands
// where it stands in English.
TEST(Language, ArabicMirrorsTheControlsButNotTheBoard) {
    TempDir a, b;
    Session en({"--data-dir", a.str(), "--size", "1080x1920"});
    Session ar({"--data-dir", b.str(), "--size", "1080x1920", "--language", "ar"});
    for (Session* s : {&en, &ar}) {
        s->send({{"cmd", "set"}, {"textval", "5"}});
        ASSERT_TRUE(s->send({{"cmd", "load"}, {"scene", "Game"}})["ok"]);
        s->send({{"cmd", "wait"}, {"seconds", 1}});
    }
    auto centreX = [](const json& r) { return r[0].get<double>() + r[2].get<double>() / 2; };
    EXPECT_LT(centreX(rectOf(en, "Canvas/BackButton")), 540);
    EXPECT_GT(centreX(rectOf(ar, "Canvas/BackButton")), 540);
    EXPECT_NEAR(centreX(rectOf(en, "Canvas/BackButton")) + centreX(rectOf(ar, "Canvas/BackButton")),
                1080, 1);
    EXPECT_LT(centreX(rectOf(en, "Comforts/ComfortBar/UndoButton")), 540);
    EXPECT_GT(centreX(rectOf(ar, "Comforts/ComfortBar/UndoButton")), 540);
    for (int i = 0; i < 4; ++i) {
        const std::string bottle = "Board/Background/Level/Bottle" + std::to_string(i);
        EXPECT_EQ(rectOf(en, bottle), rectOf(ar, bottle)) << bottle;
    }
    ASSERT_TRUE(ar.send({{"cmd", "load"}, {"scene", "MenuScene"}})["ok"]);
    const json label = ar.send({{"cmd", "tree"}, {"path", "Canvas/SettingPanel/Box/SoundLabel"}});
    EXPECT_EQ(label["roots"][0]["local"][0], 150.0);
    EXPECT_GT(rectOf(ar, "Canvas/SettingPanel/Box/SoundLabel")[0].get<double>(), 0);
    // The level grid's rows read from the right: level 1 stands where level 3 does in English.
    for (Session* s : {&en, &ar})
        ASSERT_TRUE(s->send({{"cmd", "load"}, {"scene", "Levels"}})["ok"]);
    const std::string cell = "Canvas/Scroller/Content/#0/Cell";
    EXPECT_EQ(rectOf(ar, cell + "0/Container/Face"), rectOf(en, cell + "2/Container/Face"));
    EXPECT_EQ(rectOf(ar, cell + "2/Container/Face"), rectOf(en, cell + "0/Container/Face"));
    // The second game holds the first one's input open too: each is told to quit.
    EXPECT_EQ(en.send({{"cmd", "quit"}})["ok"], true);
    EXPECT_EQ(ar.send({{"cmd", "quit"}})["ok"], true);
}

}  // namespace
}  // namespace tintaro::testing
