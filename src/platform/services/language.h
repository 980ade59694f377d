#pragma once

// The language the player reads: every text the player sees passes through tr / trn (the
// build extracts their English arguments into the message catalogues), and formatted texts
// through trf / trnf, whose numbered placeholders (%1$s, %2$d) a translation may reorder.
// With no catalogue loaded, or no entry for a message, the English itself is returned.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tintaro {

class Log;

// A language the game ships.
struct Language {
    std::string_view code;  // as the catalogues are named: "en", "pt_BR", "zh_CN", "ar"
    std::string_view name;  // in the language itself: "Español", "العربية"
    bool rightToLeft = false;
};

// Every shipped language, English first. The order is stored (see languageByNumber), so new
// ones go at the end.
std::span<const Language> languages();
// The shipped language for a code: exact, then by its language alone and a region the game
// knows ("pt" and "pt_PT" read pt_BR, "zh", "zh-Hans" and "zh_SG" read zh_CN; "-" counts as "_").
// nullptr when none fits.
const Language* findLanguage(std::string_view code);

// The shipped language of exactly this code ("pt_BR", also written "pt-BR"), or nullptr.
const Language* languageOfCode(std::string_view code);
// Every shipped code, for an error that names what would have been accepted: "en, es, …".
std::string languageCodes();

// The code of the language in use ("en" until another is chosen). The renderer picks its faces
// and direction by it.
const std::string& currentLanguage();
// Whether the language in use is written right to left: layouts mirror their controls then.
bool rightToLeft();

// Makes `code` the language in use, reading `<folder>/<code>.mo` (English needs none). On any
// failure (an unknown code, a missing or damaged catalogue) English is in use, `error` says why
// and one line goes to `log`; a missing catalogue is never a crash nor an empty text.
bool setLanguage(std::string_view code, const std::string& folder, Log* log,
                 std::string* error = nullptr);
// Makes a catalogue read from these bytes the language in use; for tests and the browser.
bool setLanguageFromBytes(std::string_view code, std::string_view moBytes, Log* log,
                          std::string* error = nullptr);
// Where the build put the compiled catalogues, for this program.
std::string catalogueFolder();

// Marks a text for the catalogues where it is written (a table's entry) without translating it
// yet: it is translated where it is shown, through tr.
constexpr const char* trMark(const char* english) {
    return english;
}

// The text of `english` in the language in use.
std::string tr(std::string_view english);
// The form of a message with a plural that fits n, by the language's own rule.
std::string trn(std::string_view singular, std::string_view plural, std::int64_t n);

// One value put into a formatted text.
using TextArg = std::variant<std::int64_t, std::string>;

// Fills `pattern`'s numbered placeholders: %N$d takes argument N as a number, %N$s as a text,
// %% is a percent sign. false, with nothing written, on a placeholder it cannot fill.
bool formatInto(std::string_view pattern, std::initializer_list<TextArg> args, std::string& out);

namespace detail {
std::string formatTranslated(std::string_view english, const std::string& translated,
                             std::initializer_list<TextArg> args);
template <class T>
TextArg textArg(T&& v) {
    if constexpr (std::is_integral_v<std::decay_t<T>>)
        return static_cast<std::int64_t>(v);
    else
        return std::string(std::forward<T>(v));
}
}  // namespace detail

// tr, then its placeholders filled; a translation whose placeholders do not fit the arguments
// gives the English, filled.
template <class... A>
std::string trf(std::string_view english, A&&... args) {
    return detail::formatTranslated(english, tr(english),
                                    {detail::textArg(std::forward<A>(args))...});
}
// trn for n, then its placeholders filled (n is usually among them).
template <class... A>
std::string trnf(std::string_view singular, std::string_view plural, std::int64_t n, A&&... args) {
    return detail::formatTranslated(n == 1 ? singular : plural, trn(singular, plural, n),
                                    {detail::textArg(std::forward<A>(args))...});
}

}  // namespace tintaro
