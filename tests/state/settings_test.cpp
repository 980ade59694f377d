/*
 * Feeds small JSON texts to Settings and checks that a good one changes the declared values while
 * a bad one is refused with a message naming the file and the fault. Each case gets a new
 * Settings, and declareBuildSettings runs before loadText so that the keys are known.
 */
#include "platform/storage/settings.h"

#include <gtest/gtest.h>

#include "state/build_settings.h"

namespace tintaro {
namespace {

TEST(Settings, OverridesApplyOnlyWhenEveryKeyAndTypeIsRight) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {R"({"testAds": false, "adNetworkLatency": 2, "fb": "fb://x"})", nullptr},
        {R"({"nosuch": 1})", "unknown setting \"nosuch\""},
        {R"({"testAds": "yes"})", "setting \"testAds\" must be a boolean, not a string"},
        {R"({"adNetworkLatency": "1"})", "setting \"adNetworkLatency\" must be a number"},
        {R"({"fb": 3})", "setting \"fb\" must be a string, not an integer"},
        {R"([1])", "expected a JSON object"},
        {R"({"fb": )", "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Settings s;
        declareBuildSettings(s);
        std::string error;
        const bool ok = s.loadText(c.text, "cfg.json", &error);
        EXPECT_EQ(ok, c.error == nullptr);
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // With position 0, rfind can match only at the very start, so the file name must come
            // first.
            EXPECT_EQ(error.rfind("cfg.json: ", 0), 0u) << "names the file";
            // The declared value is true and the accepted text sets false, which tells the two
            // outcomes apart.
            EXPECT_TRUE(s.getBool("testAds")) << "nothing of a bad file is applied";
        } else {
            EXPECT_FALSE(s.getBool("testAds"));
            EXPECT_EQ(s.getNumber("adNetworkLatency"), 2);
            EXPECT_EQ(s.getString("fb"), "fb://x");
        }
    }
}

}  // namespace
}  // namespace tintaro
