/*
 * Holds one process-wide choice of language and turns the game's English texts into it.
 * setLanguage checks the code and the file, then hands the bytes to setLanguageFromBytes, which
 * parses them and only then changes the shared state that tr, trn, currentLanguage and rightToLeft
 * read. Every failure on that path ends in fail(), which puts English back. Lookups fall back to
 * the English they were given, and formatInto fills placeholders without touching its output until
 * the whole pattern has fitted.
 */
#include "platform/services/language.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/services/catalogue.h"
#include "platform/services/files.h"
#include "platform/services/services.h"

namespace tintaro {

namespace {

// Order matters to findLanguage as well: its second pass takes the first entry that shares a base
// language, so a second regional variant placed later is reached only by its exact code.
constexpr std::array<Language, 13> kLanguages{{
    {"en", "English"},
    {"es", "Español"},
    {"pt_BR", "Português"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"ru", "Русский"},
    {"id", "Bahasa Indonesia"},
    {"tr", "Türkçe"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"zh_CN", "简体中文"},
    {"ar", "العربية", true},
    {"hi", "हिन्दी"},
}};

// A catalogue is a few kilobytes; anything this large is not one of ours.
constexpr off_t kMaxCatalogueBytes = 1 << 20;

// The defaults are English with no catalogue, so assigning Current{} is the complete reset.
struct Current {
    std::string code = "en";
    bool rightToLeft = false;
    std::optional<Catalogue> catalogue;
};

// A function-local static is built on first use, so a text asked for during another file's static
// initialisation still finds it ready.
Current& current() {
    static Current c;
    return c;
}

// Plain ASCII, so the result does not depend on the C locale; bytes of UTF-8 letters pass
// unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "pt-br" and "PT_BR" alike, as "pt_br".
std::string normalised(std::string_view code) {
    std::string out;
    for (char c : code)
        out.push_back(c == '-' ? '_' : lower(c));
    // A POSIX locale's encoding and modifier ("de_DE.UTF-8@euro") say nothing of the language.
    if (const std::size_t cut = out.find_first_of(".@"); cut != std::string::npos) out.resize(cut);
    return out;
}

// Returns false in every case, so a caller can write "return fail(...)". Both `log` and `error`
// may be null.
bool fail(std::string_view code, const std::string& why, Log* log, std::string* error) {
    Current& c = current();
    c = Current{};
    const std::string message = "language " + std::string(code) + ": " + why + "; using English";
    if (log) log->write(message);
    if (error) *error = message;
    return false;
}

}  // namespace

std::span<const Language> languages() {
    return kLanguages;
}

// Two passes, so an exact match wins over an earlier entry of the same base. "pt-PT" becomes
// "pt_pt", equals no code, is cut to "pt" and meets the base of "pt_br", giving pt_BR.
const Language* findLanguage(std::string_view code) {
    const std::string want = normalised(code);
    // A code such as ".UTF-8" has nothing left once the encoding is cut.
    if (want.empty()) return nullptr;
    for (const Language& l : kLanguages)
        if (normalised(l.code) == want) return &l;
    // Without an underscore find gives npos, and substr then keeps the whole code.
    const std::string base = want.substr(0, want.find('_'));
    for (const Language& l : kLanguages) {
        const std::string have = normalised(l.code);
        if (have.substr(0, have.find('_')) == base) return &l;
    }
    return nullptr;
}

// No fallback to the base language: "pt" gives nullptr here, while findLanguage gives pt_BR.
const Language* languageOfCode(std::string_view code) {
    const std::string want = normalised(code);
    for (const Language& l : kLanguages)
        if (normalised(l.code) == want) return &l;
    return nullptr;
}

std::string languageCodes() {
    std::string all;
    for (const Language& l : kLanguages)
        all += (all.empty() ? "" : ", ") + std::string(l.code);
    return all;
}

// The reference is to the shared state, so the text behind it changes with the next switch; copy
// it to keep the old code.
const std::string& currentLanguage() {
    return current().code;
}

bool rightToLeft() {
    return current().rightToLeft;
}

bool setLanguageFromBytes(std::string_view code, std::string_view moBytes, Log* log,
                          std::string* error) {
    // findLanguage may answer with a relative, so the codes are compared again: "pt" finds pt_BR,
    // but "pt" is not "pt_br" and is refused.
    const Language* lang = findLanguage(code);
    if (!lang || normalised(lang->code) != normalised(code))
        return fail(
            code,
            "no such language (the game has " +
                [] {
                    std::string all;
                    for (const Language& l : kLanguages)
                        all += (all.empty() ? "" : ", ") + std::string(l.code);
                    return all;
                }() +
                ")",
            log, error);
    std::string why;
    auto catalogue = Catalogue::parse(moBytes, &why);
    if (!catalogue) return fail(code, "the catalogue is damaged: " + why, log, error);
    // Reached only with a parsed catalogue, so code, direction and texts change together. The code
    // is kept in the table's spelling, whatever the caller wrote.
    Current& c = current();
    c.code = std::string(lang->code);
    c.rightToLeft = lang->rightToLeft;
    c.catalogue = std::move(catalogue);
    return true;
}

bool setLanguage(std::string_view code, const std::string& folder, Log* log, std::string* error) {
    const Language* lang = languageOfCode(code);
    // The empty bytes are never parsed: the code check over there fails first and words the error.
    if (!lang) return setLanguageFromBytes(code, {}, log, error);
    if (lang->code == "en") {
        current() = Current{};
        return true;
    }
    const std::string path = folder + "/" + std::string(lang->code) + ".mo";
    // Looked at before reading, since opening a FIFO could block and a huge file would be loaded
    // whole. stat follows links, so a link to a regular file is accepted.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(code, "no catalogue at " + path, log, error);
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxCatalogueBytes)
        return fail(code, path + " is not a catalogue file", log, error);
    const auto bytes = readTextFile(path);
    if (!bytes) return fail(code, "cannot read " + path, log, error);
    return setLanguageFromBytes(lang->code, *bytes, log, error);
}

std::string catalogueFolder() {
    return TINTARO_LOCALE_DIR;
}

// Returns a copy, so the text outlives a change of language.
std::string tr(std::string_view english) {
    const Current& c = current();
    if (c.catalogue)
        if (const std::string* t = c.catalogue->find(english)) return *t;
    return std::string(english);
}

std::string trn(std::string_view singular, std::string_view plural, std::int64_t n) {
    const Current& c = current();
    // The magnitude of n, without negating the smallest int64, which would overflow. For -1: -(0)
    // + 1 = 1; for the smallest: 9223372036854775807 + 1, which fits in uint64.
    const std::uint64_t count =
        n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    if (c.catalogue)
        if (const std::string* t = c.catalogue->findPlural(singular, plural, count)) return *t;
    return std::string(n == 1 ? singular : plural);
}

// With the arguments 5 and "Gold", "%2$s: %1$d" gives "Gold: 5". A plain "%d" has no number, so
// its index stays 0 and the pattern is refused.
bool formatInto(std::string_view pattern, std::initializer_list<TextArg> args, std::string& out) {
    std::string result;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            result.push_back(pattern[i]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            result.push_back('%');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t index = 0;
        // Stopping at 100 keeps a long run of digits from overflowing: the index never passes 999.
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && index < 100)
            index = index * 10 + static_cast<std::size_t>(pattern[j++] - '0');
        if (index == 0 || index > args.size() || j + 1 >= pattern.size() || pattern[j] != '$')
            return false;
        const TextArg& arg = *(args.begin() + (index - 1));
        // The letter must match the type held: a number under %s is refused, not converted.
        const char conversion = pattern[j + 1];
        if (conversion == 'd' && std::holds_alternative<std::int64_t>(arg))
            result += std::to_string(std::get<std::int64_t>(arg));
        else if (conversion == 's' && std::holds_alternative<std::string>(arg))
            result += std::get<std::string>(arg);
        else
            return false;
        // Now on the conversion letter; the loop's own ++i steps past it.
        i = j + 1;
    }
    out = std::move(result);
    return true;
}

namespace detail {

std::string formatTranslated(std::string_view english, const std::string& translated,
                             std::initializer_list<TextArg> args) {
    std::string out;
    if (formatInto(translated, args, out)) return out;
    if (formatInto(english, args, out)) return out;
    // A pattern of the game's own that does not fit its arguments: shown as written, so the
    // fault is seen rather than hidden behind an empty label.
    return std::string(english);
}

}  // namespace detail

}  // namespace tintaro
