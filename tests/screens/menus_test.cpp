/*
 * Runs the level grid, the game's quit panel and the home screen in the test engine, frame by
 * frame, and checks what the player would see and hear. A typical test writes stored values first,
 * loads a screen, lets some frames pass and then reads nodes, sounds or the session. Loading comes
 * after storing because screens take up the stored values from there. Waits are counted in frames
 * of a sixtieth of a second, so an expected time turns directly into a number of frames.
 */
#include <set>

#include "../support/game_fixture.h"
#include "core/comforts.h"
#include "platform/scene/scroll_list.h"
#include "screens/home.h"
#include "screens/levels.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

class LevelGrid : public GameTest {
  protected:
    // The value is the highest level open; 201 lies past the last level and opens them all. Node
    // and component references from before the call belong to the old screen and must be fetched
    // again.
    void openGrid(int value) {
        prefs.setInt("value", value);
        engine.loadScreen("Levels");
        frames(1);
    }
    RecyclingScrollList& list() {
        return *engine.find("Canvas/Scroller")->getComponent<RecyclingScrollList>();
    }
    Controller& controller() { return *engine.find("Canvas")->getComponent<Controller>(); }
    // Covers only the rows the list holds at the moment, so a level scrolled out of view is not
    // found here.
    std::vector<RowCellView*> buttons() {
        std::vector<RowCellView*> out;
        for (Node* row : list().activeCellViews())
            for (const auto& b : row->getComponent<CellView>()->rowCellViews)
                out.push_back(b.get());
        return out;
    }
    RowCellView* button(int level) {
        // The entry is checked first: a button without one, such as the last in the final row,
        // must not match on its number alone.
        for (RowCellView* b : buttons())
            if (b->_data && b->textCheck == level) return b;
        return nullptr;
    }
    bool playableLook(RowCellView& b) { return b.text->node().parent()->child(1)->activeSelf(); }
    // Brings a level's row into view at once.
    RowCellView& show(int level) {
        // Three levels share a row and rows count from 0: levels 1 to 3 are in row 0, level 4 in
        // row 1 and level 200 in row 199 / 3 = 66.
        list().JumpToDataIndex((level - 1) / 3);
        frames(1);
        RowCellView* b = button(level);
        EXPECT_NE(b, nullptr) << level;
        return *b;
    }
    int clicks() {
        int n = 0;
        for (const std::string& s : soundSources())
            n += s == "clickSource";
        return n;
    }
};

TEST_F(LevelGrid, LockStatesFollowTheHighestUnlockedLevel) {
    const struct {
        int value;
        std::vector<int> playable, locked;
    } cases[] = {
        {1, {1}, {2, 3, 100, 200}},
        {5, {1, 4, 5}, {6, 7, 200}},
        {201, {1, 5, 100, 199, 200}, {}},
    };
    for (const auto& c : cases) {
        openGrid(c.value);
        for (int level : c.playable)
            EXPECT_TRUE(playableLook(show(level))) << c.value << ":" << level;
        for (int level : c.locked)
            EXPECT_FALSE(playableLook(show(level))) << c.value << ":" << level;
    }
}

// The next level to play (the highest one open) alone wears the ring, also on rows the list
// recycles; numbers read white on the blue playable tiles and dark on the pale locked ones.
TEST_F(LevelGrid, OnlyTheNextLevelToPlayIsRingedAndLockedNumbersTakeDarkInk) {
    const struct {
        int value;
        std::vector<int> plain;
    } cases[] = {
        {1, {2, 3, 100}},
        {5, {1, 4, 6, 200}},
        {200, {1, 199, 150}},
        {201, {1, 100, 200}},  // every level open: none is next
    };
    // The tile is the parent of the number's text, and its child 3 is the ring. The tests reach
    // tile parts by child index, so the order of the children matters.
    const auto ringed = [](RowCellView& b) {
        Node* ring = b.text->node().parent()->child(3);
        return ring && ring->activeSelf();
    };
    for (const auto& c : cases) {
        openGrid(c.value);
        // With 201 there is no tile for the next level, so only the absence of a ring is checked.
        if (c.value <= 200) {
            EXPECT_TRUE(ringed(show(c.value))) << c.value;
        }
        for (int level : c.plain) {
            RowCellView& b = show(level);
            EXPECT_FALSE(ringed(b)) << c.value << ":" << level;
            const bool playable = level <= c.value;
            EXPECT_EQ(b.text->shadow, playable) << c.value << ":" << level;
            EXPECT_EQ(b.text->color.r == 1 && b.text->color.g == 1, playable)
                << c.value << ":" << level;
        }
        if (c.value <= 200) {
            // Going to other levels and back reuses row views, so this fails if a reused tile
            // keeps the look of the level it showed before.
            EXPECT_TRUE(ringed(show(c.value))) << "after recycling " << c.value;
        }
    }
}

// A level won wears its star and its fewest moves; an open level never won and a locked one,
// whatever is stored for it, wear none, also on rows the list recycles from other levels.
TEST_F(LevelGrid, WonLevelsShowTheirBestMoveCount) {
    prefs.setInt(bestMovesKey(2), 7);
    prefs.setInt(bestMovesKey(4), 123);
    // A stored 0 counts as never won and must show no mark.
    prefs.setInt(bestMovesKey(5), 0);
    prefs.setInt(bestMovesKey(9), 5);  // stored, yet beyond the highest level open
    openGrid(6);
    // Gives the text of the mark, or an empty string when the tile wears none. A mark that shows
    // must also have its first child active.
    const auto mark = [](RowCellView& b) -> std::string {
        Node* face = b.text->node().parent();
        EXPECT_EQ(face->childCount(), 5u) << "the mark is the tile's last child";
        Node* won = face->child(4);
        if (!won || !won->activeSelf()) return "";
        EXPECT_TRUE(won->child(0)->activeSelf());
        return won->child(1)->getComponent<Text>()->text;
    };
    const struct {
        int level;
        const char* shown;
    } cases[] = {{1, ""}, {2, "Best 7"}, {4, "Best 123"}, {5, ""}, {6, ""}, {9, ""}, {2, "Best 7"}};
    for (const auto& c : cases)
        EXPECT_EQ(mark(show(c.level)), c.shown) << c.level;
    // Far from the levels with stored results, so a mark seen here could only be left over from a
    // reused row.
    show(150);
    for (RowCellView* b : buttons())
        EXPECT_EQ(mark(*b), "") << "recycled onto " << b->textCheck;
    EXPECT_EQ(mark(show(4)), "Best 123") << "and back";
}

// 67 rows of three make 201 places for 200 levels. Row 66 holds 199, 200 and one spare place,
// whose button still exists but has no entry and hides its container.
TEST_F(LevelGrid, HasSixtySevenRowsAndTheLastOneHidesItsThirdButton) {
    openGrid(201);
    EXPECT_EQ(controller()._data.size(), 201u);
    EXPECT_EQ(controller().GetNumberOfCells(list()), 67);
    show(200);
    Node* last = list().activeCellViews().back();
    ASSERT_EQ(list().dataIndexOf(*last), 66);
    auto& cells = last->getComponent<CellView>()->rowCellViews;
    EXPECT_EQ(cells[1]->textCheck, 200);
    EXPECT_TRUE(cells[1]->container->activeSelf());
    EXPECT_FALSE(cells[2]->container->activeSelf());
    EXPECT_EQ(cells[2]->_data, nullptr);
}

TEST_F(LevelGrid, ChoosingALevelMovesTheNextVisitToItsRow) {
    soundOn();
    // The expected row is level / 3, which is the row of the following level: after 3 it is row 1,
    // where 4 stands, although 3 itself is in row 0. After 200 it is row 66.
    for (const auto& [level, row] : {std::pair{3, 1}, {7, 2}, {200, 66}}) {
        openGrid(201);
        tap(show(level).selectionPanel->node());
        EXPECT_EQ(engine.activeScreen(), "Game");
        EXPECT_EQ(session().game.textval, std::to_string(level));
        EXPECT_EQ(session().globals.currentLevel, level);

        engine.loadScreen("Levels");
        // 25 frames are about 0.42 s.
        frames(25);  // past the 0.3 s jump
        const auto views = list().activeCellViews();
        // A row near the end cannot be scrolled up to the top of the view, so for level 200 the
        // last visible row is checked instead of the first.
        if (row < 60)
            EXPECT_EQ(list().dataIndexOf(*views.front()), row) << level;
        else
            EXPECT_EQ(list().dataIndexOf(*views.back()), 66) << level;
        // The following level must be in view; after 200 there is none, so its neighbour 199
        // stands in.
        RowCellView* target = button(level == 200 ? 199 : level + 1);
        ASSERT_NE(target, nullptr) << level;
    }
}

TEST_F(LevelGrid, APlayableTapClicksOnceAndALockedTapDoesNothing) {
    soundOn();
    openGrid(2);
    soundSources();
    // The locked level comes first because the playable tap leaves the grid.
    tap(show(3).selectionPanel->node());
    EXPECT_EQ(clicks(), 0);
    EXPECT_EQ(engine.activeScreen(), "Levels");
    EXPECT_EQ(session().game.textval, "3");  // overwritten even for a locked level
    tap(show(2).selectionPanel->node());
    EXPECT_EQ(clicks(), 1);
    EXPECT_EQ(engine.activeScreen(), "Game");
}

TEST_F(LevelGrid, RecyclingKeepsViewsBoundedAndSubscriptionsWithTheirButtons) {
    openGrid(201);
    const std::size_t inView = list().activeCellViews().size();
    for (int step = 0; 37.f * float(step) <= list().scrollSize() + 1; ++step) {
        list().setScrollPosition(37.f * float(step));
        frames(1);
        std::set<int> rows;
        for (Node* r : list().activeCellViews())
            rows.insert(list().dataIndexOf(*r));
        // Fewer distinct rows than views would mean that two views show the same row.
        EXPECT_EQ(rows.size(), list().activeCellViews().size());
        // Every handler of every entry belongs to a button now showing that entry.
        std::set<const RowCellView*> shown;
        for (RowCellView* b : buttons())
            shown.insert(b);
        for (const auto& entry : controller()._data)
            for (const auto& h : entry->selectedChanged) {
                // Entries hold handlers that refer to buttons. When a row is reused its buttons
                // must leave the old entry and join the new one, or a change to a level would
                // reach a button now showing another.
                ASSERT_TRUE(h.get());
                EXPECT_TRUE(shown.count(h.get()));
                EXPECT_EQ(h->_data, entry);
            }
    }
    // Scrolling through all 67 rows may create at most two views more than the first screenful
    // needed.
    EXPECT_LE(list().createdCellViews(), static_cast<int>(inView) + 2);
}

TEST_F(LevelGrid, BackKeyClicksAndGoesHomeEveryFrameUntilTheScreenChanges) {
    soundOn();
    openGrid(1);
    soundSources();
    engine.input().setKeyHeld(Key::Back, true);
    frames(1);
    EXPECT_EQ(clicks(), 1);
    EXPECT_EQ(engine.activeScreen(), "MenuScene");
}

class GameControls : public GameTest {
  protected:
    Node& quitPanel() { return *engine.find("Canvas/QuitPanel"); }
};

TEST_F(GameControls, HoldingBackKeepsTheQuitPanelOpenAndGrowing) {
    soundOn();
    startLevel(3);
    soundSources();
    engine.input().setKeyHeld(Key::Back, true);
    frames(20);
    // One sound for each of the 20 held frames: the key acts again every frame, and the panel must
    // stay open instead of toggling.
    EXPECT_EQ(soundSources().size(), 20u);
    EXPECT_TRUE(quitPanel().activeSelf());
    engine.input().setKeyHeld(Key::Back, false);
    frames(60);
    EXPECT_TRUE(quitPanel().activeSelf());
    EXPECT_NEAR(quitPanel().child(0)->localScale.x, 1, 1e-4);
}

TEST_F(GameControls, QuitNoHidesThePanelAfterATenthEvenIfBackComesBetween) {
    startLevel(3);
    gm().backButton();
    frames(60);
    gm().quitNo();
    // Three frames here and three after the second press make six, a tenth of a second. The press
    // in between must neither cancel nor postpone the hiding that quitNo() started.
    frames(3);
    gm().backButton();
    frames(3);
    EXPECT_FALSE(quitPanel().activeSelf());
    engine.loadScreen("Game");
    frames(1);
    // A fresh screen starts with the panel closed.
    EXPECT_FALSE(engine.find("Canvas/QuitPanel")->activeSelf());
}

TEST_F(GameControls, QuitYesLeadsToTheGridAndHomeLeadsHome) {
    for (const auto& [op, screen] : {std::pair{"quitYes", "Levels"}, {"backToHome", "MenuScene"}}) {
        // The level is started again for each operation, because the one before has left the game
        // screen.
        startLevel(3);
        gm().call(op);
        frames(1);
        EXPECT_EQ(engine.activeScreen(), screen);
    }
}

class HomeScreen : public GameTest {
  protected:
    Home& home() { return *engine.find("Canvas")->getComponent<Home>(); }
};

// Only the lower end is corrected: -5 and 0 become 1, while 5000 stays although it is far beyond
// the last level.
TEST_F(HomeScreen, StoredValueBelowOneIsRaisedAndOthersAreKept) {
    for (const auto& [stored, kept] : {std::pair{-5, 1}, {0, 1}, {57, 57}, {5000, 5000}}) {
        prefs.setInt("value", stored);
        engine.loadScreen("MenuScene");
        frames(1);
        EXPECT_EQ(prefs.getInt("value"), kept);
    }
}

TEST_F(HomeScreen, IconWaveStartsEachIconSevenHundredthsAfterThePrevious) {
    engine.loadScreen("MenuScene");
    frames(1);
    home().iconListAnimatioin();
    Node& bar = *home().bottomicons;
    // The icons start at 0, 0.07 and 0.14 s. At 0.083 s the second has moved for just 0.013 s and
    // the third must still be exactly at its resting size.
    frames(5);  // 0.083 s: the first has grown, the second just begun, the third waits
    EXPECT_GT(bar.child(0)->localScale.x, 1.02f);
    EXPECT_LT(bar.child(1)->localScale.x, 1.01f);
    EXPECT_FLOAT_EQ(bar.child(2)->localScale.x, 1);
    frames(60);
    for (std::size_t i = 0; i < bar.childCount(); ++i)
        EXPECT_NEAR(bar.child(i)->localScale.x, 1, 1e-4);
}

// The window sleeps while nothing on screen moves; the drifting backdrop keeps it drawing even
// once no animation runs (the Play pulse stopped).
TEST_F(HomeScreen, TheDriftingBackdropKeepsTheWindowDrawing) {
    engine.loadScreen("MenuScene");
    frames(2);
    // Stops the pulse, so that the backdrop is the one thing left that can keep the window busy.
    engine.tweens().cancel(*home().playButton);
    frames(1);
    const float offset = home().renderer->offset;
    EXPECT_TRUE(engine.busyWithin(engine.time(), 1.0 / 60));
    frames(30);
    // 30 frames are half a second, and at 0.03 a second the offset grows by 0.015.
    EXPECT_NEAR(home().renderer->offset - offset, 0.5 * 0.03, 1e-3) << "drifted for half a second";
}

// Any odd value such as 7 must not be taken for off: the session flag is on and the icon for
// switched-off music stays hidden.
TEST_F(HomeScreen, OddStoredSoundChoiceCountsAsOn) {
    prefs.setInt("isMusicActive", 7);
    engine.loadScreen("MenuScene");
    frames(1);
    EXPECT_TRUE(session().globals.isMusicActive);
    EXPECT_FALSE(home().musicOff->node().activeSelf());
}

}  // namespace
}  // namespace tintaro::testing
