/*
 * Passes a table of links through CheckedLinks and looks at both of its outputs. An accepted link
 * must reach the opener behind it once and unchanged, with nothing logged; a refused one must
 * never reach the opener and must leave one short line in the log. Both outputs are recording
 * fakes, built anew for each link so that the counts start at zero.
 */
#include "platform/services/checked_links.h"

#include <gtest/gtest.h>

#include <vector>

namespace tintaro {
namespace {

struct Opened : LinkOpener {
    std::vector<std::string> urls;
    void open(const std::string& url) override { urls.push_back(url); }
};

struct Lines : Log {
    std::vector<std::string> lines;
    void write(const std::string& line) override { lines.push_back(line); }
};

TEST(CheckedLinks, OnlyStoreSocialAndWebLinksAreHandedOn) {
    // The explicit length 23 keeps the zero byte inside its link: 20 characters, the zero, then
    // two more. Without it the string would end at the zero and become an acceptable address.
    const struct {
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Opened next;
        Lines log;
        CheckedLinks links(next, &log);
        links.open(c.url);
        EXPECT_EQ(next.urls.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(next.urls[0], c.url) << "handed on unchanged";
            EXPECT_TRUE(log.lines.empty());
        } else {
            // Stops here on a wrong count, since the checks below read the first line.
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find("link not opened"), std::string::npos) << log.lines[0];
            EXPECT_EQ(log.lines[0].find('\n'), std::string::npos);
            // Even the link with 3000 letters must be cut to fit.
            EXPECT_LT(log.lines[0].size(), 250u);
        }
    }
}

}  // namespace
}  // namespace tintaro
