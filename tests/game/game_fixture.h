/*
 * Sets up the game inside the test process, with simulated or recording services in place of the
 * real ones, and gives tests short ways to load a level, tap bottles and read the result. Nothing
 * moves by itself: time passes when a helper runs frames. A test starts with startLevel, since the
 * board helpers look up nodes of the Game screen and dereference them unchecked, then alternates
 * taps with settle.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ads/ads_script.h"
#include "audio/music_manager.h"
#include "core/game_manager.h"
#include "core/global_values.h"
#include "platform/android_bridge.h"
#include "platform/basic_services.h"
#include "platform/engine.h"
#include "platform/headless/headless_services.h"
#include "platform/node.h"
#include "platform/preferences.h"
#include "platform/simulated_ad_network.h"
#include "screens/screens.h"

namespace tintaro::testing {

// The game in-process on the virtual clock, with a fresh save folder; input goes through the
// same pointer path as a finger.
class GameTest : public ::testing::Test {
  protected:
    // The process id keeps parallel runs apart, and the comma expression deletes leftovers before
    // the folder is opened. The statics reset in the body outlive a fixture, so without this one
    // test's level or flags would leak into the next.
    GameTest()
        : dir(std::filesystem::temp_directory_path() /
              ("tintaro-game-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          folder((std::filesystem::remove_all(dir), dir.string())),
          prefs(folder, &log),
          engine(services()) {
        network.attach(engine);
        GlobalValues::reset();
        Ads_Script::resetStatics();
        GameManager::textval.reset();
        GameManager::gameCheck = false;
        GameManager::levelsPlayed = 0;
        GameManager::restarting = false;
        registerScreens(engine);
    }
    ~GameTest() override { std::filesystem::remove_all(dir); }

    // Hands out pointers to members, and is called while engine is being constructed, so what it
    // points to must be declared above engine.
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
        GlobalValues::isMusicActive = true;
        return createSoundObject(engine);
    }
    void startLevel(int n) {
        GameManager::textval = std::to_string(n);
        engine.loadScreen("Game");
        frames(1);
    }
    // Takes the time from the frame count instead of adding up steps, so rounding doesn't build
    // up: after 59 frames the next runs at 60 / 60.0 = 1 second.
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.runFrame((engine.frameCount() + 1) / 60.0);
    }
    GameManager& gm() { return *engine.find("Main Camera")->getComponent<GameManager>(); }
    Node& bottleNode(int i) {
        return *engine.find("Board/Background/Level/Bottle" + std::to_string(i));
    }
    // Taps the middle of a node's rectangle in one new frame.
    void tap(Node& n) {
        // The node must have a screen rectangle, as the optional is not checked. Down and up are
        // queued together, so one frame sees the whole tap.
        const Rect r = *engine.screenRect(n);
        const Vec2 c{r.x + r.w / 2, r.y + r.h / 2};
        engine.input().queuePointer({PointerEvent::Phase::Down, c});
        engine.input().queuePointer({PointerEvent::Phase::Up, c});
        frames(1);
    }
    void tapBottle(int i) { tap(bottleNode(i)); }
    // Runs frames until the board takes taps again (at most `limit` frames).
    void settle(int limit = 600) {
        // The default of 600 frames is ten seconds of game time. Reaching the limit raises no
        // failure, so a test that depends on a still board should check isAnimationRunning itself.
        for (int i = 0; i < limit && gm().isAnimationRunning; ++i)
            frames(1);
    }
    std::vector<std::string> sprites(int bottle) {
        std::vector<std::string> out;
        Node& b = bottleNode(bottle);
        // Child 0 is skipped, and so are children already marked for destruction but still
        // attached; the rest need an Image component.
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

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. events precedes the services that refer to it, folder precedes prefs, and engine
    // comes last so that it goes before the services it uses.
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
