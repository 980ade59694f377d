// The extra bottle of the game screen: one empty bottle for a rewarded video, by the skip
// offer's road to the video, laid out and played like any other.
#include "../support/game_fixture.h"
#include "ads/ad_network_script.h"
#include "ads/ads_script.h"
#include "core/comforts.h"
#include "core/mouse_listner.h"
#include "platform/scene/components.h"
#include "solver/solver.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

// A level with the ads object made by the home screen, on a network whose loads wait to be
// completed, and the comfort bar's controls.
class ExtraBottle : public GameTest {
  protected:
    void SetUp() override {
        prefs.setInt("value", 200);
        engine.loadScreen("MenuScene");
        frames(1);
        clearLoads();
    }
    // Whatever loads are pending stay unanswered: nothing is loaded until a case loads it.
    void clearLoads() {
        for (AdKind k : network.pending())
            complete(k, false);
    }
    void complete(AdKind kind, bool loaded) {
        std::string error;
        ASSERT_TRUE(network.complete(kind, loaded, "", error)) << error;
        frames(2);
    }
    void load(AdKind kind) {
        if (kind == AdKind::Rewarded)
            Ads_Script::current->ads->RequestRewardBasedVideo();
        else
            Ads_Script::current->ads->RequestInterstitial();
        complete(kind, true);
    }
    void user(bool watch) {
        std::string error;
        ASSERT_TRUE(watch ? network.userWatch(error) : network.userClose(error)) << error;
        frames(6);
    }
    Comforts& comforts() { return *engine.find("Main Camera")->getComponent<Comforts>(); }
    Node& control(const std::string& name) { return *engine.find("Comforts/ComfortBar/" + name); }
    void press(const std::string& name) { tap(control(name)); }
    bool offered() { return control("BottleButton").activeInHierarchy(); }
    std::size_t count() { return gm().bottles->childCount(); }
    void move(int from, int to) {
        tapBottle(from);
        settle();
        tapBottle(to);
        settle();
    }
    // The bottle for a watched video, as the player gets it.
    void watchForBottle() {
        load(AdKind::Rewarded);
        press("BottleButton");
        frames(3);
        user(true);
        frames(2);
        waitForSlide();
    }
    std::vector<json> toasts() {
        std::vector<json> out;
        for (json& e : events.take())
            if (e["type"] == "toast") out.push_back(e);
        return out;
    }
    void askHint() {
        press("HintButton");
        for (int i = 0; i < 600 && comforts().hintSearching(); ++i)
            frames(1);
    }
    // The balls of a bottle, top first; a completed bottle also holds the completion burst.
    std::vector<std::string> balls(int bottle) {
        std::vector<std::string> out;
        Node& b = bottleNode(bottle);
        for (std::size_t i = 1; i < b.childCount(); ++i)
            if (auto* img = b.child(i)->getComponent<Image>(); img && !b.child(i)->destroyPending())
                out.push_back(img->sprite);
        return out;
    }
    solver::Board board() { return *boardOfLevel(*gm().bottles.get()); }
    // With no ad to show, the control says what the skip offer says, word for word, and
    // nothing changes.
    void expectTheSkipOffersNotice() {
        startLevel(3);
        frames(3);
        toasts();
        gm().watchVideoAd();
        const auto skip = toasts();
        ASSERT_EQ(skip.size(), 1u);
        EXPECT_EQ(skip[0]["text"], "Ad Not Available. Check your internet connection");
        press("BottleButton");
        EXPECT_EQ(toasts(), skip);
        EXPECT_EQ(session().ads.VideoDone.count(), 0u);
        EXPECT_EQ(count(), 4u);
        EXPECT_TRUE(offered());
    }
};

// Level 3 is [[2,6,2,6], [], [], [6,6,2,2]].
TEST_F(ExtraBottle, TheVideoGrantsOneBottleOnceWhateverStoodInForIt) {
    const struct {
        const char* name;
        bool video, inter, watch;
        bool granted;
    } cases[] = {
        {"video watched", true, false, true, true},
        {"video closed early", true, false, false, false},
        {"interstitial in its place", false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.video) load(AdKind::Rewarded);
        if (c.inter) load(AdKind::Interstitial);
        startLevel(3);
        frames(3);
        ASSERT_TRUE(offered());
        press("BottleButton");
        press("BottleButton");  // a second tap while waiting changes nothing
        gm().watchVideoAd();    // nor does the skip offer: one video at a time
        EXPECT_EQ(session().ads.VideoDone.count(), 1u);
        frames(3);
        user(c.watch);
        frames(2);
        EXPECT_EQ(count(), c.granted ? 5u : 4u);
        EXPECT_EQ(gm().extraBottle, c.granted);
        EXPECT_EQ(session().game.textval, "3") << "the level is not skipped";
        EXPECT_EQ(session().ads.VideoDone.count(), 0u);
        EXPECT_FALSE(session().ads.rewardInterstitalAd);
        EXPECT_EQ(offered(), !c.granted) << "closed early, the offer stands";
        clearLoads();
    }
}

TEST_F(ExtraBottle, OncePerBoard) {
    startLevel(3);
    watchForBottle();
    ASSERT_EQ(count(), 5u);
    EXPECT_FALSE(offered());
    // Neither the control's operation nor a second reward adds another.
    load(AdKind::Rewarded);
    events.take();
    comforts().extraBottle();
    EXPECT_EQ(session().ads.VideoDone.count(), 0u);
    for (const json& e : events.take())
        EXPECT_NE(e["type"], "ad") << e.dump();
    gm().addExtraBottle();
    frames(1);
    EXPECT_EQ(count(), 5u);
}

TEST_F(ExtraBottle, NoAdShowsTheSkipOffersNotice) {
    expectTheSkipOffersNotice();
}

class ExtraBottleAdsOff : public ExtraBottle {
  protected:
    void SetUp() override {
        prefs.setInt("removeAds", 1);
        ExtraBottle::SetUp();
    }
};

TEST_F(ExtraBottleAdsOff, NoAdsObjectShowsTheSkipOffersNotice) {
    ASSERT_FALSE(Ads_Script::current);
    expectTheSkipOffersNotice();
}

// The board with its added bottle stands as a board of one bottle more does: level by level
// against the first level that has that many bottles.
TEST_F(ExtraBottle, TheBoardIsLaidOutForOneBottleMore) {
    struct Look {
        Vec3 at, base;
        Vec2 size, cell, spacing, ball;
        float inset;
    };
    const auto lookOf = [&] {
        std::vector<Look> out;
        for (std::size_t i = 0; i < count(); ++i) {
            Node& b = bottleNode(static_cast<int>(i));
            const GridLayout& g = *b.getComponent<GridLayout>();
            Look l{b.localPosition, b.child(0)->localPosition, *b.size, g.cell, g.spacing, {},
                   g.paddingBottom};
            if (b.childCount() > 1) l.ball = b.child(1)->size.value_or(Vec2{});
            out.push_back(l);
        }
        return out;
    };
    const struct {
        int level, bigger;  // k bottles, and a level with k + 1
    } cases[] = {{5, 9}, {9, 21}, {58, 71}, {96, 108}, {108, 120}, {132, 146}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        startLevel(c.bigger);
        frames(2);
        const auto expected = lookOf();
        startLevel(c.level);
        frames(3);
        ASSERT_EQ(count() + 1, expected.size());
        watchForBottle();
        ASSERT_EQ(count(), expected.size());
        EXPECT_EQ(bottleNode(static_cast<int>(count()) - 1).name,
                  "Bottle" + std::to_string(count() - 1));
        const auto got = lookOf();
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("bottle " + std::to_string(i));
            EXPECT_EQ(got[i].at, expected[i].at);
            EXPECT_EQ(got[i].base, expected[i].base);
            EXPECT_EQ(got[i].size, expected[i].size);
            EXPECT_EQ(got[i].cell, expected[i].cell);
            EXPECT_EQ(got[i].spacing, expected[i].spacing);
            EXPECT_EQ(got[i].inset, expected[i].inset);
            // Balls take the new cells; the empty bottle has none to compare.
            if (got[i].ball != Vec2{}) {
                EXPECT_EQ(got[i].ball, expected[i].cell);
            }
        }
        clearLoads();
    }
}

TEST_F(ExtraBottle, TheControlIsOfferedOnlyWhereABottleFits) {
    const struct {
        int level;
        bool offered;
    } cases[] = {{1, false}, {2, true}, {132, true}, {146, false}, {200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        startLevel(c.level);
        frames(2);
        EXPECT_EQ(offered(), c.offered);
        if (!c.offered) {
            // Nor do the operation and the reward, called from outside.
            load(AdKind::Rewarded);
            comforts().extraBottle();
            EXPECT_EQ(session().ads.VideoDone.count(), 0u);
            const std::size_t k = count();
            gm().addExtraBottle();
            frames(1);
            EXPECT_EQ(count(), k);
            clearLoads();
        }
    }
}

// Level 2 is [[], [7,7,0,0], [7,0,7,0], []]; the added bottle is Bottle4.
TEST_F(ExtraBottle, TheAddedBottleTakesPoursCompletesAndCountsForTheWin) {
    startLevel(2);
    watchForBottle();
    ASSERT_EQ(count(), 5u);
    for (auto [from, to] : {std::pair{1, 4}, {1, 4}, {2, 4}, {2, 0}, {2, 4}})
        move(from, to);
    EXPECT_EQ(balls(4), (std::vector<std::string>{"7", "7", "7", "7"}));
    EXPECT_EQ(bottleNode(4).tag, "complete");
    EXPECT_FALSE(bottleNode(4).getComponent<MouseListner>()->enabled);
    move(0, 1);
    move(2, 1);
    frames(120);
    EXPECT_TRUE(session().game.gameCheck);
    EXPECT_FALSE(offered()) << "a won board takes no bottle";
}

TEST_F(ExtraBottle, UndoKeepsTheBottleAndRestartDropsIt) {
    startLevel(2);
    move(1, 0);
    watchForBottle();
    move(1, 4);
    move(2, 4);
    ASSERT_EQ(balls(4), (std::vector<std::string>{"7", "7"}));
    for (int i = 0; i < 4; ++i)
        press("UndoButton");
    frames(2);
    EXPECT_EQ(comforts().moves(), 0);
    EXPECT_EQ(count(), 5u) << "undone past the video, the bottle stays";
    EXPECT_EQ(balls(4), std::vector<std::string>{});
    EXPECT_EQ(balls(1), (std::vector<std::string>{"7", "7", "0", "0"}));
    move(1, 4);
    EXPECT_EQ(balls(4), std::vector<std::string>{"7"}) << "and still takes pours";

    press("RestartButton");
    frames(30);
    tap(*engine.find("Canvas/RestartPanel/Box/YesButton"));
    frames(2);
    EXPECT_EQ(count(), 4u);
    EXPECT_FALSE(gm().extraBottle);
    EXPECT_TRUE(offered()) << "the fresh board may have one for another video";

    // With no move to lose the restart is at once, and drops it too.
    watchForBottle();
    ASSERT_EQ(count(), 5u);
    press("RestartButton");
    frames(2);
    EXPECT_EQ(count(), 4u);
}

// Level 33 after 0 → 5 and 0 → 6 cannot be won; one more empty bottle makes it winnable again.
TEST_F(ExtraBottle, TheHintAndTheDeadBoardNoticeCountTheBottle) {
    startLevel(33);
    move(0, 5);
    move(0, 6);
    ASSERT_EQ(solver::solve(board()).verdict, solver::Verdict::Unsolvable);
    events.take();
    askHint();
    ASSERT_EQ(toasts().size(), 1u) << "the dead-board notice";

    watchForBottle();
    ASSERT_EQ(count(), 8u);
    ASSERT_EQ(solver::solve(board()).verdict, solver::Verdict::Solvable);
    int played = 0, intoNew = 0;
    while (!session().game.gameCheck && played < 80) {
        askHint();
        ASSERT_TRUE(comforts().shownHint()) << "move " << played;
        const auto hint = *comforts().shownHint();
        intoNew += hint.from == 7 || hint.to == 7;
        move(hint.from, hint.to);
        ++played;
        frames(100);
    }
    EXPECT_TRUE(session().game.gameCheck);
    EXPECT_GT(intoNew, 0);
    for (const json& t : toasts())
        EXPECT_NE(t["text"], "No way to win from here. Undo or restart.");
}

// The reward can arrive while a bottle is lifted or a pour is under way: the new layout waits
// for the board to be still and puts a lifted bottle down.
TEST_F(ExtraBottle, ABottleThatArrivesMidMoveWaitsForTheBoard) {
    startLevel(3);
    frames(2);
    tapBottle(0);
    settle();
    ASSERT_TRUE(gm().ball);
    gm().addExtraBottle();
    frames(1);
    EXPECT_EQ(count(), 5u);
    EXPECT_FALSE(gm().ball) << "put down";
    waitForSlide();
    const Vec3 rest = bottleNode(0).localPosition;
    frames(30);
    EXPECT_EQ(bottleNode(0).localPosition, rest);

    startLevel(3);
    frames(2);
    std::vector<Vec3> expected;
    {
        startLevel(9);  // five bottles
        frames(2);
        for (int i = 0; i < 5; ++i)
            expected.push_back(bottleNode(i).localPosition);
        startLevel(3);
        frames(2);
    }
    tapBottle(0);
    settle();
    tapBottle(1);  // the pour starts
    ASSERT_TRUE(gm().isAnimationRunning);
    gm().addExtraBottle();
    frames(1);
    EXPECT_EQ(count(), 4u) << "not while the pour runs";
    settle();
    frames(2);
    ASSERT_EQ(count(), 5u);
    waitForSlide();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bottleNode(i).localPosition, expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(balls(1), std::vector<std::string>{"2"});
    move(0, 4);
    EXPECT_EQ(balls(4), std::vector<std::string>{"6"});
}

// The board makes room in a short slide, not in one frame: the bottles move on from where they
// stood, the new one rises into its place, and the model has the bottle at once. Taps made during
// the slide wait for it and are then played in turn, a whole move.
TEST_F(ExtraBottle, TheBoardSlidesToMakeRoomAndTapsMadeMeanwhileWait) {
    startLevel(3);
    frames(2);
    const Vec3 before = bottleNode(0).localPosition;
    gm().addExtraBottle();
    frames(1);
    ASSERT_EQ(count(), 5u);
    EXPECT_EQ(gm().play()->bottleCount(), 5);
    ASSERT_TRUE(gm().view().sliding());
    const int half = static_cast<int>(BoardView::kSlideSeconds * 60 / 2);
    frames(half - 1);
    const Vec3 mid0 = bottleNode(0).localPosition, mid4 = bottleNode(4).localPosition;
    // Both taps of a move, on the bottles as they are drawn mid-slide.
    tapBottle(0);
    tapBottle(4);
    EXPECT_FALSE(gm().play()->lifted()) << "a tap played on a moving bottle";
    EXPECT_FALSE(gm().isAnimationRunning);
    waitForSlide();
    frames(1);
    const Vec3 after0 = bottleNode(0).localPosition, after4 = bottleNode(4).localPosition;
    EXPECT_LT(after0.x, mid0.x);
    EXPECT_LT(mid0.x, before.x) << "bottle 0 jumped or stood still";
    EXPECT_LT(mid4.y, after4.y - 1) << "the new bottle did not rise";
    EXPECT_GT(mid4.y, after4.y - BoardView::kRiseFrom);
    settle();
    frames(2);
    settle();
    frames(30);
    EXPECT_EQ(balls(4), std::vector<std::string>{"2"}) << "the held move was not played";
    EXPECT_EQ(gm().play()->moves(), 1);
}

// Level 3 is won by these eight pours; the last completes bottle 3.
const std::pair<int, int> kLevelThreeWin[] = {{0, 1}, {0, 2}, {0, 1}, {0, 2},
                                              {3, 2}, {3, 2}, {1, 3}, {1, 3}};

// The win is seen well after the pour that makes it starts; from that start no bottle comes,
// neither by the control nor by a reward arriving then.
TEST_F(ExtraBottle, NoBottleForABoardWhoseWinningPourHasStarted) {
    startLevel(3);
    frames(3);
    for (std::size_t i = 0; i + 1 < std::size(kLevelThreeWin); ++i)
        move(kLevelThreeWin[i].first, kLevelThreeWin[i].second);
    ASSERT_TRUE(offered());
    load(AdKind::Rewarded);
    tapBottle(1);
    settle();
    tapBottle(3);
    ASSERT_TRUE(gm().isAnimationRunning) << "the winning pour runs";
    ASSERT_FALSE(session().game.gameCheck);
    EXPECT_FALSE(offered());
    press("BottleButton");
    comforts().extraBottle();
    EXPECT_EQ(session().ads.VideoDone.count(), 0u) << "no video is shown for it";
    gm().addExtraBottle();  // what a watched video grants
    settle();
    frames(2);
    EXPECT_EQ(count(), 4u);
    frames(150);
    EXPECT_TRUE(session().game.gameCheck);
    EXPECT_EQ(count(), 4u);
    EXPECT_FALSE(gm().extraBottle);
    EXPECT_FALSE(offered());
}

// Taken back before the win is seen, the board is open again and so is the offer.
TEST_F(ExtraBottle, UndoingTheWinningPourOffersTheBottleAgain) {
    startLevel(3);
    frames(3);
    for (auto [from, to] : kLevelThreeWin)
        move(from, to);
    ASSERT_FALSE(session().game.gameCheck) << "the win is seen later";
    EXPECT_FALSE(offered());
    press("UndoButton");
    frames(150);
    EXPECT_FALSE(session().game.gameCheck);
    EXPECT_TRUE(offered());
    EXPECT_EQ(comforts().moves(), 7);
}

TEST_F(ExtraBottle, TheControlIsFingerSizedAndTheFullerBoardClearsIt) {
    constexpr float kUnitsPerDp = 1080.f / 411.4f;
    for (int level : {2, 132}) {
        SCOPED_TRACE("level " + std::to_string(level));
        startLevel(level);
        frames(2);
        const float ppl = engine.view().pixelsPerLayoutUnit();
        const Rect r = *engine.screenRect(control("BottleButton"));
        EXPECT_GE(r.w / ppl / kUnitsPerDp, 48.f);
        EXPECT_GE(r.h / ppl / kUnitsPerDp, 48.f);
        watchForBottle();
        for (const auto& b : gm().bottles->children()) {
            const Rect br = *engine.screenRect(*b);
            EXPECT_GE((r.y - (br.y + br.h)) / ppl / kUnitsPerDp, 8.f) << b->path();
        }
        clearLoads();
    }
}

}  // namespace
}  // namespace tintaro::testing
