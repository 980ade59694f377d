#include "runtime_fixture.h"

namespace tintaro::testing {
namespace {

TEST_F(RuntimeTest, TimersFireInTheFirstFrameAtOrAfterTheirDueTime) {
    auto& rec = engine.createRoot("n").addComponent<Recorder>();
    rec.invoke("ping", 0.5);  // due at 0.5 s: frame 30
    rec.invokeRepeating("ping", 0.1, 0.2);
    frames(31);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"ping@6", "ping@18", "ping@30", "ping@30"}));
    rec.cancelInvoke("ping");
    frames(60);
    EXPECT_EQ(rec.calls.size(), 4u);
    EXPECT_EQ(engine.timerCount(), 0u);
}

TEST_F(RuntimeTest, RoutinesWaitForSecondsAndForTheEndOfTheFrame) {
    auto& rec = engine.createRoot("n").addComponent<Recorder>();
    std::vector<std::string> order;
    auto routine = [&]() -> Routine {
        order.push_back("start@" + std::to_string(engine.frameCount()));
        co_await seconds(0.25);
        order.push_back("after@" + std::to_string(engine.frameCount()));
        co_await endOfFrame();
        order.push_back("end@" + std::to_string(engine.frameCount()));
    };
    rec.startRoutine(routine());
    EXPECT_EQ(order, std::vector<std::string>{"start@0"}) << "runs at once to its first wait";
    frames(16);
    EXPECT_EQ(order, (std::vector<std::string>{"start@0", "after@15", "end@15"}));
    EXPECT_EQ(engine.routineCount(), 0u);
}

// A screen whose component schedules everything that could outlive it.
class Busy : public Component {
  public:
    TINTARO_COMPONENT(Busy)
    inline static int fired = 0;
    void fire() { ++fired; }
    void leave() {
        engine().loadScreen("B");
        stepsAfterLoad = true;  // the asking operation finishes its own steps
    }
    bool stepsAfterLoad = false;
    const OperationTable& operations() const override {
        static const OperationTable t{op("fire", &Busy::fire), op("leave", &Busy::leave)};
        return t;
    }
    void start() override {
        invoke("fire", 1);
        invokeRepeating("fire", 0.5, 0.5);
        TweenSettings s;
        s.duration = 2;
        s.completion = Completion{this, "fire", {}};
        engine().tweens().move(node(), {10, 0, 0}, s, this);
        startRoutine([](Busy* self) -> Routine {
            co_await seconds(1.5);
            self->fire();
        }(this));
    }
};

TEST_F(RuntimeTest, ScreenChangeDropsEverythingTheOldScreenOwned) {
    engine.registerScreen("A", [](Engine& e) { e.createRoot("a").addComponent<Busy>(); });
    engine.registerScreen("B", [](Engine& e) { e.createRoot("b"); });
    engine.startScreen("A");
    Busy::fired = 0;
    frames(10);
    Busy* busy = engine.find("a")->getComponent<Busy>();
    busy->call("leave");
    EXPECT_TRUE(busy->stepsAfterLoad);
    frames(1);
    EXPECT_EQ(engine.activeScreen(), "B");
    EXPECT_EQ(engine.find("a"), nullptr);
    frames(240);
    EXPECT_EQ(Busy::fired, 0);
    EXPECT_EQ(engine.timerCount(), 0u);
    EXPECT_EQ(engine.routineCount(), 0u);
    EXPECT_EQ(engine.tweens().count(), 0u);
    const auto ev = events.take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1]["name"], "B");
}

class HitTest : public RuntimeTest {
  protected:
    Node& box(Node& parent, const std::string& name, Vec2 size, Vec3 pos) {
        Node& n = parent.addChild(name);
        n.size = size;
        n.localPosition = pos;
        n.addComponent<Image>();
        return n;
    }
};

TEST_F(HitTest, TopmostVisibleTargetTakesThePointer) {
    // World units: the 1080×1920 screen shows 100 units of height, 19.2 pixels a unit.
    Node& root = engine.createRoot("root");
    Node& under = box(root, "under", {20, 20}, {0, 0, 0});
    Node& over = box(root, "over", {10, 10}, {0, 0, 0});
    const Vec2 centre{540, 960};
    EXPECT_EQ(engine.hitTest(centre), &over) << "the later sibling is drawn on top";
    EXPECT_EQ(engine.hitTest({540 + 8 * 19.2f, 960}), &under);
    over.setActive(false);
    EXPECT_EQ(engine.hitTest(centre), &under);
    over.setActive(true);
    over.getComponent<Image>()->catchesPointer = false;
    EXPECT_EQ(engine.hitTest(centre), &under);
    over.getComponent<Image>()->catchesPointer = true;
    over.addComponent<CanvasGroup>().blocksRaycasts = false;
    EXPECT_EQ(engine.hitTest(centre), &under);
    EXPECT_EQ(engine.hitTest({5, 5}), nullptr);

    // A wide window shows the portrait layout around its centre: a world point stays centred.
    engine.view().screenW = 1920;
    engine.view().screenH = 1080;
    EXPECT_EQ(engine.hitTest({960, 540}), &under);
    EXPECT_EQ(engine.hitTest({960 + 11 * 10.8f, 540}), nullptr) << "20 units wide at 10.8 px";
}

// A turned node takes the pointer only inside its own rectangle turned with it: its screen box
// reaches past the corners over whatever lies beside it.
TEST_F(HitTest, ATurnedNodeTakesThePointerOnlyWhereItIsDrawn) {
    Node& root = engine.createRoot("root");
    box(root, "under", {56, 100}, {0, 0, 0});  // the whole screen
    Node& turned = box(root, "turned", {10, 30}, {0, 0, 0});
    turned.localRotation = 45;  // long side along (-1, 1); screen box ±14.1 units
    // A turned mask clips its content to the turned rectangle, too.
    Node& mask = box(root, "mask", {10, 30}, {0, -20, 0});
    mask.getComponent<Image>()->catchesPointer = false;
    mask.addComponent<RectMask>();
    mask.localRotation = -45;  // long side along (1, 1)
    box(mask, "content", {40, 40}, {0, 0, 0});
    // Scaled by its canvas: 10 × 20 units around (-10, 30), long side along (-0.5, 0.87).
    Node& canvas = engine.createRoot("canvas");
    canvas.localScale = {0.5f, 0.5f, 1};
    box(canvas, "small", {20, 40}, {-20, 60, 0}).localRotation = 30;

    struct Case {
        Vec2 world;
        const char* hit;
    };
    const Case cases[] = {
        {{-7, 7}, "root/turned"},           // along the long side
        {{7, 7}, "root/under"},             // in the screen box, beside the rectangle
        {{-12, 12}, "root/under"},          // in the screen box, past the end
        {{0, 0}, "root/turned"},            // the centre
        {{7, -13}, "root/mask/content"},    // inside the turned mask
        {{-7, -13}, "root/under"},          // in the mask's screen box, outside its rectangle
        {{-14.5f, 37.7f}, "canvas/small"},  // near its far end
        {{-4.8f, 33}, "root/under"},        // in its screen box, past its long side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.world.x) + "," + std::to_string(c.world.y));
        Node* hit = engine.hitTest(engine.view().toScreen(c.world));
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->path(), c.hit);
    }
}

TEST_F(HitTest, ButtonCallsItsOperationOnlyWhenReleasedOverIt) {
    Node& root = engine.createRoot("root");
    Node& b = box(root, "b", {10, 10}, {0, 0, 0});
    auto& rec = root.addComponent<Recorder>();
    b.addComponent<Button>().bind(rec, "tagged", std::string("tapped"));
    engine.input().queuePointer({PointerEvent::Phase::Down, {540, 960}});
    engine.input().queuePointer({PointerEvent::Phase::Up, {540, 960}});
    frames(1);
    engine.input().queuePointer({PointerEvent::Phase::Down, {540, 960}});
    engine.input().queuePointer({PointerEvent::Phase::Up, {10, 10}});
    frames(1);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"tapped"});
    EXPECT_EQ(engine.lastHitPath(), "root/b");
}

TEST_F(RuntimeTest, PathsUseIndicesWhereNamesAreAmbiguous) {
    Node& root = engine.createRoot("Canvas");
    root.addChild("Bottle");
    Node& second = root.addChild("Bottle");
    Node& odd = root.addChild("a/b");
    Node& hash = root.addChild("#1");
    EXPECT_EQ(root.child(0)->path(), "Canvas/Bottle");
    EXPECT_EQ(second.path(), "Canvas/#1");
    EXPECT_EQ(odd.path(), "Canvas/#2");
    EXPECT_EQ(hash.path(), "Canvas/#3");
    for (Node* n : {root.child(0), &second, &odd, &hash})
        EXPECT_EQ(engine.find(n->path()), n);
    EXPECT_EQ(engine.find("Canvas/Nothing"), nullptr);
    EXPECT_EQ(engine.find("Canvas/#99"), nullptr);
}

TEST_F(RuntimeTest, GridLayoutStacksFromTheBottomWithTheFirstChildOnTop) {
    Node& bottle = engine.createRoot("bottle");
    bottle.size = Vec2{10, 40};
    bottle.pivot = {0.5f, 0};
    auto& grid = bottle.addComponent<GridLayout>();
    grid.cell = {8, 8};
    grid.paddingBottom = 2;
    Node& glass = bottle.addChild("glass");
    glass.ignoreLayout = true;
    Node& top = bottle.addChild("1");
    Node& bottom = bottle.addChild("2");
    frames(1);
    EXPECT_FLOAT_EQ(bottom.localPosition.y, 6);
    EXPECT_FLOAT_EQ(top.localPosition.y, 14);
    EXPECT_FLOAT_EQ(top.localPosition.x, 0);
    EXPECT_EQ(glass.localPosition, (Vec3{0, 0, 0}));
}

// What the window asks before it sleeps: the real clock moves on while no frame runs, and a
// screen built at the end of a frame has not been drawn yet.
TEST_F(RuntimeTest, BusyCountsFromTheGivenClockAndUntilALoadedScreenIsDrawn) {
    engine.registerScreen("A", [](Engine& e) { e.createRoot("a").addComponent<Recorder>(); });
    engine.registerScreen("B", [](Engine& e) { e.createRoot("b"); });
    engine.startScreen("A");
    frames(1);
    engine.find("a")->getComponent<Recorder>()->invoke("ping", 0.5);
    const double t = engine.time();
    EXPECT_FALSE(engine.busyWithin(t, 0.1));
    EXPECT_FALSE(engine.busyWithin(t + 0.35, 0.1));
    EXPECT_TRUE(engine.busyWithin(t + 0.45, 0.1)) << "the timer is due by then";
    engine.loadScreen("B");
    frames(1);
    ASSERT_EQ(engine.activeScreen(), "B");
    EXPECT_TRUE(engine.busyWithin(engine.time(), 0.1)) << "built after this frame was drawn";
    frames(1);
    EXPECT_FALSE(engine.busyWithin(engine.time(), 0.1));
}

TEST_F(RuntimeTest, ALoadedScreenIsLaidOutBeforeItsFirstFrame) {
    engine.registerScreen("S", [](Engine& e) {
        Node& bottle = e.createRoot("bottle");
        bottle.size = Vec2{10, 40};
        bottle.addComponent<GridLayout>().cell = {8, 8};
        bottle.addChild("top");
        bottle.addChild("bottom");
    });
    engine.loadScreen("S");
    frames(1);
    Node& top = *engine.find("bottle/top");
    Node& bottom = *engine.find("bottle/bottom");
    EXPECT_FLOAT_EQ(bottom.localPosition.y, -16);
    EXPECT_FLOAT_EQ(top.localPosition.y, -8);
    ASSERT_TRUE(bottom.size);
    const Vec3 before = bottom.localPosition;
    frames(1);
    EXPECT_EQ(bottom.localPosition, before) << "where every later frame puts it";
}

}  // namespace
}  // namespace tintaro::testing
