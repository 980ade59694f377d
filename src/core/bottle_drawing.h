#pragma once

// How a bottle is drawn: its back, the liquid its layers hold, its glass and its cork.

#include <string>
#include <vector>

#include "platform/base/weak.h"
#include "platform/scene/components.h"
#include "platform/scene/custom_draw.h"

namespace tintaro {

// A bottle's glass over liquid: `under` behind everything, the node's liquid layers (its
// laid-out children with images) cut to level surfaces so a tipped bottle keeps its liquid level
// on screen, then the image's own sprite over them and the cork on the mouth. The automation
// tree shows it as the Image it is.
class Glass : public Image {
  public:
    // Drawn behind the liquid; without it the glass is drawn as a plain image.
    std::string under;
    // Put on the mouth, dropping into place from the engine time `capAt`.
    std::string cap;
    double capAt = 0;

    // A layer filling from a stream: drawn no fuller than the share `time` seconds of rising
    // reach from the engine time `from`, so its surface climbs as the stream lands.
    void rise(const Node& layer, double from, float time);
    // A layer pouring out as a stream: drawn no emptier than what `time` seconds of stream from
    // the engine time `from` have carried away, so it does not vanish before the stream.
    void drain(const Node& layer, double from, float time);
    // The share of a layer's image drawn at engine time `now`.
    float shownFill(const Node& layer, double now) const;
    float shownFill(const Node& layer, const Image& image, double now) const;

    const CustomDraw* customDraw() const override { return &look_; }
    void draw(DrawSurface& surface, const DrawPlace& at) const;
    CustomDraw::ChildDrawing childDrawing(const Node& child, double now) const;

  private:
    struct Timing {
        Weak<Node> layer;
        double riseFrom = -1;
        float riseTime = 0;
        double drainFrom = -1;
        float drainTime = 0;
    };
    Timing& timingOf(const Node& layer);
    std::vector<Timing> timings_;
    // The hook, apart from the class: an Image with one base is cheaper to cast to and from,
    // which every component lookup on a bottle does.
    struct Look final : CustomDraw {
        explicit Look(const Glass& g) : glass(g) {}
        void draw(DrawSurface& surface, const DrawPlace& at) const override {
            glass.draw(surface, at);
        }
        ChildDrawing childDrawing(const Node& child, double now) const override {
            return glass.childDrawing(child, now);
        }
        const Glass& glass;
    } look_{*this};
};

// The share of a layer's image drawn at engine time `now`: its fill, held back by its glass
// while a stream fills or empties it.
float shownFill(const Node& layer, double now);

}  // namespace tintaro
