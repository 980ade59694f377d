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
    // Put on the mouth, dropping into place from the engine time `capAt`: it seats
    // kCapSeat seconds later, and after a small bounce is still from kCapSettled on.
    std::string cap;
    double capAt = 0;
    static constexpr double kCapSeat = 0.24;
    static constexpr double kCapSettled = 0.38;
    // While the cap comes down and a little after, the glass draws the confetti among its
    // children behind it.
    static constexpr double kConfettiBehind = 0.4;
    // A band of light sweeps once across a closed glass from this engine time.
    double shineAt = -1;
    bool confettiBehindCap(double now) const;

    // A layer filling from a stream: drawn no fuller than the share `time` seconds of rising
    // reach from the engine time `from`, so its surface climbs as the stream lands.
    void rise(const Node& layer, double from, float time);
    // A layer pouring out as a stream: drawn no emptier than what `time` seconds of stream from
    // the engine time `from` have carried away, so it does not vanish before the stream.
    void drain(const Node& layer, double from, float time);
    // The share of a layer's image drawn at engine time `now`.
    float shownFill(const Node& layer, double now) const;

    // How long before its stream leaves the lip a draining layer is seen running along the
    // lower wall to it, so that the stream always leaves from liquid.
    static constexpr double kRunToLip = 0.15;
    // A pour out of this glass under way at `now`: the draining layer, how far its liquid has
    // run up the wall to the lip (0 to 1), and how much of it has left as a stream (0 to 1).
    struct Pouring {
        const Image* layer = nullptr;
        float reach = 0, gone = 0;
    };
    Pouring pouring(double now) const;
    // Where the stream leaves this glass, noted on the surface as the glass is drawn: the world
    // x and y of the middle of the liquid at the lip, and the liquid's width there.
    const void* spoutKey(int i) const { return reinterpret_cast<const char*>(this) + i; }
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
