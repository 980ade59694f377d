/*
 * Checks which language the game starts in and how a player's choice is saved, using real
 * preferences in a temporary folder. Starting weighs an explicit request, the stored number and
 * the system's list in that order; choosing writes the number that a later start reads back.
 */
#include "state/language_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/services/basic_services.h"
#include "platform/storage/preferences.h"

namespace tintaro {
namespace {

class LanguageChoice : public ::testing::Test {
  protected:
    // The spoken language outlives the fixture, so it is put back to English lest one test's
    // choice reach the next.
    void TearDown() override {
        setLanguage("en", "", nullptr);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tintaro-choice-" + std::to_string(::getpid()));
    StreamLog log{nullptr};
    DiskFolder folder{dir.string()};
    Preferences prefs{folder, &log};
};

TEST_F(LanguageChoice, TheOptionThenTheStoredChoiceThenTheSystemThenEnglish) {
    // In the second row "xx" and "C" match nothing, so "fr_CA" decides and "de" is never needed.
    // "pt_PT" shows that another region of the same language is accepted.
    const struct {
        std::optional<std::string> asked;
        int stored;  // 0: none
        std::vector<std::string> system;
        const char* spoken;
    } cases[] = {
        {std::nullopt, 0, {}, "en"},
        {std::nullopt, 0, {"xx", "C", "fr_CA", "de"}, "fr"},
        {std::nullopt, 0, {"pt_PT"}, "pt_BR"},
        {std::nullopt, 12, {"fr"}, "ar"},
        {std::nullopt, 99, {"ko_KR"}, "ko"},  // a number no language has is left unused
        {std::nullopt, -3, {}, "en"},
        {"hi", 12, {"fr"}, "hi"},
        {"en", 12, {"fr"}, "en"},
    };
    for (const auto& c : cases) {
        // All rows share one store, so a row without a number must delete the key, or the previous
        // row's would still count.
        if (c.stored)
            prefs.setInt(kLanguageKey, c.stored);
        else
            prefs.deleteKey(kLanguageKey);
        EXPECT_EQ(startLanguage(c.asked, &prefs, c.system, &log), c.spoken) << c.spoken;
        EXPECT_EQ(currentLanguage(), c.spoken);
    }
}

TEST_F(LanguageChoice, ThePlayersChoiceIsStoredByItsPlaceInTheTable) {
    for (const Language& l : languages()) {
        ASSERT_TRUE(chooseLanguage(l.code, &prefs, &log)) << l.code;
        EXPECT_EQ(currentLanguage(), l.code);
        // Comparing addresses requires the number to lead back to the very same table entry.
        EXPECT_EQ(languageByNumber(prefs.getInt(kLanguageKey)), &l);
    }
    // The stored numbers are the README's: they must never move.
    EXPECT_EQ(languageNumber("en"), 1);
    EXPECT_EQ(languageNumber("de"), 5);
    EXPECT_EQ(languageNumber("ar"), 12);
    EXPECT_EQ(languageNumber("hi"), 13);
    prefs.setInt(kLanguageKey, 12);
    EXPECT_FALSE(chooseLanguage("xx", &prefs, &log));
    EXPECT_EQ(currentLanguage(), "en");
    EXPECT_EQ(prefs.getInt(kLanguageKey), 12);  // a refused choice stores nothing
}

}  // namespace
}  // namespace tintaro
