#pragma once

// Which language the game speaks: the start option, else the player's stored choice, else the
// system's first preferred language the game has, else English.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/language.h"

namespace tintaro {

class Log;
class Preferences;

// The stored choice: the language's place in languages(), counted from 1 (1 English,
// 2 Español … 13 हिन्दी); absent or 0, the system's language.
inline constexpr const char* kLanguageKey = "language";
int languageNumber(std::string_view code);
const Language* languageByNumber(int number);

// Makes the language of the start the one in use and returns its code. `asked` is the start
// option (a code the game has, checked before); `systemLocales` the system's preferred locales
// in order ("pt-BR", "de_DE"), empty where the system is not asked (headless).
std::string startLanguage(const std::optional<std::string>& asked, const Preferences* prefs,
                          const std::vector<std::string>& systemLocales, Log* log);

// The player's choice: in use at once and stored. false, with English kept and one log line,
// for a code the game does not have or a catalogue it cannot read.
bool chooseLanguage(std::string_view code, Preferences* prefs, Log* log);

}  // namespace tintaro
