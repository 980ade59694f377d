#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>

#include "ads/ads_script.h"
#include "audio/music_manager.h"
#include "core/game_manager.h"
#include "core/level_loader.h"
#include "platform/headless/headless_services.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/basic_services.h"
#include "platform/simulators/simulated_ad_network.h"
#include "platform/simulators/simulated_device.h"
#include "platform/storage/preferences.h"
#include "screens/screens.h"
#include "solver/board.h"
#include "state/session.h"

namespace tintaro::testing {

// The board as the player sees it on the nodes: bottles by their asset order ("Bottle0" …), balls
// from the top by their sprites, completed bottles by their tag. Nothing when the level root
// holds something else.
inline std::optional<solver::Board> boardOfLevel(const Node& level) {
    std::vector<std::vector<int>> bottles;
    std::vector<bool> completed;
    for (std::size_t i = 0; i < level.childCount(); ++i) {
        const Node* b = level.findChild("Bottle" + std::to_string(i));
        if (!b) return std::nullopt;
        std::vector<int>& balls = bottles.emplace_back();
        for (std::size_t k = 1; k < b->childCount(); ++k) {
            const Node& n = *b->child(k);
            const auto* img = n.getComponent<Image>();
            if (!img || n.destroyPending()) continue;
            if (const auto colour = colourOfBallSprite(img->sprite)) balls.push_back(*colour);
        }
        completed.push_back(b->tag == "complete");
    }
    return solver::Board::fromBottles(bottles, completed);
}

// The game in-process on the virtual clock, with a fresh save folder and a fresh session; input
// goes through the same pointer path as a finger.
class GameTest : public ::testing::Test {
  protected:
    GameTest()
        : dir(std::filesystem::temp_directory_path() /
              ("tintaro-game-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          folder((std::filesystem::remove_all(dir), dir.string())),
          prefs(folder, &log),
          engine(services()) {
        network.attach(engine);
        freshSession();
        registerScreens(engine);
    }
    ~GameTest() override { std::filesystem::remove_all(dir); }

    Services services() {
        Services s;
        s.log = &log;
        s.events = &events;
        s.data = &folder;
        s.prefs = &prefs;
        s.ads = &network;
        s.links = &links;
        s.android = &device;
        s.share = &share;
        return s;
    }
    // The sound object as the home screen's start makes it, with the gate open.
    MusicManager& soundOn() {
        session().globals.isMusicActive = true;
        return createSoundObject(engine);
    }
    void startLevel(int n) {
        session().game.textval = std::to_string(n);
        engine.loadScreen("Game");
        frames(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.runFrame((engine.frameCount() + 1) / 60.0);
    }
    // Every ad the game has asked for arrives, `rounds` times over (an ad that arrives may ask
    // for the next).
    void answerAds(int rounds) {
        for (int round = 0; round < rounds; ++round)
            for (AdKind kind : network.pending()) {
                std::string error;
                network.complete(kind, true, "", error);
                frames(2);
            }
    }
    GameManager& gm() { return *engine.find("Main Camera")->getComponent<GameManager>(); }
    Node& bottleNode(int i) {
        return *engine.find("Board/Background/Level/Bottle" + std::to_string(i));
    }
    // Taps the middle of a node's rectangle in one new frame.
    void tap(Node& n) {
        const Rect r = *engine.screenRect(n);
        const Vec2 c{r.x + r.w / 2, r.y + r.h / 2};
        engine.input().queuePointer({PointerEvent::Phase::Down, c});
        engine.input().queuePointer({PointerEvent::Phase::Up, c});
        frames(1);
    }
    void tapBottle(int i) { tap(bottleNode(i)); }
    void tapAt(Vec2 p) {
        engine.input().queuePointer({PointerEvent::Phase::Down, p});
        engine.input().queuePointer({PointerEvent::Phase::Up, p});
        frames(1);
    }
    // The corners of a node's rectangle on screen as drawn, turned with it, in order round.
    std::array<Vec2, 4> drawnCorners(const Node& n) const {
        const View v = engine.currentView();
        const Affine m = n.worldTransform();
        const float w = n.size->x, h = n.size->y;
        const float x0 = -n.pivot.x * w, y0 = -n.pivot.y * h;
        const Vec2 local[4] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
        std::array<Vec2, 4> out;
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(i)] = v.toScreen(m.apply(local[i]));
        return out;
    }
    // How far inside the drawn rectangle a point lies, in pixels; negative outside.
    float depthInside(const Node& n, Vec2 p) const {
        const auto c = drawnCorners(n);
        const Vec2 mid{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
        float depth = 1e30f;
        for (std::size_t i = 0; i < 4; ++i) {
            const Vec2 a = c[i], b = c[(i + 1) % 4];
            const float ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
            auto side = [&](Vec2 q) { return (ex * (q.y - a.y) - ey * (q.x - a.x)) / len; };
            depth = std::min(depth, side(mid) >= 0 ? side(p) : -side(p));
        }
        return depth;
    }
    // A point on `neighbour` that the turned node's screen box covers well inside while its
    // drawn rectangle stays clear of it: where a box hit test would take the wrong node.
    std::optional<Vec2> besideTurned(const Node& turned, const Node& neighbour) const {
        const Rect box = *engine.screenRect(turned);
        const Rect target = *engine.screenRect(neighbour);
        std::optional<Vec2> best;
        float bestDepth = 0;
        for (int i = 1; i < 40; ++i) {
            for (int j = 1; j < 40; ++j) {
                const Vec2 p{target.x + target.w * float(i) / 40,
                             target.y + target.h * float(j) / 40};
                const float inBox =
                    std::min({p.x - box.x, box.x + box.w - p.x, p.y - box.y, box.y + box.h - p.y});
                if (depthInside(turned, p) > -6 || depthInside(neighbour, p) < 4) continue;
                if (inBox > bestDepth) {
                    bestDepth = inBox;
                    best = p;
                }
            }
        }
        return best;
    }
    // Frames from the win to the level-complete panel: the solved board's celebration.
    static constexpr int kCelebrationFrames = static_cast<int>(kCelebrationSeconds * 60 + 0.999);
    // Runs frames until the bottles stand in the layout an added bottle made.
    void waitForSlide() {
        const int limit = static_cast<int>(BoardView::kSlideSeconds * 60) + 2;
        for (int i = 0; i < limit && gm().view().sliding(); ++i)
            frames(1);
        EXPECT_FALSE(gm().view().sliding()) << "the board is still sliding";
    }
    // Runs frames until the board takes taps again (at most `limit` frames).
    void settle(int limit = 600) {
        for (int i = 0; i < limit && gm().isAnimationRunning; ++i)
            frames(1);
    }
    std::vector<std::string> sprites(int bottle) {
        std::vector<std::string> out;
        Node& b = bottleNode(bottle);
        for (std::size_t i = 1; i < b.childCount(); ++i)
            if (!b.child(i)->destroyPending())
                out.push_back(b.child(i)->getComponent<Image>()->sprite);
        return out;
    }
    std::vector<std::string> soundSources() {
        std::vector<std::string> out;
        for (const auto& e : events.take())
            if (e["type"] == "sound") out.push_back(e["source"]);
        return out;
    }

    std::filesystem::path dir;
    StreamLog log{nullptr};
    EventLog events;
    SimulatedAdNetwork network{&events};
    RecordingLinks links{events};
    SimulatedDevice device;
    RecordingShare share{events};
    DiskFolder folder;
    Preferences prefs;
    Engine engine;
};

}  // namespace tintaro::testing
