/*
 * Checks which store and social links are chosen, when the rate prompt opens, and how pictures are
 * captured and shared. Link and prompt tests set the installed apps or stored counters first, then
 * read the answer from the shared component or from the Canvas nodes. Sharing tests swap in
 * services of their own: a capture that finishes only on demand and a clock that stands still.
 * Results are mostly read from queues that empty when taken, so a test often takes once beforehand
 * to drop what its setup produced.
 */
#include <algorithm>
#include <fstream>
#include <utility>

#include "../support/game_fixture.h"
#include "platform/sdl/desktop_services.h"
#include "platform/sdl/png.h"
#include "platform/sdl/sprite_sheet.h"
#include "screens/ui.h"
#include "social/most_used_method.h"
#include "social/rate_prompt.h"
#include "social/sharing.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

class StoreLinks : public GameTest {
  protected:
    // Writes the store choice into the component on each call, so changing the flag takes effect
    // at the next m(). Other fields set on the component stay as they were left.
    MostUsedMethod& m() {
        MostUsedMethod& one = MostUsedMethod::Instance(engine);
        one.isAmazon = amazon;
        return one;
    }
    // Reaches the component only through m(); a direct MostUsedMethod::Instance call does not
    // apply it.
    bool amazon = false;
};

// Installed apps change only some of the links. The share link is a web address in every row, and
// so is the Google Play rate link, even with the store app present; the Amazon rate link turns
// into an app link once com.amazon.venezia is installed.
TEST_F(StoreLinks, LinksFollowTheStoreAndTheInstalledApps) {
    const std::string id = "com.tintarostudio.tintaro";
    const struct {
        bool amazon;
        std::vector<std::string> installed;
        std::string rate, more, like, share;
    } cases[] = {
        {false,
         {},
         "https://play.google.com/store/apps/details?id=" + id,
         "https://play.google.com/store/search?q=pub:Tintaro+Studio",
         "https://www.facebook.com/tintarostudio",
         "https://play.google.com/store/apps/details?id=" + id},
        {false,
         {"com.android.vending", "com.facebook.katana"},
         "https://play.google.com/store/apps/details?id=" + id,
         "market://search?q=pub:Tintaro+Studio",
         "fb://page/104729318231247",
         "https://play.google.com/store/apps/details?id=" + id},
        {false,
         {"com.google.market"},
         "https://play.google.com/store/apps/details?id=" + id,
         "market://search?q=pub:Tintaro+Studio",
         "https://www.facebook.com/tintarostudio",
         "https://play.google.com/store/apps/details?id=" + id},
        // Case and prefix mismatches are not the app.
        {false,
         {"com.Android.vending", "com.google.marketplace", "com.facebook"},
         "https://play.google.com/store/apps/details?id=" + id,
         "https://play.google.com/store/search?q=pub:Tintaro+Studio",
         "https://www.facebook.com/tintarostudio",
         "https://play.google.com/store/apps/details?id=" + id},
        {true,
         {},
         "https://www.amazon.com/gp/mas/dl/android?p=" + id,
         "https://www.amazon.com/gp/mas/dl/android?p=" + id + "&showAll=1",
         "https://www.facebook.com/tintarostudio",
         "https://www.amazon.com/gp/mas/dl/android?p=" + id},
        {true,
         {"com.amazon.venezia", "com.facebook.katana"},
         "amzn://apps/android?p=" + id,
         "amzn://apps/android?p=" + id + "&showAll=1",
         "fb://page/104729318231247",
         "https://www.amazon.com/gp/mas/dl/android?p=" + id},
    };
    // The rows run against one component and one device, so nothing may be remembered between
    // them: the third row expects the web page for Facebook right after the second had the app
    // installed.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.installed) + (c.amazon ? " amazon" : " play"));
        amazon = c.amazon;
        device.setInstalled(c.installed);
        EXPECT_EQ(m().getRateUsLink(), c.rate);
        EXPECT_EQ(m().getMoreAppLink(), c.more);
        EXPECT_EQ(m().getlikeUsLink(), c.like);
        EXPECT_EQ(m().getshareUsLink(), c.share);
    }
}

// The replacement goes letter by letter, not by parameter: p=x receives the identifier once and
// q=xx receives it twice in a row. A template with an x anywhere else in it would have that letter
// replaced too.
TEST_F(StoreLinks, EveryXOfTheAmazonListTakesTheIdentifier) {
    amazon = true;
    m().amazonMoreAppLinkHttp = "https://store.test/?p=x&q=xx";
    EXPECT_EQ(m().getMoreAppLink(),
              "https://store.test/?p=com.tintarostudio.tintaro&q="
              "com.tintarostudio.tintarocom.tintarostudio.tintaro");
}

// The Facebook app is listed as installed, so the empty answer can only come from the failing
// bridge, not from the app being absent. Two links are asked for, hence two log lines.
TEST_F(StoreLinks, AFailingBridgeEndsTheAskingOperationWithOneLine) {
    device.setInstalled({"com.facebook.katana"});
    device.setFailing(true);
    log.take();
    EXPECT_EQ(m().getlikeUsLink(), std::nullopt);
    EXPECT_EQ(m().getMoreAppLink(), std::nullopt);
    EXPECT_EQ(log.take().size(), 2u);
    // On Google Play the rate link needs no device, so rating still opens it.
    events.take();
    // Opens the link despite the failing device, which yields the single event; the same call for
    // Amazon further down has to ask the device and so opens nothing.
    m().YesRateUs();
    EXPECT_EQ(events.take().size(), 1u);
    amazon = true;
    // Clears the mark so that the final isRated check can be met only by the second YesRateUs, the
    // one whose link fails.
    m().setIsRated(false);
    m().YesRateUs();
    EXPECT_TRUE(events.take().empty());
    EXPECT_TRUE(m().isRated()) << "stored before the link was asked for";
}

// The prompt is due when gpcount is at least 6 and israted1 is 0. Values other than 1 also count
// as rated: 40 games with a 7 stored give false, while 40 with 0 give true.
TEST_F(StoreLinks, TheRatePromptIsDueFromTheSixthGameUntilRated) {
    const struct {
        int played, rated;
        bool due;
    } cases[] = {{5, 0, false}, {6, 0, true}, {6, 1, false}, {40, 7, false}, {40, 0, true}};
    // The preferences change under a living component, so ShouldShowRate has to read them afresh
    // at each call.
    for (const auto& c : cases) {
        prefs.setInt("gpcount", c.played);
        prefs.setInt("israted1", c.rated);
        EXPECT_EQ(m().ShouldShowRate(), c.due) << c.played << "/" << c.rated;
    }
    EXPECT_FALSE(m().shouldShowLeaderboard());
    // Ads are switched on first, so the false below is not owed to ads being off.
    session().globals.isAdsOn = true;
    EXPECT_FALSE(m().shouldShowRemoveAdsButton());
}

// After the node is destroyed the test counts nodes instead of comparing with first: that pointer
// is dead by then, and a new component could be given the same address.
TEST_F(StoreLinks, OneSharedComponentMadeAgainOnlyWhenItsNodeIsGone) {
    MostUsedMethod* first = &MostUsedMethod::Instance(engine);
    EXPECT_EQ(&MostUsedMethod::Instance(engine), first);
    int nodes = 0;
    for (const auto& r : engine.persistentRoots())
        nodes += r->name == "MostUsedMethod";
    EXPECT_EQ(nodes, 1);
    engine.loadScreen("Levels");
    frames(1);
    EXPECT_EQ(&MostUsedMethod::Instance(engine), first) << "it survives a screen change";
    first->node().destroy();
    frames(1);
    MostUsedMethod::Instance(engine);
    nodes = 0;
    for (const auto& r : engine.persistentRoots())
        nodes += r->name == "MostUsedMethod";
    EXPECT_EQ(nodes, 1) << "made again once its node is gone";
}

// The share of the board that shows through the full-screen dimmers open over it.
float boardShowsThrough(Engine& engine) {
    // Layers multiply, so stacking shows up in the result: one dimmer of alpha 0.5 gives 0.5, two
    // give 0.25, and none leaves 1.
    float through = 1;
    // Only direct children of the Canvas are looked at; a dimmer nested deeper would not be
    // counted.
    for (const auto& n : engine.find("Canvas")->children()) {
        const Image* img = n->getComponent<Image>();
        const ui::ScreenFit* fit = n->getComponent<ui::ScreenFit>();
        if (img && fit && fit->mode == ui::ScreenFit::Mode::Fill && img->sprite == "square" &&
            n->activeInHierarchy())
            through *= 1 - img->color.a;
    }
    return through;
}

// The count starts at 5, so this one win brings it to 6, the first value at which the prompt is
// due.
TEST_F(StoreLinks, WinsAndSkipsCountAsGamesAndTheRatePromptFollowsAWin) {
    prefs.setInt("gpcount", 5);
    startLevel(1);
    // Level 1 is won with a single pour, from bottle 1 into bottle 0; each tap has to settle
    // before the next step.
    tapBottle(1);
    settle();
    tapBottle(0);
    settle();
    frames(90 + kCelebrationFrames);  // the board test, the celebration, the panel
    ASSERT_FALSE(engine.find("Canvas/RatePanel")->activeSelf());
    // Read while the level-complete card is open and the prompt is not, as the depth that the
    // later readings must match.
    const float cardDims = boardShowsThrough(engine);
    EXPECT_LT(cardDims, 0.6f) << "the level-complete card dims the board";
    frames(120);
    EXPECT_EQ(prefs.getInt("gpcount"), 6);
    EXPECT_TRUE(engine.find("Canvas/RatePanel")->activeSelf());
    Node& card = *engine.find("Canvas/LevelComplete/Body");
    EXPECT_FALSE(card.activeSelf()) << "one card at a time: the prompt hides the one beneath";
    EXPECT_FLOAT_EQ(boardShowsThrough(engine), cardDims) << "one dimmer, as deep as the card's";
    Node& yes = *engine.find("Canvas/RatePanel/Box/RateButton");
    events.take();
    tap(yes);
    EXPECT_EQ(prefs.getInt("israted1"), 1);
    // Counts only the opened links, since the tap may queue events of other kinds.
    int opened = 0;
    for (const json& e : events.take())
        opened += e["type"] == "open_url";
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(engine.find("Canvas/RatePanel")->activeSelf());
    EXPECT_TRUE(card.activeSelf()) << "the level-complete card comes back";
    EXPECT_FLOAT_EQ(boardShowsThrough(engine), cardDims);
    EXPECT_EQ(prefs.disk().at("israted1"), 1) << "stored at once";
}

// Opened with no dimmed card beneath, the prompt dims the board itself, as deeply; a card that
// comes in while it is open stays hidden behind it, and the board is still dimmed once.
TEST_F(StoreLinks, TheRatePromptDimsTheBoardOnceWithOrWithoutTheCardBeneath) {
    prefs.setInt("gpcount", 6);
    startLevel(1);
    settle();
    auto* prompt = engine.find("Canvas")->getComponent<RatePrompt>();
    ASSERT_NE(prompt, nullptr);
    Node& complete = *engine.find("Canvas/LevelComplete");
    ASSERT_FALSE(complete.activeSelf());
    // Despite its name this is the share that shows through, not the alpha: an alpha of 0.6 would
    // give 0.4. That is why the last check compares the panel's alpha with 1 - cardDims. It can be
    // read here although the card is still inactive.
    const float cardDims = 1 - complete.getComponent<Image>()->color.a;
    // Opens the prompt directly, without a win, so no card lies beneath it yet.
    prompt->ask();
    frames(1);
    EXPECT_FLOAT_EQ(boardShowsThrough(engine), cardDims);
    // Brings the card in under the open prompt. If both dimmers kept an alpha of 0.6, the reading
    // would fall from 0.4 to 0.16, so the prompt has to give way while the card is there.
    complete.setActive(true);
    frames(1);
    EXPECT_FLOAT_EQ(boardShowsThrough(engine), cardDims);
    EXPECT_FALSE(engine.find("Canvas/LevelComplete/Body")->activeSelf());
    prompt->later();
    EXPECT_TRUE(engine.find("Canvas/LevelComplete/Body")->activeSelf());
    complete.setActive(false);
    EXPECT_FLOAT_EQ(engine.find("Canvas/RatePanel")->getComponent<Image>()->color.a, 1 - cardDims)
        << "the prompt's dimmer is back as built";
}

// The share component with a capture that writes only when told to.
class Share : public GameTest {
  protected:
    // Like a platform's: the file is written later, and only then is the caller told.
    struct SlowCapture : ScreenCapture {
        // Not owned; it has to be set before deliver, which writes through it.
        DataFolder* folder = nullptr;
        // Runs in step with waiting: the same index holds a file name and the callback to run once
        // that file is written.
        std::vector<std::string> asked;
        std::vector<std::function<void(bool)>> waiting;
        void captureAfterFrame(const std::string& file, std::function<void(bool)> done) override {
            asked.push_back(file);
            waiting.push_back(std::move(done));
        }
        // Both lists are emptied before any callback runs, so a capture requested from inside a
        // callback waits for the next deliver and cannot disturb this loop. A name asked for twice
        // is written twice, and each request gets its own answer.
        void deliver(const std::string& bytes) {
            std::string error;
            const auto files = std::exchange(asked, {});
            const auto done = std::exchange(waiting, {});
            for (std::size_t i = 0; i < files.size(); ++i) {
                const bool ok = folder->writeAtomic(files[i], bytes, &error);
                if (done[i]) done[i](ok);
            }
        }
    };
    // Notes what the shared file holds when the share is made.
    struct ReadingShare : ShareSheet {
        DataFolder* folder = nullptr;
        std::vector<std::string> held;
        // Receives a full path, while the folder reads by relative name, so the root and its slash
        // are cut off first. Reading during the call records the content at that moment; a later
        // write cannot change it.
        void share(const std::string& file, const std::string&, const std::string&) override {
            const std::string root = folder->root() + "/";
            held.push_back(folder->read(file.substr(root.size())).value_or("<missing>"));
        }
    };
    struct FixedClock : Clock {
        // Year, month, day, hour, minute, second; captures made at this time are named
        // 05-03-2024_14:07:09_screenshot.png.
        LocalTime t{2024, 3, 5, 14, 7, 9};
        LocalTime now() override { return t; }
    };
    // The services go in before the level starts, so the components of its screen already find
    // them there.
    Share() {
        capture.folder = &folder;
        engine.services().capture = &capture;
        engine.services().clock = &clock;
        engine.services().images = &images;
        startLevel(3);
        frames(1);
    }
    // Valid only while the level's share component is alive, so a test that leaves the screen must
    // not call it afterwards.
    Sharing& sharing() { return *Sharing::sharing; }
    // Empties the whole event queue and drops every other kind, so a second call sees only what
    // came after the first.
    std::vector<json> shares() {
        std::vector<json> out;
        for (json& e : events.take())
            if (e["type"] == "share") out.push_back(e);
        return out;
    }
    // Loaded once, on first use, and then kept for all tests of the process.
    static SpriteSheet& art() {
        static SpriteSheet sheet = [] {
            SpriteSheet k;
            k.load(std::string(TINTARO_SOURCE_DIR) + "/assets/art/sprites.json", TINTARO_ART_DIR,
                   1);
            return k;
        }();
        return sheet;
    }
    SlowCapture capture;
    FixedClock clock;
    SheetImages images{art(), nullptr};
};

// No frame is run and no capture delivered between the call and the check, so the share must be
// made within the call itself.
TEST_F(Share, AGivenImageIsSharedAtOnceAsExactlyThatPicture) {
    events.take();
    sharing().ShareScreenshotWithText("game_icon");
    const auto s = shares();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["file"], folder.pathOf("screenshot.png"));
    EXPECT_EQ(s[0]["subject"], "Tintaro");
    EXPECT_EQ(s[0]["text"],
              " A fun game that will test your brain's capabillity of solving sorting problems.\n"
              "https://play.google.com/store/apps/details?id=com.tintarostudio.tintaro\n");
    Bitmap written;
    std::string error;
    ASSERT_TRUE(loadPng(folder.pathOf("screenshot.png"), &written, &error)) << error;
    const Bitmap& icon = art().find("game_icon")->bitmap;
    EXPECT_EQ(written.width, icon.width);
    EXPECT_EQ(written.height, icon.height);
    EXPECT_TRUE(written.rgba == icon.rgba);
}

// An empty image name asks for a capture of the screen. Thirty frames pass without a delivery to
// show that waiting alone never triggers the share.
TEST_F(Share, ACaptureShareWaitsForTheNewFileNeverTheOldOne) {
    std::string error;
    folder.writeAtomic("screenshot.png", "old picture", &error);
    events.take();
    sharing().ShareScreenshotWithText("");
    EXPECT_FALSE(folder.exists("screenshot.png")) << "the old file goes before the capture";
    frames(30);
    EXPECT_TRUE(shares().empty());
    capture.deliver("new picture");
    frames(3);
    const auto s = shares();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(*folder.read("screenshot.png"), "new picture");
}

TEST_F(Share, AScreenLeftWhileACaptureIsAwaitedSharesNothing) {
    events.take();
    sharing().ShareScreenshotWithText("");
    // Leaves the level with the request still pending. The delivery still writes the file and runs
    // the callback, which then has to cope with its screen being gone.
    gm().backToHome();
    frames(2);
    capture.deliver("late picture");
    frames(10);
    EXPECT_TRUE(shares().empty());
}

// The clock stands still, so both requests get the same name, yet each one still ends in a share
// of its own.
TEST_F(Share, ScreenshotsInOneSecondShareOneTimeStampedName) {
    events.take();
    sharing().Screenshot();
    sharing().Screenshot();
    frames(1);
    ASSERT_EQ(capture.asked.size(), 2u);
    EXPECT_EQ(capture.asked[0], "05-03-2024_14:07:09_screenshot.png");
    EXPECT_EQ(capture.asked[1], capture.asked[0]);
    capture.deliver("picture");
    frames(3);
    const auto s = shares();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]["subject"], "Subject goes here");
    EXPECT_EQ(s[0]["text"], "Hello world!");
}

// The camera's share is made as soon as its capture is written, with that picture: not frames
// later, and not with the older picture a capture of the same second left.
TEST_F(Share, TheCameraSharesItsNewCaptureOnceWrittenAndNotBefore) {
    ReadingShare reading;
    reading.folder = &folder;
    engine.services().share = &reading;
    std::string error;
    // Planted under exactly the name the fixed clock will produce, so a share made too early would
    // be caught holding the old content.
    folder.writeAtomic("05-03-2024_14:07:09_screenshot.png", "old picture", &error);
    sharing().Screenshot();
    frames(5);
    ASSERT_EQ(capture.asked.size(), 1u);
    EXPECT_TRUE(reading.held.empty()) << "nothing is shared before the capture is written";
    capture.deliver("new picture");
    // No frame runs between the delivery and this check, so the share has to come from the
    // capture's callback.
    EXPECT_EQ(reading.held, std::vector<std::string>{"new picture"}) << "shared on the write";
    frames(5);
    EXPECT_EQ(reading.held.size(), 1u);
}

// Each capture stays until newer ones push it out; the one just written is always kept, so
// its share never names a file that is gone, even with a clock set back.
TEST_F(Share, OnlyTheNewestCapturesAreKept) {
    std::string error;
    // None of these may be pruned: the first two lack the time stamp, and the last has the stamp
    // but is not a picture.
    const std::vector<std::string> others = {"a.png", "screenshot.png", "notes.txt",
                                             "31-12-2023_23:59:59_screenshot.txt"};
    for (const std::string& f : others)
        folder.writeAtomic(f, "x", &error);
    // Names start with the day, so their alphabetical order is not their age: 01-01-2025 sorts
    // before 05-03-2024 though it is newer. Pruning has to compare the dates themselves.
    const LocalTime times[] = {
        {2024, 3, 5, 14, 7, 9}, {2024, 3, 5, 14, 7, 10}, {2024, 3, 6, 9, 0, 0},
        {2024, 4, 1, 0, 0, 0},  {2025, 1, 1, 0, 0, 0},   {2025, 1, 1, 0, 0, 1},
        {2025, 1, 2, 0, 0, 0},  {2023, 1, 1, 0, 0, 0},  // the clock went back
    };
    std::vector<std::string> written;
    for (const LocalTime& t : times) {
        clock.t = t;
        sharing().Screenshot();
        frames(1);
        ASSERT_EQ(capture.asked.size(), 1u);
        written.push_back(capture.asked[0]);
        capture.deliver("picture");
        EXPECT_TRUE(folder.exists(written.back())) << "the shared file stays";
    }
    std::vector<std::string> captures;
    for (const std::string& f : folder.list())
        if (f.find(':') != std::string::npos && f.ends_with(".png")) captures.push_back(f);
    std::sort(captures.begin(), captures.end());
    // Five captures remain: number 7, kept because it was just written although its 2023 date is
    // the oldest, and the four newest of the rest, 3 to 6. Numbers 0, 1 and 2 are gone.
    std::vector<std::string> expected = {written[7], written[3], written[4], written[5],
                                         written[6]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(captures, expected);
    for (const std::string& f : others)
        EXPECT_TRUE(folder.exists(f)) << f << " is not a capture";
    EXPECT_EQ(shares().size(), std::size(times));
}

// screenShotName names only the store service's own capture; the share controls' picture keeps
// the share component's name.
TEST_F(Share, TheConfiguredCaptureNameIsTheStoreServicesCaptureNotTheSharedPicture) {
    MostUsedMethod& store = MostUsedMethod::Instance(engine);
    store.screenShotName = "mine.png";
    store.TakeScreenShotandSave();
    // A given image needs no capture, so the store service's request stays the only one in
    // capture.asked.
    sharing().ShareScreenshotWithText("game_icon");
    EXPECT_EQ(capture.asked, std::vector<std::string>{"mine.png"});
    const auto s = shares();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["file"], folder.pathOf("screenshot.png"));
}

// Pictures go whether or not they carry a time stamp, but other file types and anything in a
// subfolder stay.
TEST_F(Share, ClearingRemovesThePicturesOfTheFolderOnly) {
    std::string error;
    for (const char* f : {"a.png", "05-03-2024_14:07:09_screenshot.png", "notes.txt"})
        folder.writeAtomic(f, "x", &error);
    std::filesystem::create_directories(dir / "keep");
    std::ofstream(dir / "keep" / "deep.png") << "x";
    sharing().Clear_SavedScreenShots();
    EXPECT_FALSE(folder.exists("a.png"));
    EXPECT_FALSE(folder.exists("05-03-2024_14:07:09_screenshot.png"));
    EXPECT_TRUE(folder.exists("notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep" / "deep.png"));
    EXPECT_TRUE(folder.exists(Preferences::kFile) || !prefs.dirty());
}

TEST_F(Share, ANameThatWouldLeaveTheFolderFallsBackToTheDefault) {
    // One name climbs out of the folder, one points into a subfolder, one is empty and one is the
    // parent itself. Each must fall back to screenshot.png and log exactly one line; the queues
    // are emptied every round to keep those counts per name.
    for (const char* bad : {"../escape.png", "sub/dir.png", "", ".."}) {
        sharing().ScreenshotName = bad;
        events.take();
        log.take();
        sharing().ShareScreenshotWithText("game_icon");
        const auto s = shares();
        ASSERT_EQ(s.size(), 1u) << bad;
        EXPECT_EQ(s[0]["file"], folder.pathOf("screenshot.png")) << bad;
        EXPECT_EQ(log.take().size(), 1u) << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape.png"));
}

}  // namespace
}  // namespace tintaro::testing
