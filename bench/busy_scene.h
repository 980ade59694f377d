#pragma once

// The busiest scene the game draws: the 16-bottle board of level 150 in the middle of a pour,
// with the confetti of the bottle the move before closed still in flight. Reached by playing
// the level's solution through pointer events, as a player would.

#include <functional>
#include <string>

#include "core/game_manager.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "solver/level_file.h"
#include "solver/solver.h"
#include "state/session.h"

namespace tintaro::bench {

inline constexpr int kBusyLevel = 150;  // 16 bottles

inline std::size_t liveParticles(Node* n) {
    if (!n) return 0;
    std::size_t count = 0;
    if (auto* ps = n->getComponent<ParticleSystem>()) count += ps->particles.size();
    for (const auto& child : n->children())
        count += liveParticles(child.get());
    return count;
}

// From a fresh engine with the screens registered; `frame` runs one frame 1/60 s on. Gives ""
// once the scene is on, else what went wrong.
inline std::string reachBusiestScene(Engine& engine, const std::function<void()>& frame) {
    session().game.textval = std::to_string(kBusyLevel);
    engine.loadScreen("Game");
    for (int i = 0; i < 60; ++i)
        frame();
    auto gm = [&] { return engine.find("Main Camera")->getComponent<GameManager>(); };
    auto settle = [&] {
        for (int i = 0; i < 600 && gm()->isAnimationRunning; ++i)
            frame();
    };
    auto tap = [&](int bottle) {
        Node* n = engine.find("Board/Background/Level/Bottle" + std::to_string(bottle));
        if (!n || !engine.screenRect(*n)) return false;
        const Rect r = *engine.screenRect(*n);
        const Vec2 c{r.x + r.w / 2, r.y + r.h / 2};
        engine.input().queuePointer({PointerEvent::Phase::Down, c});
        engine.input().queuePointer({PointerEvent::Phase::Up, c});
        frame();
        return true;
    };
    const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/" +
                                        std::to_string(kBusyLevel) + ".json");
    if (!load.ok()) return "level " + std::to_string(kBusyLevel) + " does not load";
    auto board = solver::Board::fromBottles(load.bottles);
    if (!board) return "level " + std::to_string(kBusyLevel) + " is no board";
    const auto moves = solver::solve(*board).moves;
    std::size_t k = 0;
    for (; k + 1 < moves.size(); ++k) {
        solver::Board after = *board;
        after.apply(moves[k]);
        bool closes = false;
        for (int i = 0; i < after.bottleCount(); ++i)
            closes = closes || after.isCompleted(i) != board->isCompleted(i);
        *board = after;
        if (!tap(moves[k].from)) return "no bottle to lift";
        settle();
        if (!tap(moves[k].to)) return "no bottle to pour into";
        if (closes) break;
        settle();
        for (int i = 0; i < 30; ++i)
            frame();  // the poured bottle tilts back, clear of its neighbour's taps
    }
    if (k + 1 >= moves.size()) return "no bottle closes before the last move";
    settle();  // the ball lands, the bottle closes, the confetti starts
    for (int i = 0; i < 20; ++i)
        frame();
    tap(moves[k + 1].from);
    settle();
    tap(moves[k + 1].to);
    for (int i = 0; i < 20; ++i)
        frame();
    if (!gm()->isAnimationRunning) return "the next pour is not running";
    if (liveParticles(gm()->confeti.get()) == 0) return "no confetti in flight";
    return "";
}

}  // namespace tintaro::bench
