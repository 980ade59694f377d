#pragma once

// What the bottle drawing is told beyond the nodes themselves: the cap of a closed bottle, the
// stream's band, and when a ball is seen to rise and drain. Every such setting is made here.

#include "core/bottle_drawing.h"
#include "core/stream_drawing.h"
#include "platform/scene/components.h"
#include "platform/scene/node.h"

namespace tintaro {

// Closed with a cap that drops onto the mouth from `now` on.
inline void capBottle(Node& bottle, double now) {
    if (auto* glass = bottle.getComponent<Glass>()) {
        glass->cap = "cork";
        glass->capAt = now;
        glass->shineAt = now + Glass::kCapSeat;
    }
}

// A closed bottle's shine sweeps across it once more from `at`.
inline void shineBottle(Node& bottle, double at) {
    if (auto* glass = bottle.getComponent<Glass>(); glass && !glass->cap.empty())
        glass->shineAt = at;
}

inline void uncapBottle(Node& bottle) {
    if (auto* glass = bottle.getComponent<Glass>()) glass->cap.clear();
}

// The stream drawn as one band from the lip on the low side of the tilted source's mouth down
// into the target; the splash lands in the target too.
inline void streamInto(ParticleSystem* pour, ParticleSystem* drop, Node& source, Node& target) {
    if (auto* band = dynamic_cast<LiquidStream*>(pour)) {
        band->band = true;
        band->bandFrom = &source;
        band->bandFromLocal = {-0.44f * (source.size ? source.size->x : 150.f), 0};
        band->landsIn = &target;
        band->landX = 1.5f;
    }
    if (auto* splash = dynamic_cast<LiquidStream*>(drop)) {
        splash->landsIn = &target;
        splash->landX = 1.5f;
    }
}

// The copy is seen to rise while the stream lands, from the stream's first reaching it until its
// last, whatever its fill amount already says; likewise the source's ball is seen to empty only
// as the stream leaves its lip. Each glass keeps the timing of the layer it holds.
inline void riseWithStream(Image& copy, Image* ball, const ParticleSystem& pour, double now,
                           double streamStart) {
    const auto glassOf = [](const Image& layer) {
        const Node* bottle = layer.node().parent();
        return bottle ? bottle->getComponent<Glass>() : nullptr;
    };
    if (Glass* glass = glassOf(copy))
        glass->rise(copy.node(), now + streamStart + pour.startLifetime, pour.duration);
    if (ball)
        if (Glass* glass = glassOf(*ball))
            glass->drain(ball->node(), now + streamStart, pour.duration);
}

}  // namespace tintaro
