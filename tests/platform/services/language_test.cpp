/*
 * Tests how translations are loaded, looked up, filled with arguments and given the right plural
 * form. Most tests build a small Russian catalogue in memory with moFile() and russian(), hand it
 * to setLanguageFromBytes() or Catalogue::parse(), and read texts back through tr, trf and trnf.
 * Others load the catalogues that ship with the game, or a temporary folder of bad ones. The
 * current language is global state, so the fixture resets it after each test. Failed loads are
 * expected to fall back to English and log one line.
 */
#include "platform/services/language.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/catalogue.h"
#include "platform/services/files.h"
#include "platform/services/services.h"

namespace tintaro {
namespace {

struct Lines : Log {
    std::vector<std::string> lines;
    void write(const std::string& line) override { lines.push_back(line); }
};

// Puts English back after each test: the language is the whole program's.
class Languages : public ::testing::Test {
  protected:
    // English loads with an empty folder name and no log, so the reset depends on no catalogue
    // file.
    void TearDown() override { setLanguage("en", "", nullptr); }
};

// The rule picks one of three forms: 21 ends in 1 and is not 11 modulo 100, so form 0; 22 ends in
// 2 and its 22 modulo 100 is at least 20, so form 1; 112 ends in 2 but leaves 12 modulo 100, so
// form 2.
constexpr const char* kRussianHeader =
    "Content-Type: text/plain; charset=UTF-8\n"
    "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
    "(n%100<10 || n%100>=20) ? 1 : 2);\n";

// A .mo file as msgfmt writes one: header, the two tables of (length, offset), an empty hash
// table, then the strings, each NUL-terminated; little-endian unless `bigEndian`.
std::string moFile(const std::map<std::string, std::string>& messages, bool bigEndian = false) {
    std::string out;
    // Appends one 32-bit number byte by byte, independent of the host's own byte order: 0x950412de
    // goes out as de 12 04 95, or as 95 04 12 de when bigEndian is set.
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    };
    const auto n = static_cast<std::uint32_t>(messages.size());
    // The header is seven 4-byte numbers, hence 28, and each table entry takes 8 bytes. With five
    // messages the originals start at 28, the translations at 68 and the strings at 108.
    const std::uint32_t originals = 28, translations = originals + 8 * n;
    std::uint32_t at = translations + 8 * n;
    std::string strings;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> idAt, strAt;
    // The map iterates in ascending key order, which the format requires of the originals, and the
    // header's empty id comes first. Both loops use the same order, so entry i of one table
    // matches entry i of the other.
    for (const auto& [id, str] : messages) {
        // The stored length leaves out the final NUL but counts one inside a plural id: "%1$d
        // move", NUL, "%1$d moves" is 9 + 1 + 10 = 20, while the offset advances by 21.
        idAt.emplace_back(static_cast<std::uint32_t>(id.size()), at);
        strings += id + '\0';
        at += static_cast<std::uint32_t>(id.size() + 1);
    }
    for (const auto& [id, str] : messages) {
        strAt.emplace_back(static_cast<std::uint32_t>(str.size()), at);
        strings += str + '\0';
        at += static_cast<std::uint32_t>(str.size() + 1);
    }
    put(0x950412de);
    put(0);
    put(n);
    put(originals);
    put(translations);
    put(0);
    // By now this is the end of the file, a valid position for a hash table whose size was just
    // given as 0.
    put(at);
    for (auto [len, off] : idAt) {
        put(len);
        put(off);
    }
    for (auto [len, off] : strAt) {
        put(len);
        put(off);
    }
    return out + strings;
}

// Five entries, the header included. The plural entry joins its forms with NULs, added as
// characters because a literal would be cut at the first one. The "Level" translation deliberately
// asks for a number where the English takes a text.
std::map<std::string, std::string> russian() {
    return {{"", kRussianHeader},
            {"Play", "Играть"},
            {"Moves: %1$d \u00B7 Best: %2$d", "Рекорд: %2$d \u00B7 ходы: %1$d"},
            {std::string("%1$d move") + '\0' + "%1$d moves",
             std::string("%1$d ход") + '\0' + "%1$d хода" + '\0' + "%1$d ходов"},
            {"Level: %1$s", "Уровень: %1$d"}};
}

TEST_F(Languages, WithNoCatalogueEveryTextIsItsEnglish) {
    EXPECT_EQ(currentLanguage(), "en");
    EXPECT_FALSE(rightToLeft());
    EXPECT_EQ(tr("Play"), "Play");
    EXPECT_EQ(trn("%1$d move", "%1$d moves", 1), "%1$d move");
    // The first 0 selects the form and the second fills the placeholder; English uses the plural
    // for 0. The trn call above returns its pattern unfilled.
    EXPECT_EQ(trnf("%1$d move", "%1$d moves", 0, 0), "0 moves");
    EXPECT_EQ(trf("Moves: %1$d \u00B7 Best: %2$d", 12, 9), "Moves: 12 \u00B7 Best: 9");
}

TEST_F(Languages, ATranslationMayReorderItsPlaceholdersButNotChangeThem) {
    Lines log;
    ASSERT_TRUE(setLanguageFromBytes("ru", moFile(russian()), &log));
    EXPECT_EQ(currentLanguage(), "ru");
    EXPECT_EQ(tr("Play"), "Играть");
    EXPECT_EQ(tr("Not in the catalogue"), "Not in the catalogue");
    EXPECT_EQ(trf("Moves: %1$d \u00B7 Best: %2$d", 12, 9), "Рекорд: 9 \u00B7 ходы: 12");
    // A number where the English takes a text: the English, filled, rather than a broken label.
    EXPECT_EQ(trf("Level: %1$s", "7"), "Level: 7");
    // Neither the load, the absent message nor the mismatched "Level" pattern wrote anything here.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Languages, PlaceholdersAreFilledOrTheWholePatternIsRefused) {
    const struct {
        const char* pattern;
        bool ok;
        const char* filled;
    } cases[] = {
        {"%2$s, %1$d%%", true, "ab, 3%"},
        {"plain", true, "plain"},
        {"%1$d%1$d", true, "33"},
        {"%3$d", false, ""},  // past the arguments
        {"%0$d", false, ""},  // there is no argument 0
        {"%1d", false, ""},   // not numbered
        {"%d", false, ""},
        {"%1$", false, ""},   // cut short
        {"%1$x", false, ""},  // an unknown conversion
        {"%2$d", false, ""},  // a text as a number
        {"%1$s", false, ""},  // a number as a text
        {"100%", false, ""},
    };
    for (const auto& c : cases) {
        // A refused pattern must leave the output untouched, and this starting text shows it. The
        // arguments are 3 as number one and "ab" as number two; one may be used twice or not at
        // all, as "%1$d%1$d" giving "33" shows.
        std::string out = "unchanged";
        EXPECT_EQ(formatInto(c.pattern, {std::int64_t{3}, std::string("ab")}, out), c.ok)
            << c.pattern;
        EXPECT_EQ(out, c.ok ? std::string(c.filled) : "unchanged") << c.pattern;
    }
}

// The form each language's rule picks for n, as its catalogue's header gives the rule; the
// numbers are where the rules of these languages differ.
TEST_F(Languages, EachShippedCatalogueHasItsLanguagesPluralRule) {
    const std::vector<std::uint64_t> ns{0,  1,  2,  3,  4,   5,   10,  11,  12,  14,  19,  20,
                                        21, 22, 25, 99, 100, 101, 102, 103, 111, 112, 121, 1000001};
    // Column i of a row is the form expected for ns[i]. For Russian, index 12 is n = 21 and the
    // row has 0 there. At n = 0 Spanish takes form 1 but French form 0.
    const std::map<std::string, std::vector<int>> expected{
        {"es", {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"de", {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"tr", {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"fr", {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"pt_BR", {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"hi", {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"ru", {2, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 0, 1, 2, 2, 2, 0, 1, 1, 2, 2, 0, 0}},
        {"ar", {0, 1, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 3, 4, 4, 4, 5}},
        {"ja", std::vector<int>(ns.size(), 0)},
        {"ko", std::vector<int>(ns.size(), 0)},
        {"zh_CN", std::vector<int>(ns.size(), 0)},
        {"id", std::vector<int>(ns.size(), 0)},
    };
    const std::map<std::string, int> counts{{"es", 2},    {"de", 2}, {"tr", 2},    {"fr", 2},
                                            {"pt_BR", 2}, {"hi", 2}, {"ru", 3},    {"ar", 6},
                                            {"ja", 1},    {"ko", 1}, {"zh_CN", 1}, {"id", 1}};
    // English has no row, hence the minus one. A language added without its row here stops the
    // test at this point, before the at() lookups below could throw.
    ASSERT_EQ(expected.size(), languages().size() - 1);
    for (const auto& lang : languages()) {
        if (lang.code == "en") continue;
        const std::string code(lang.code);
        const auto bytes = readTextFile(catalogueFolder() + "/" + code + ".mo");
        ASSERT_TRUE(bytes) << code;
        std::string why;
        const auto c = Catalogue::parse(*bytes, &why);
        ASSERT_TRUE(c) << code << ": " << why;
        // The number of forms is checked apart from the rule, since a wrong count could go
        // unnoticed if the sampled numbers still gave the expected indices.
        EXPECT_EQ(c->plurals().count, counts.at(code)) << code;
        for (std::size_t i = 0; i < ns.size(); ++i)
            EXPECT_EQ(c->plurals().formFor(ns[i]), expected.at(code)[i]) << code << " n=" << ns[i];
    }
}

TEST_F(Languages, APluralTakesTheFormOfItsLanguageForN) {
    ASSERT_TRUE(setLanguageFromBytes("ru", moFile(russian()), nullptr));
    // -1 takes the form for 1, so the choice goes by magnitude. Simply cast to an unsigned 64-bit
    // number it would end in 5 and get the third form instead.
    const struct {
        std::int64_t n;
        const char* text;
    } cases[] = {{1, "1 ход"},   {2, "2 хода"},   {5, "5 ходов"},     {11, "11 ходов"},
                 {21, "21 ход"}, {22, "22 хода"}, {112, "112 ходов"}, {-1, "-1 ход"}};
    for (const auto& c : cases)
        EXPECT_EQ(trnf("%1$d move", "%1$d moves", c.n, c.n), c.text) << c.n;
}

TEST_F(Languages, BothByteOrdersReadAlike) {
    for (bool big : {false, true}) {
        std::string why;
        // The parser is not told the byte order and has to work it out from the bytes.
        const auto c = Catalogue::parse(moFile(russian(), big), &why);
        ASSERT_TRUE(c) << why;
        ASSERT_TRUE(c->find("Play"));
        EXPECT_EQ(*c->find("Play"), "Играть");
        EXPECT_EQ(c->plurals().count, 3);
        // Five entries less the header; a plural message counts once, however many forms it has.
        EXPECT_EQ(c->size(), 4u);
    }
}

// Each damage leaves English in use, one log line saying why, and every text whole.
TEST_F(Languages, ADamagedCatalogueIsOneLogLineAndEnglish) {
    const std::string good = moFile(russian());
    // Overwrites four bytes at an offset, lowest byte first to match the little-endian file.
    // Offsets 0, 4, 8, 12 and 16 are the magic, revision, count and the two table positions.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // Replaces only the header text and builds the file again, so lengths and offsets stay right
    // and the header itself is the sole cause of failure.
    auto withHeader = [](const std::string& header) {
        auto m = russian();
        m[""] = header;
        return moFile(m);
    };
    // Start of the translation table, 68; the 5 must follow the number of entries in russian().
    // Adding 8 * 4 reaches the length field of the last entry, "Play".
    const std::uint32_t translations = 28 + 8 * 5;
    std::string unterminated = good;
    // The last byte is the NUL that closes the final translation.
    unterminated.back() = 'x';
    std::string notUtf8 = good;
    // The file ends with the two bytes of the last Cyrillic letter and a NUL, so this hits that
    // letter's first byte. 0xFF can't occur in UTF-8, and the lengths remain valid.
    notUtf8[notUtf8.size() - 3] = static_cast<char>(0xFF);
    const struct {
        const char* what;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "too short"},
        {"cut in its header", good.substr(0, 14), "cut short"},
        {"cut in its strings", good.substr(0, good.size() - 20), "outside the file"},
        {"bad magic", patched(0, 0x12345678), "bad magic"},
        {"unknown revision", patched(4, 0x00020000), "revision"},
        {"a count past its size", patched(8, 0x7FFFFFFF), "more than its size"},
        {"an original table past the end", patched(12, 0xFFFFFFF0), "outside the file"},
        {"a translation table past the end", patched(16, 0xFFFFFFF8), "outside the file"},
        {"a string offset past the end", patched(28 + 4, 0xFFFFFFFF), "outside the file"},
        {"a length past the end", patched(translations + 8 * 4, 0xFFFFFFFF), "outside the file"},
        {"an unterminated string", unterminated, "outside the file"},
        {"not UTF-8", notUtf8, "UTF-8"},
        {"no header", moFile({{"Play", "Играть"}}), "no header"},
        {"a plural rule that does not read",
         withHeader("Plural-Forms: nplurals=3; plural=n %% 2;\n"), "does not read"},
        {"no forms", withHeader("Plural-Forms: nplurals=0; plural=0;\n"), "0 forms"},
        {"a nesting that never ends",
         withHeader("Plural-Forms: nplurals=2; plural=" + std::string(100, '(') + "n" +
                    std::string(100, ')') + ";\n"),
         "too deeply"},
    };
    for (const auto& c : cases) {
        // Russian is put in use first, so the checks below prove that a failed load goes back to
        // English and does not keep the earlier language.
        ASSERT_TRUE(setLanguageFromBytes("ru", good, nullptr));
        Lines log;
        std::string error;
        EXPECT_FALSE(setLanguageFromBytes("ru", c.bytes, &log, &error)) << c.what;
        EXPECT_EQ(currentLanguage(), "en") << c.what;
        EXPECT_EQ(tr("Play"), "Play") << c.what;
        EXPECT_EQ(trf("Moves: %1$d \u00B7 Best: %2$d", 3, 2), "Moves: 3 \u00B7 Best: 2") << c.what;
        ASSERT_EQ(log.lines.size(), 1u) << c.what;
        EXPECT_NE(log.lines[0].find(c.why), std::string::npos) << c.what << ": " << log.lines[0];
        EXPECT_NE(log.lines[0].find("using English"), std::string::npos) << log.lines[0];
        // The caller's error text is the very line that was logged.
        EXPECT_EQ(error, log.lines[0]);
    }
}

TEST_F(Languages, AMissingCatalogueOrAnUnknownLanguageIsOneLogLineAndEnglish) {
    // The process id keeps test programs running at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tintaro-lang-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "de.mo");  // a folder where a catalogue should be
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anything reads it.
    std::ofstream(dir / "ja.mo") << "not a catalogue";
    // "fr" is a known language with no file in the folder. "pt" is refused because codes must
    // match exactly here, although findLanguage() accepts it as a locale. The path-like code is
    // expected to fail as an unknown language, not as a missing file.
    const struct {
        const char* code;
        const char* why;
    } cases[] = {{"fr", "no catalogue"},
                 {"de", "not a catalogue file"},
                 {"ja", "bad magic"},
                 {"xx", "no such language"},
                 {"", "no such language"},
                 {"pt", "no such language"},
                 {"../../etc/passwd", "no such language"}};
    for (const auto& c : cases) {
        Lines log;
        EXPECT_FALSE(setLanguage(c.code, dir.string(), &log)) << c.code;
        EXPECT_EQ(currentLanguage(), "en");
        EXPECT_EQ(tr("Play"), "Play");
        ASSERT_EQ(log.lines.size(), 1u) << c.code;
        EXPECT_NE(log.lines[0].find(c.why), std::string::npos) << log.lines[0];
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Languages, EveryShippedLanguageLoadsAndSpeaksItself) {
    for (const auto& lang : languages()) {
        Lines log;
        ASSERT_TRUE(setLanguage(lang.code, catalogueFolder(), &log)) << lang.code;
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(currentLanguage(), lang.code);
        EXPECT_EQ(rightToLeft(), lang.code == "ar");
        // English is left out because its text is the lookup key itself; for the others an
        // unchanged "Play" would mean the catalogue wasn't used.
        if (lang.code != "en") {
            EXPECT_NE(tr("Play"), "Play") << lang.code;
        }
        EXPECT_FALSE(lang.name.empty());
    }
}

TEST_F(Languages, ASystemLocaleFindsTheLanguageThatFitsIt) {
    // Either separator, any letter case, a script tag and an encoding suffix are all accepted. A
    // region without its own catalogue falls to the language's only one, so "pt_PT" gives "pt_BR".
    const struct {
        const char* locale;
        const char* code;  // nullptr: none
    } cases[] = {
        {"en-US", "en"},         {"pt-BR", "pt_BR"}, {"pt_PT", "pt_BR"},    {"pt", "pt_BR"},
        {"zh-Hans-CN", "zh_CN"}, {"zh_TW", "zh_CN"}, {"de_DE.UTF-8", "de"}, {"FR", "fr"},
        {"ar_EG", "ar"},         {"hi-IN", "hi"},    {"xx", nullptr},       {"", nullptr},
        {"_", nullptr}};
    for (const auto& c : cases) {
        const tintaro::Language* l = findLanguage(c.locale);
        // No match is a null pointer; both sides turn null into "none", because a std::string
        // can't be built from a null pointer.
        EXPECT_EQ(l ? std::string(l->code) : "none", c.code ? c.code : "none") << c.locale;
    }
}

}  // namespace
}  // namespace tintaro
