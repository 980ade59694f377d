#include "platform/scene/scroll_list.h"

#include <map>

#include "runtime_fixture.h"

namespace tintaro::testing {
namespace {

// Records the pointer calls its node receives.
class PressProbe : public Component {
  public:
    TINTARO_COMPONENT(PressProbe)
    std::vector<std::string> calls;
    bool handlesPointer() const override { return true; }
    void onPointerDown(const PointerEvent&) override { calls.push_back("down"); }
    void onPointerUp(const PointerEvent&, bool) override { calls.push_back("up"); }
    void onPointerCancel() override { calls.push_back("cancel"); }
};

// Rows of given heights; even and odd rows come from two templates. Each row holds a button
// 6 × 3 list units in its middle that reports "row<i>".
class Rows : public Component, public ScrollListDataSource {
  public:
    TINTARO_COMPONENT(Rows)
    std::vector<float> sizes;
    std::map<const Node*, int> filledFor;
    std::vector<const Node*> recycled;
    Recorder* recorder = nullptr;

    static Node& makeRow(Node* parent, const std::string& kind) {
        Node& row = parent->addChild("Row");
        row.tag = kind;
        row.addComponent<Image>();
        Node& b = row.addChild("Button");
        b.size = Vec2{6, 3};
        b.addComponent<Image>();
        b.addComponent<Button>();
        b.addComponent<PressProbe>();
        return row;
    }
    NodeTemplate even{"Even", [](Engine&, Node* p) -> Node& { return makeRow(p, "Even"); }};
    NodeTemplate odd{"Odd", [](Engine&, Node* p) -> Node& { return makeRow(p, "Odd"); }};

    int GetNumberOfCells(RecyclingScrollList&) override { return static_cast<int>(sizes.size()); }
    float GetCellViewSize(RecyclingScrollList&, int i) override {
        return sizes[static_cast<std::size_t>(i)];
    }
    Node& GetCellView(RecyclingScrollList& list, int i, int) override {
        Node& v = list.GetCellView(i % 2 ? odd : even);
        v.size = Vec2{20, sizes[static_cast<std::size_t>(i)]};
        filledFor[&v] = i;
        v.child(0)->getComponent<Button>()->bind(*recorder, "tagged", "row" + std::to_string(i));
        return v;
    }
    void CellViewRecycled(RecyclingScrollList&, Node& v) override {
        EXPECT_FALSE(v.activeSelf()) << "hidden before it is handed back";
        recycled.push_back(&v);
        filledFor.erase(&v);
    }
};

// A list 20 × 25 list units at twice world scale in the middle of the 1080 × 1920 screen:
// one list unit is 38.4 pixels and the view's top edge is at y = 480.
class ScrollListTest : public RuntimeTest {
  protected:
    static constexpr float kPx = 38.4f, kTop = 480;

    ScrollListTest() {
        Node& root = engine.createRoot("Canvas");
        rec = &root.addComponent<Recorder>();
        rows = &root.addComponent<Rows>();
        rows->recorder = rec;
        Node& n = root.addChild("List");
        n.localScale = {2, 2, 1};
        n.size = Vec2{20, 25};
        list = &n.addComponent<RecyclingScrollList>();
    }
    void load(std::vector<float> sizes, float spacing, float top, float bottom) {
        rows->sizes = std::move(sizes);
        list->spacing = spacing;
        list->paddingTop = top;
        list->paddingBottom = bottom;
        list->setDelegate(*rows);
        list->ReloadData(0);
    }
    // A screen point from list units: across from the middle, down from the view's top.
    static Vec2 at(float across, float down) { return {540 + across * kPx, kTop + down * kPx}; }
    void pointer(PointerEvent::Phase phase, Vec2 p) {
        engine.input().queuePointer({phase, p});
        frames(1);
    }
    std::vector<int> activeRows() {
        std::vector<int> out;
        for (Node* v : list->activeCellViews())
            out.push_back(list->dataIndexOf(*v));
        return out;
    }
    // Runs frames until the list rests, recording its positions; at most `limit` frames.
    std::vector<float> untilRest(int limit) {
        std::vector<float> seen;
        for (int i = 0; i < limit && list->isMoving(); ++i) {
            frames(1);
            seen.push_back(list->scrollPosition());
        }
        return seen;
    }

    Recorder* rec = nullptr;
    Rows* rows = nullptr;
    RecyclingScrollList* list = nullptr;
};

TEST_F(ScrollListTest, OnlyRowsInViewHaveViewsAndViewsAreReused) {
    std::vector<float> sizes;
    sizes.reserve(40);
    for (int i = 0; i < 40; ++i)
        sizes.push_back(2 + static_cast<float>(i % 3) * 1.5f);
    load(sizes, 0.5f, 1, 2);
    std::vector<float> tops;
    float y = 1, sum = 0;
    for (float s : sizes) {
        tops.push_back(y);
        y += s + 0.5f;
        sum += s;
    }
    EXPECT_FLOAT_EQ(list->scrollSize(), 1 + sum + 39 * 0.5f + 2 - 25);

    std::vector<float> positions;
    for (int i = 0; 0.7f * float(i) < list->scrollSize(); ++i)
        positions.push_back(0.7f * float(i));
    positions.push_back(list->scrollSize());
    positions.push_back(tops[7] + sizes[7] - 0.05f);  // row 7 shows its last sliver
    positions.push_back(tops[7] + sizes[7]);          // ...and then only its lower edge
    std::size_t mostActive = 0;
    for (float p : positions) {
        list->setScrollPosition(p);
        frames(1);
        std::vector<int> expected;
        for (int i = 0; i < 40; ++i)
            if (tops[i] < p + 25 && tops[i] + sizes[i] > p) expected.push_back(i);
        ASSERT_EQ(activeRows(), expected) << "at " << p;
        mostActive = std::max(mostActive, expected.size());
        for (Node* v : list->activeCellViews()) {
            const int i = list->dataIndexOf(*v);
            EXPECT_TRUE(v->activeSelf());
            EXPECT_EQ(rows->filledFor[v], i);
            EXPECT_EQ(v->tag, i % 2 ? "Odd" : "Even") << "a view is reused for its own template";
            EXPECT_NEAR(engine.screenRect(*v)->y, kTop + (tops[i] - p) * kPx, 0.05f) << i;
        }
    }
    EXPECT_EQ(activeRows().front(), 8);
    EXPECT_FALSE(rows->recycled.empty());
    // Rows go back before new ones are asked for, so there are never more views than rows once
    // in view together.
    EXPECT_EQ(list->createdCellViews(), static_cast<int>(mostActive));
    EXPECT_EQ(list->content()->childCount(), mostActive);

    nlohmann::json d;
    list->describe(d);
    EXPECT_EQ(d["cellCount"], 40);
    EXPECT_EQ(d["activeRows"], nlohmann::json(activeRows()));
    EXPECT_FLOAT_EQ(d["scrollPosition"].get<float>(), list->scrollPosition());
}

TEST_F(ScrollListTest, JumpLandsOnTheRowAtOnceOrAlongATween) {
    // Rows 10 high, 2 apart, tops at 3 + 12i; content 246 long in a 25 view: 221 to scroll.
    load(std::vector<float>(20, 10), 2, 3, 5);
    ASSERT_FLOAT_EQ(list->scrollSize(), 221);
    const struct {
        int index;
        float scrollerOffset, cellOffset;
        bool useSpacing;
        float position;
        int firstRow;
    } cases[] = {
        {0, 0, 0, false, 3, 0},
        {0, 0, 0, true, 1, 0},
        {5, 0, 0, false, 63, 5},
        {5, 0, 0, true, 61, 5},  // row 4 ends exactly at the top: not in view
        {5, 0.5f, 0.5f, false, 55.5f, 4},
        {5, 0.5f, 0.5f, true, 54.5f, 4},  // the gap above counts
                                          // as part of the row
        {5, 1, 1, false, 48, 3},
        {0, 1, 0, true, 0, 0},      // clamped at the top
        {19, 0, 0, true, 221, 18},  // clamped at the end
        {99, 0, 0, true, 221, 18},
        {-3, 0, 0, false, 3, 0},
    };
    for (const auto& c : cases) {
        list->setScrollPosition(100);
        list->JumpToDataIndex(c.index, c.scrollerOffset, c.cellOffset, c.useSpacing);
        EXPECT_FLOAT_EQ(list->scrollPosition(), c.position) << c.index << " " << c.cellOffset;
        EXPECT_EQ(activeRows().front(), c.firstRow) << c.index << " " << c.cellOffset;
        frames(1);
        EXPECT_FLOAT_EQ(list->scrollPosition(), c.position);
    }

    list->setScrollPosition(0);
    list->JumpToDataIndex(10, 0, 0, true, Curve::Linear, 0.3f);
    runFor(0.15);
    EXPECT_NEAR(list->scrollPosition(), 121 / 2.f, 1e-3);
    EXPECT_TRUE(list->keepsDrawing());
    runFor(0.15);
    EXPECT_FLOAT_EQ(list->scrollPosition(), 121);
    EXPECT_EQ(activeRows().front(), 10);
    EXPECT_FALSE(list->keepsDrawing());
    frames(30);
    EXPECT_FLOAT_EQ(list->scrollPosition(), 121);
}

TEST_F(ScrollListTest, AReleaseWhileMovingGlidesAndSlowsToAStop) {
    load(std::vector<float>(40, 5), 1, 0, 0);  // 214 to scroll
    for (int hold : {0, 10}) {
        list->setScrollPosition(100);
        Vec2 p = at(0, 20);
        pointer(PointerEvent::Phase::Down, p);
        for (int k = 1; k <= 4; ++k) {
            p.y -= 1.5f * kPx;  // finger up: further down the list
            pointer(PointerEvent::Phase::Move, p);
            EXPECT_NEAR(list->scrollPosition(), 100 + 1.5f * k, 1e-3);
        }
        frames(hold);
        pointer(PointerEvent::Phase::Up, p);
        const std::vector<float> seen = untilRest(600);
        ASSERT_FALSE(list->isMoving());
        if (hold > 0) {
            EXPECT_FLOAT_EQ(list->scrollPosition(), 106) << "a finger that rested throws nothing";
            continue;
        }
        ASSERT_GT(seen.size(), 30u);
        float last = 106, lastStep = 1e9f;
        for (float s : seen) {
            EXPECT_GT(s, last - 1e-6f);
            EXPECT_LE(s - last, lastStep + 1e-4f) << "slows down every frame";
            lastStep = s - last;
            last = s;
        }
        EXPECT_GT(list->scrollPosition(), 126);
        EXPECT_LT(list->scrollPosition(), list->scrollSize());
        frames(30);
        EXPECT_FLOAT_EQ(list->scrollPosition(), last);
    }
}

TEST_F(ScrollListTest, PastEitherEndItGivesWayThenSpringsBackToTheEnd) {
    load(std::vector<float>(40, 5), 1, 0, 0);  // 214 to scroll
    const struct {
        const char* name;
        float start, perMove;  // list units the finger moves up each frame
        int moves, hold;
        float end;
    } cases[] = {
        {"pull down at the top", 0, -1.5f, 4, 10, 0},
        {"pull up at the bottom", 214, 2, 4, 10, 214},
        {"fling up into the bottom", 200, 3, 4, 0, 214},
        {"fling down into the top", 10, -3, 4, 0, 0},
    };
    for (const auto& c : cases) {
        list->setScrollPosition(c.start);
        Vec2 p = at(0, 12);
        pointer(PointerEvent::Phase::Down, p);
        for (int k = 0; k < c.moves; ++k) {
            p.y -= c.perMove * kPx;
            pointer(PointerEvent::Phase::Move, p);
        }
        const float finger = c.start + c.perMove * c.moves;
        if (c.hold > 0) {
            const float beyond = std::fabs(list->scrollPosition() - c.end);
            EXPECT_GT(beyond, 0.5f) << c.name;
            EXPECT_LT(beyond, std::fabs(finger - c.end) * 0.9f) << c.name << ": gives way less";
        }
        frames(c.hold);
        pointer(PointerEvent::Phase::Up, p);
        const std::vector<float> seen = untilRest(180);
        EXPECT_FALSE(list->isMoving()) << c.name;
        EXPECT_FLOAT_EQ(list->scrollPosition(), c.end) << c.name;
        bool beyond = false;
        float farthest = 0;
        for (float s : seen) {
            const float out = c.end == 0 ? -s : s - c.end;
            EXPECT_TRUE(!beyond || out >= 0) << c.name << ": does not swing through";
            beyond = beyond || out > 0;
            farthest = std::max(farthest, out);
        }
        EXPECT_TRUE(beyond || c.hold > 0) << c.name << ": a fling carries past the end";
        EXPECT_LT(farthest, 25 * 0.25f) << c.name << ": a soft bounce";
    }
}

TEST_F(ScrollListTest, ADragIsNotATap) {
    const struct {
        int w, h;
        float threshold;
    } screens[] = {{1080, 1920, 10.8f}, {720, 1280, 8}, {1440, 3200, 14.4f}};
    for (const auto& s : screens) {
        engine.view().screenW = s.w;
        engine.view().screenH = s.h;
        EXPECT_FLOAT_EQ(engine.dragThreshold(), s.threshold) << s.w;
    }
    engine.view().screenW = 1080;
    engine.view().screenH = 1920;

    load(std::vector<float>(40, 5), 1, 0, 0);
    const Vec2 button = at(0, 8.5f);  // the middle of row 1's button
    Node* row1 = list->activeCellViews()[1];
    auto& probe = *row1->child(0)->getComponent<PressProbe>();
    const struct {
        std::vector<Vec2> moves;  // pixels from the down point
        bool taps;
        float scrolled;  // list units, right after the last move
    } cases[] = {
        {{}, true, 0},
        {{{0, -6}, {3, -8}}, true, 0},  // a wobble under the threshold
        {{{0, -6}, {0, -12}}, false, 12 / kPx},
        {{{0, -40}}, false, 40 / kPx},
        {{{20, 0}}, false, 0},  // sideways still is no tap
        {{{0, 30}, {0, 0}}, false, 0},
    };
    for (const auto& c : cases) {
        list->setScrollPosition(0);
        rec->calls.clear();
        probe.calls.clear();
        pointer(PointerEvent::Phase::Down, button);
        EXPECT_EQ(engine.lastHitPath(), "Canvas/List/Content/#1/Button");
        Vec2 p = button;
        for (Vec2 m : c.moves) {
            p = {button.x + m.x, button.y + m.y};
            pointer(PointerEvent::Phase::Move, p);
        }
        const float scrolled = list->scrollPosition();
        pointer(PointerEvent::Phase::Up, p);
        EXPECT_EQ(rec->calls,
                  c.taps ? std::vector<std::string>{"row1"} : std::vector<std::string>{})
            << c.moves.size();
        EXPECT_EQ(probe.calls, (std::vector<std::string>{"down", c.taps ? "up" : "cancel"}));
        EXPECT_NEAR(scrolled, c.scrolled, 1e-4) << "dragged from the down point";
        untilRest(180);
    }

    // A press on the list itself or on a row away from its button drags at once.
    for (Vec2 direct : {at(0, 5.5f), at(8, 8.5f)}) {
        list->setScrollPosition(0);
        pointer(PointerEvent::Phase::Down, direct);
        pointer(PointerEvent::Phase::Move, {direct.x, direct.y - 5});
        EXPECT_NEAR(list->scrollPosition(), 5 / kPx, 1e-4);
        pointer(PointerEvent::Phase::Up, {direct.x, direct.y - 5});
        untilRest(180);
    }

    // A touch on a gliding list stops it and presses nothing beneath the finger.
    list->setScrollPosition(50);
    Vec2 p = at(0, 20);
    pointer(PointerEvent::Phase::Down, p);
    for (int k = 0; k < 4; ++k) {
        p.y -= 60;
        pointer(PointerEvent::Phase::Move, p);
    }
    pointer(PointerEvent::Phase::Up, p);
    frames(5);
    ASSERT_TRUE(list->isMoving());
    rec->calls.clear();
    Node* under = list->activeCellViews()[2]->child(0);
    const Rect r = *engine.screenRect(*under);
    const Vec2 c{r.x + r.w / 2, r.y + r.h / 2};
    engine.input().queuePointer({PointerEvent::Phase::Down, c});
    engine.input().queuePointer({PointerEvent::Phase::Up, c});
    frames(1);
    const float caught = list->scrollPosition();
    frames(30);
    EXPECT_TRUE(rec->calls.empty());
    EXPECT_FALSE(list->isMoving());
    EXPECT_FLOAT_EQ(list->scrollPosition(), caught);
}

TEST_F(ScrollListTest, WhatAMaskCutsOffTakesNoPointer) {
    load(std::vector<float>(40, 5), 1, 0, 0);
    // Row k's button spans 6k + 1 to 6k + 4 below the content's top.
    const struct {
        float position, down;  // the point, in list units below the view's top
        int row;               // whose button takes it; -1: not a button
    } cases[] = {
        {0, 8.5f, 1},    {0, 26.5f, -1},  // row 4 is partly in view, its button below it
        {1.5f, 24, 4},   {1.5f, 25.5f, -1}, {1.5f, 24.9f, 4},
        {20, -0.5f, -1}, {20, 0.5f, 3},  // row 3's button sticks out at the top
    };
    for (const auto& c : cases) {
        list->setScrollPosition(c.position);
        Node* hit = engine.hitTest(at(0, c.down));
        const bool onButton = hit && hit->name == "Button";
        EXPECT_EQ(onButton ? list->dataIndexOf(*hit->parent()) : -1, c.row)
            << c.position << " " << c.down;
    }

    // Outside any list: a masked child over a box beneath.
    engine.find("Canvas")->setActive(false);
    Node& root = engine.createRoot("Plain");
    Node& under = root.addChild("Under");
    under.size = Vec2{40, 40};
    under.addComponent<Image>();
    Node& window = root.addChild("Window");
    window.size = Vec2{10, 10};
    auto& mask = window.addComponent<RectMask>();
    Node& big = window.addChild("Big");
    big.size = Vec2{30, 30};
    big.addComponent<Image>();
    const Vec2 inside{540, 960}, outside{540 + 8 * 19.2f, 960};
    EXPECT_EQ(engine.hitTest(inside), &big);
    EXPECT_EQ(engine.hitTest(outside), &under);
    mask.enabled = false;
    EXPECT_EQ(engine.hitTest(outside), &big);
}

}  // namespace
}  // namespace tintaro::testing
