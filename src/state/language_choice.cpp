/*
 * Picks the language at start and stores a later choice as a number, its place in languages()
 * counted from 1. Reordering that list would change what stored numbers mean.
 */
#include "state/language_choice.h"

#include "platform/services/services.h"
#include "platform/storage/preferences.h"

namespace tintaro {

// The first entry gives 1, which leaves 0 for an unknown code or no stored choice.
int languageNumber(std::string_view code) {
    const auto all = languages();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].code == code) return static_cast<int>(i) + 1;
    return 0;
}

const Language* languageByNumber(int number) {
    const auto all = languages();
    if (number < 1 || number > static_cast<int>(all.size())) return nullptr;
    return &all[static_cast<std::size_t>(number - 1)];
}

// The first source naming a known language wins: the asked code, the stored number, the system
// locales in order, then the first entry.
std::string startLanguage(const std::optional<std::string>& asked, const Preferences* prefs,
                          const std::vector<std::string>& systemLocales, Log* log) {
    const Language* chosen = nullptr;
    if (asked) chosen = findLanguage(*asked);
    if (!chosen && prefs && prefs->getInt(kLanguageKey) != 0) {
        const int stored = prefs->getInt(kLanguageKey);
        chosen = languageByNumber(stored);
        if (!chosen && log)
            log->write("language: the stored choice " + std::to_string(stored) +
                       " is no language of the game; it is left unused");
    }
    for (const std::string& locale : systemLocales) {
        if (chosen) break;
        chosen = findLanguage(locale);
    }
    if (!chosen) chosen = &languages()[0];
    setLanguage(chosen->code, catalogueFolder(), log);
    return currentLanguage();
}

bool chooseLanguage(std::string_view code, Preferences* prefs, Log* log) {
    // A failed switch returns before the store is touched, so the earlier choice stays.
    if (!setLanguage(code, catalogueFolder(), log)) return false;
    if (prefs) prefs->setInt(kLanguageKey, languageNumber(code));
    return true;
}

}  // namespace tintaro
