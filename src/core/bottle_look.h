#pragma once

// What the bottle drawing is told beyond the nodes themselves: the cap of a closed bottle, the
// stream's band, and when a ball is seen to rise and drain. Every such setting is made here.

#include "platform/scene/components.h"
#include "platform/scene/node.h"

namespace tintaro {

// Closed with a cap that drops onto the mouth from `now` on.
inline void capBottle(Node& bottle, double now) {
    if (auto* glass = bottle.getComponent<Image>()) {
        glass->cap = "cork";
        glass->capAt = now;
    }
}

inline void uncapBottle(Node& bottle) {
    if (auto* glass = bottle.getComponent<Image>()) glass->cap.clear();
}

// The stream drawn as one band from the lip on the low side of the tilted source's mouth down
// into the target; the splash lands in the target too.
inline void streamInto(ParticleSystem* pour, ParticleSystem* drop, Node& source, Node& target) {
    if (pour) {
        pour->band = true;
        pour->bandFrom = &source;
        pour->bandFromLocal = {-0.44f * (source.size ? source.size->x : 150.f), 0};
        pour->landsIn = &target;
        pour->landX = 1.5f;
    }
    if (drop) {
        drop->landsIn = &target;
        drop->landX = 1.5f;
    }
}

// The copy is seen to rise while the stream lands, from the stream's first reaching it until its
// last, whatever its fill amount already says; likewise the source's ball is seen to empty only
// as the stream leaves its lip.
inline void riseWithStream(Image& copy, Image* ball, const ParticleSystem& pour, double now,
                           double streamStart) {
    copy.riseFrom = now + streamStart + pour.startLifetime;
    copy.riseTime = pour.duration;
    if (ball) {
        ball->drainFrom = now + streamStart;
        ball->drainTime = pour.duration;
    }
}

}  // namespace tintaro
