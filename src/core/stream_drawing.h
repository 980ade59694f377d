#pragma once

// How a pour is drawn: one band of liquid from the lip of the tipped bottle into the glass it
// fills, and the splash where it lands.

#include "platform/base/weak.h"
#include "platform/scene/components.h"
#include "platform/scene/custom_draw.h"

namespace tintaro {

// A particle effect of a pour. With `band`, one band of liquid from a point of `bandFrom` (in
// its units) down to the liquid surface of the glass `landsIn`, at `landX` world units right of
// it, instead of dots: it reaches the surface in one particle lifetime and leaves the source once
// emission ends. Without, its dots are drawn where the band lands in `landsIn` (a splash),
// whatever the node's own height. The automation tree shows it as the ParticleSystem it is.
class LiquidStream : public ParticleSystem {
  public:
    bool band = false;
    Weak<Node> bandFrom;
    Vec2 bandFromLocal;
    Weak<Node> landsIn;
    float landX = 0;

    const CustomDraw* customDraw() const override { return &look_; }
    void draw(DrawSurface& surface, const DrawPlace& at) const;

  private:
    void drawBand(DrawSurface& surface, const Node& from, float opacity) const;
    void ripple(DrawSurface& surface, Vec2 at, const Node& into, float width, float flowing) const;
    // The hook, apart from the class, which keeps one base and so stays cheap to cast.
    struct Look final : CustomDraw {
        explicit Look(const LiquidStream& s) : stream(s) {}
        void draw(DrawSurface& surface, const DrawPlace& at) const override {
            stream.draw(surface, at);
        }
        const LiquidStream& stream;
    } look_{*this};
};

}  // namespace tintaro
