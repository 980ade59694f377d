// The journey on the game screen: the home control, the stage stored, the board made over frames
// with its hidden balls, the ads, and a stored stage that is no stage.
#include "core/journey_game.h"

#include <algorithm>

#include "../support/game_fixture.h"
#include "core/comforts.h"
#include "core/level_loader.h"
#include "platform/services/language.h"
#include "solver/journey.h"
#include "state/global_values.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

using solver::Bottles;

class JourneyGameTest : public GameTest {
  protected:
    void home() {
        engine.loadScreen("MenuScene");
        frames(2);
    }
    Node* control() { return engine.find("Canvas/JourneyButton"); }
    std::string controlLine() {
        return engine.find("Canvas/JourneyButton/Stage")->getComponent<Text>()->text;
    }
    JourneyGame& journey() { return *engine.find("Main Camera")->getComponent<JourneyGame>(); }
    // From the home control to a board on the screen; the status shows while it is made.
    // Whether the board was made over frames (not taken from the last one made).
    bool openJourney() {
        home();
        EXPECT_TRUE(control() && control()->activeSelf());
        if (!control()) return false;
        tap(*control());
        frames(1);
        EXPECT_EQ(engine.activeScreen(), "Game");
        bool madeOverFrames = false;
        for (int i = 0; i < 5000 && !gm().bottles; ++i) {
            madeOverFrames = madeOverFrames || engine.find("Canvas/JourneyStatus")->activeSelf();
            frames(1);
        }
        EXPECT_TRUE(gm().bottles);
        EXPECT_FALSE(engine.find("Canvas/JourneyStatus")->activeSelf());
        return madeOverFrames;
    }
    // The sprites of a bottle's balls, top first.
    std::vector<std::string> balls(int bottle) {
        std::vector<std::string> out;
        for (const auto& c : bottleNode(bottle).children())
            if (const Image* img = layerImage(c.get())) out.push_back(img->sprite);
        return out;
    }
    // Every open bottle's ball sprites against what the model lets the player see: a hidden ball
    // is the hidden sprite, never its colour.
    void expectNodesShowOnlyWhatIsInView() {
        const puzzle::Play& play = *gm().play();
        const Bottles shown = play.shown();
        for (int b = 0; b < play.bottleCount(); ++b) {
            std::vector<std::string> want;
            for (int c : shown[static_cast<std::size_t>(b)])
                want.push_back(c < 0 ? kHiddenBallSprite : ballSprite(c));
            if (play.board().isCompleted(b)) {
                const auto got = balls(b);
                EXPECT_EQ(std::count(got.begin(), got.end(), kHiddenBallSprite), 0) << b;
            } else {
                EXPECT_EQ(balls(b), want) << "bottle " << b;
            }
        }
    }
    // Plays the stage's own solution by taps, checking the nodes after every move.
    void playSolution(std::size_t moves) {
        solver::JourneyMaker maker;
        maker.begin(journey().stage());
        while (maker.step(std::size_t(1) << 30) == solver::JourneyMaker::Status::Making) {
        }
        const auto& solution = maker.solution();
        for (std::size_t i = 0; i < std::min(moves, solution.size()); ++i) {
            tapBottle(solution[i].from);
            settle();
            tapBottle(solution[i].to);
            ASSERT_TRUE(gm().isAnimationRunning) << solution[i].from << "->" << solution[i].to;
            settle();
            frames(30);
            expectNodesShowOnlyWhatIsInView();
        }
    }
};

TEST_F(JourneyGameTest, TheControlShowsOnceLevel200IsWonAndOpensTheStoredStage) {
    prefs.setInt("value", 200);
    home();
    ASSERT_TRUE(control());
    EXPECT_FALSE(control()->activeSelf()) << "not before the campaign is done";
    prefs.setInt("value", 201);
    home();
    EXPECT_TRUE(control()->activeSelf());
    EXPECT_EQ(controlLine(), "Stage 1");
    // Daily makes room beside it, both clear of the screen's sides.
    const Node& daily = *engine.find("Canvas/DailyButton");
    EXPECT_LT(daily.localPosition.x + daily.size->x / 2,
              control()->localPosition.x - control()->size->x / 2);
    EXPECT_LE(control()->localPosition.x + control()->size->x / 2, 540 - 20);
    // Read right to left, Daily still comes first: on the right.
    ASSERT_TRUE(setLanguage("ar", catalogueFolder(), nullptr));
    home();
    EXPECT_GT(engine.find("Canvas/DailyButton")->localPosition.x, 0);
    EXPECT_LT(control()->localPosition.x, 0);
    setLanguage("en", "", nullptr);

    prefs.setInt(kJourneyStageKey, 41);
    home();
    EXPECT_EQ(controlLine(), "Stage 41");
    EXPECT_TRUE(openJourney()) << "\"Making the next board…\" shown while it is made";
    EXPECT_EQ(gm().levelText->text, "Stage 41");
    EXPECT_FALSE(gm().skipButton->activeSelf());
    Bottles board;
    for (int b = 0; b < gm().play()->bottleCount(); ++b)
        board.push_back(gm().play()->board().balls(b));
    EXPECT_EQ(board, solver::journeyBoard(41));
    EXPECT_EQ(gm().play()->hiddenCount(), 0) << "41 is no mystery stage";
}

// A stage won stores the next one and none of the campaign's keys; the panel leads on to it.
TEST_F(JourneyGameTest, WinningStoresTheNextStageAndNoCampaignKey) {
    prefs.setInt("value", 201);
    prefs.setInt("gpcount", 5);
    prefs.setInt(kJourneyStageKey, 5);  // a breather: the shortest win
    home();
    const auto before = prefs.memory();
    openJourney();
    playSolution(1000);
    frames(95);
    ASSERT_TRUE(session().game.gameCheck);
    frames(200);
    auto after = prefs.memory();
    EXPECT_EQ(after[kJourneyStageKey], 6);
    after.erase(kJourneyStageKey);
    auto expected = before;
    expected.erase(kJourneyStageKey);
    EXPECT_EQ(after, expected) << "nothing but the stage is written";
    // The next board is made while the win shows, so the next stage opens on it at once.
    for (int i = 0; i < 1000 && journey().making(); ++i)
        frames(1);
    ASSERT_TRUE(session().journey.made);
    EXPECT_EQ(session().journey.made->first, 6);
    Node& next = *gm().nextLevelButton;
    EXPECT_EQ(next.getComponentInChildren<Text>()->text, "Next Stage");
    tap(next);
    frames(2);
    EXPECT_EQ(engine.activeScreen(), "Game");
    EXPECT_EQ(gm().levelText->text, "Stage 6");
    ASSERT_TRUE(gm().play());
    EXPECT_EQ(gm().play()->board(), *solver::Board::fromBottles(solver::journeyBoard(6)));
}

// A mystery stage: the nodes never name a hidden colour, a ball shows when it reaches the top,
// and the hint goes by what is in view.
TEST_F(JourneyGameTest, AMysteryStageShowsOnlyWhatIsInView) {
    ASSERT_TRUE(solver::journeyMystery(21));
    prefs.setInt("value", 201);
    prefs.setInt(kJourneyStageKey, 21);
    openJourney();
    const int hidden = gm().play()->hiddenCount();
    EXPECT_GT(hidden, 10);
    int hiddenNodes = 0;
    for (int b = 0; b < gm().play()->bottleCount(); ++b) {
        const auto s = balls(b);
        hiddenNodes += static_cast<int>(std::count(s.begin(), s.end(), kHiddenBallSprite));
    }
    EXPECT_EQ(hiddenNodes, hidden);
    expectNodesShowOnlyWhatIsInView();
    // The hint's move, at once, is one that uncovers a ball.
    auto* comforts = engine.find("Main Camera")->getComponent<Comforts>();
    comforts->hintMove();
    frames(2);
    const auto uncovering = gm().play()->uncoveringMove();
    ASSERT_TRUE(uncovering);
    EXPECT_EQ(comforts->shownHint(), uncovering);
    playSolution(12);
    EXPECT_LT(gm().play()->hiddenCount(), hidden);
    // Undo puts balls back and hides nothing.
    const int now = gm().play()->hiddenCount();
    for (int i = 0; i < 5; ++i) {
        gm().takeBackMove();
        settle();
        frames(30);
        expectNodesShowOnlyWhatIsInView();
    }
    EXPECT_EQ(gm().play()->hiddenCount(), now);
}

TEST_F(JourneyGameTest, AStoredStageThatIsNoStagePlaysStageOneAndLosesNothing) {
    for (const int bad : {0, -3, solver::kJourneyLastStage + 1}) {
        SCOPED_TRACE(bad);
        prefs.setInt("value", 201);
        prefs.setInt(kJourneyStageKey, bad);
        home();
        EXPECT_EQ(controlLine(), "Stage 1");
        log.take();
        openJourney();
        EXPECT_EQ(journey().stage(), 1);
        const auto lines = log.take();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.starts_with("journey: the stored journeyStage ");
                                }),
                  1)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(prefs.getInt(kJourneyStageKey), bad) << "kept until a stage is won";
        EXPECT_EQ(prefs.getInt("value"), 201);
    }
}

// A journey stage is a level start for the full-screen ad, as a level past 7 is, and marks no
// campaign key for it; a restart is none.
TEST_F(JourneyGameTest, AStageStartIsALevelStartForTheAdsWithoutCampaignKeys) {
    prefs.setInt("value", 201);
    home();
    answerAds(3);
    GlobalValues::setCompletelevels(prefs, 0);
    events.take();
    openJourney();
    EXPECT_TRUE(network.showing());
    EXPECT_EQ(prefs.getInt("Completelevels"), 0);
    EXPECT_FALSE(prefs.hasKey(kJourneyStageKey));
    std::string error;
    ASSERT_TRUE(network.userClose(error)) << error;
    frames(3);
    // A restart is no stage start: no ad, and the same board at once.
    const solver::Board board = gm().play()->board();
    events.take();
    tapBottle(0);
    settle();
    engine.find("Main Camera")->getComponent<Comforts>()->restartYes();
    frames(3);
    ASSERT_TRUE(gm().play());
    EXPECT_EQ(gm().play()->board(), board);
    for (const auto& e : events.take())
        EXPECT_FALSE(e["type"] == "ad" && e["op"] == "show" && e["kind"] != "banner") << e;
}

}  // namespace
}  // namespace tintaro::testing
