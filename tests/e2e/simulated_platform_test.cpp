/*
 * Checks the simulated device and ad network of the headless game through its command line
 * protocol. Malformed commands go in as raw text and must come back with ok false and a message,
 * and later commands then show that the game still works with its earlier state. The link tests
 * press the like control and read the open_url events to see what was opened. Events are consumed
 * by reading, so the order of reads and presses matters.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

// Returns the waiting events of one type in their order. Events of other types are read and
// dropped, so a call whose result is ignored serves to clear the log before a press.
std::vector<json> eventsOf(Session& s, const std::string& type) {
    std::vector<json> out;
    const json all = s.send({{"cmd", "events"}});
    for (const json& e : all["events"])
        if (e["type"] == type) out.push_back(e);
    return out;
}

TEST(SimulatedDevice, RejectedCommandsLeaveTheDeviceAsItWas) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    ASSERT_EQ(s.send({{"cmd", "device"}, {"installed", {"com.facebook.katana"}}}),
              json({{"ok", true}}));
    // Two of these pair a valid part with a bad one: an empty installed list with a wrong fail,
    // and fail true with a number in the list. Applying either by halves would uninstall the app
    // or make opening fail, and the like press below would show it.
    const char* bad[] = {
        R"({"cmd":"device"})",
        R"({"cmd":"device","installed":"com.facebook.katana"})",
        R"({"cmd":"device","installed":[],"fail":"yes"})",
        R"({"cmd":"device","installed":[7],"fail":true})",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        // Uses raw because send takes parsed JSON. If the game has died the answer is "", and
        // parse throws, which fails the test.
        const json a = json::parse(s.raw(line));
        EXPECT_EQ(a["ok"], false);
        EXPECT_FALSE(a["error"].get<std::string>().empty());
    }
    eventsOf(s, "open_url");
    ASSERT_TRUE(s.send({{"cmd", "press"}, {"op", "LikeUs"}})["ok"]);
    const auto urls = eventsOf(s, "open_url");
    ASSERT_EQ(urls.size(), 1u);
    // This address belongs to the installed app; with the list emptied by a rejected command the
    // web page would open instead.
    EXPECT_EQ(urls[0]["url"], "fb://page/104729318231247") << "still installed, not failing";
}

// The like control opens the configured web page when the social app is missing.
TEST(SimulatedDevice, AConfiguredLinkOfAnotherKindIsLoggedAndNeverOpened) {
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"file:///etc/passwd", false},
        {"--help", false},
        {"https://example.org/tintaro", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        TempDir dir;
        const std::string config = dir.str() + "/config.json";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the game starts and reads it.
        std::ofstream(config) << json({{"facebook", c.link}}).dump();
        // No device command follows, so the social app counts as missing and the configured link
        // is the one tried.
        Session s({"--data-dir", dir.str() + "/data", "--config", config});
        eventsOf(s, "open_url");
        s.send({{"cmd", "log"}});
        ASSERT_TRUE(s.send({{"cmd", "press"}, {"op", "LikeUs"}})["ok"]);
        const auto urls = eventsOf(s, "open_url");
        bool logged = false;
        const json log = s.send({{"cmd", "log"}});
        for (const json& line : log["lines"])
            logged |= line.get<std::string>().find("link not opened") != std::string::npos;
        if (c.opened) {
            ASSERT_EQ(urls.size(), 1u);
            EXPECT_EQ(urls[0]["url"], c.link);
            EXPECT_FALSE(logged);
        } else {
            // A refused link has to show both signs: nothing opened and a line in the log.
            // Checking just the first would also pass if the press did nothing.
            EXPECT_TRUE(urls.empty());
            EXPECT_TRUE(logged);
        }
    }
}

TEST(SimulatedAdNetwork, AdsCommandAnswersWithTheNetworkState) {
    TempDir dir;
    Session s({"--data-dir", dir.str()});
    // Each line breaks the command in its own way, such as no action, an unknown one, a negative
    // latency or a number where fill wants a boolean.
    const char* bad[] = {
        R"({"cmd":"ads"})",
        R"({"cmd":"ads","action":"refill"})",
        R"({"cmd":"ads","action":"auto","latency":-0.5})",
        R"({"cmd":"ads","action":"auto","fill":1})",
        R"({"cmd":"ads","action":"complete","kind":"popup","result":"loaded"})",
        R"({"cmd":"ads","action":"complete","kind":"banner","result":"maybe"})",
        R"({"cmd":"ads","action":"user","do":"dance"})",
        R"({"cmd":"ads","action":"user","do":"watch"})",
        R"({"cmd":"ads","action":"leave","kind":"rewarded"})",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        const json a = json::parse(s.raw(line));
        EXPECT_EQ(a["ok"], false);
        EXPECT_FALSE(a["error"].get<std::string>().empty());
    }
    // Whatever the game asked for at start is pending, oldest first, until completed.
    const json a = s.send({{"cmd", "ads"}, {"action", "auto"}, {"fill", false}, {"latency", 0.25}});
    ASSERT_EQ(a["ok"], true);
    EXPECT_EQ(a["showing"], nullptr);
    json pending = a["pending"];
    ASSERT_TRUE(pending.is_array());
    // The local copy is the expected queue. With [A, B] pending, failing A must answer [B], then
    // failing B must answer []. A request repeated at once after a failure would appear as an
    // extra entry and fail the comparison.
    while (!pending.empty()) {
        const json c = s.send({{"cmd", "ads"},
                               {"action", "complete"},
                               {"kind", pending[0]},
                               {"result", "failed"},
                               {"message", "offline"}});
        ASSERT_EQ(c["ok"], true);
        pending.erase(0);
        EXPECT_EQ(c["pending"], pending);
    }
    // Frame 1 also shows that none of the commands above ran a frame.
    EXPECT_EQ(s.send({{"cmd", "step"}})["frame"], 1) << "the session goes on";
}

}  // namespace
}  // namespace tintaro::testing
