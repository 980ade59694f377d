#include "platform/services/checked_links.h"

#include <gtest/gtest.h>

#include <vector>

namespace tintaro {
namespace {

// Keeps each URL it is given, so a test can see both whether a link got through and whether its
// text was altered on the way.
struct Opened : LinkOpener {
    std::vector<std::string> urls;
    void open(const std::string& url) override { urls.push_back(url); }
};

struct Lines : Log {
    std::vector<std::string> lines;
    void write(const std::string& line) override { lines.push_back(line); }
};

TEST(CheckedLinks, OnlyStoreSocialAndWebLinksAreHandedOn) {
    const struct {
        // A std::string and not a char pointer, because one case holds a NUL: its explicit length
        // of 23 is 20 characters of address, the NUL, then "/x". Read as a C string it would end
        // at the NUL and look like an acceptable link.
        std::string url;
        bool opened;
    } cases[] = {
        {"https://play.google.com/store/apps/details?id=com.tintarostudio.tintaro", true},
        {"http://example.org/", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"market://details?id=com.example", true},
        {"amzn://apps/android?p=com.example", true},
        {"fb://page/104729318231247", true},
        {"file:///etc/passwd", false},
        {"--help", false},
        {"-h", false},
        {"", false},
        {"https:", false},
        {"javascript:alert(1)", false},
        {"intent://x#Intent;end", false},
        {"ftp://example.org/", false},
        {"https://example.org/ --help", false},
        {"https://example.org/\n--help", false},
        {std::string("https://example.org/\0/x", 23), false},
        {"/usr/bin/xterm", false},
        {"https://example.org/" + std::string(3000, 'a'), false},
        // The scheme alone proves nothing: the form must be the kind's own, with a host.
        {"http:///etc/passwd", false},
        {"https:///", false},
        {"http:../../etc/passwd", false},
        {"http:/etc/passwd", false},
        {"https:example.org", false},
        {"https://user@example.org/", false},
        {"https://:443/", false},
        {"https://example.org:/", false},
        {"https://example.org:99999999/", false},
        {"https://exa_mple.org/", false},
        {"https://example.org:8080/x?y=1#z", true},
        {"https://[2001:db8::1]/", true},
        {"https://[/x", false},
        {"https://example.org\u00A0/", false},  // a non-breaking space
        {"https://\u0435xample.org/", false},   // a Cyrillic letter in Latin's place
        {"market:details?id=x", false},
        {"market:///details?id=x", false},
        {"market://../x", false},
        {"fb://", false},
        {"amzn://apps/android?p=com.example&showAll=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Built anew for each case, so the counts below belong to this URL alone; both are
        // declared before the CheckedLinks that uses them and so outlive it.
        Opened next;
        Lines log;
        CheckedLinks links(next, &log);
        links.open(c.url);
        EXPECT_EQ(next.urls.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(next.urls[0], c.url) << "handed on unchanged";
            EXPECT_TRUE(log.lines.empty());
        } else {
            // Stops the test if no line was written, since the checks below index the first one.
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find("link not opened"), std::string::npos) << log.lines[0];
            // A refused URL may contain a line break or run past 3000 characters; the log entry
            // must still be one line of under 250 characters.
            EXPECT_EQ(log.lines[0].find('\n'), std::string::npos);
            EXPECT_LT(log.lines[0].size(), 250u);
        }
    }
}

// Every link the game itself opens, as it builds them from its configured defaults and the
// store identifier, passes unchanged.
TEST(CheckedLinks, EveryLinkTheGameOpensIsHandedOn) {
    const std::string id = "com.tintarostudio.tintaro";
    const std::vector<std::string> links = {
        "amzn://apps/android?p=" + id,
        "https://www.amazon.com/gp/mas/dl/android?p=" + id,
        "https://play.google.com/store/apps/details?id=" + id,
        "market://search?q=pub:Tintaro+Studio",
        "https://play.google.com/store/search?q=pub:Tintaro+Studio",
        "amzn://apps/android?p=" + id + "&showAll=1",
        "https://www.amazon.com/gp/mas/dl/android?p=" + id + "&showAll=1",
        "fb://page/104729318231247",
        "https://www.facebook.com/tintarostudio",
        "market://details?id=com.example.other",
    };
    // An empty refusal means the link is accepted, so this test needs neither an opener nor a log.
    for (const std::string& url : links)
        EXPECT_EQ(CheckedLinks::refusal(url), "") << url;
}

}  // namespace
}  // namespace tintaro
