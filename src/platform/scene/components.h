#pragma once

#include <random>
#include <string>
#include <vector>

#include "platform/base/math.h"
#include "platform/base/value.h"
#include "platform/base/weak.h"
#include "platform/scene/component.h"

namespace tintaro {

class Node;

// Declares the class name the automation tree and lookups use.
#define TINTARO_COMPONENT(Name)                          \
    static constexpr std::string_view kTypeName = #Name; \
    std::string_view typeName() const override {         \
        return kTypeName;                                \
    }

enum class FillMethod { None, Vertical };

// A sprite drawn in its node's rectangle.
class Image : public Component {
  public:
    TINTARO_COMPONENT(Image)
    std::string sprite;
    Color color;
    FillMethod fillMethod = FillMethod::None;
    float fill = 1;  // share shown from the bottom when filling vertically
    bool catchesPointer = true;
    bool preserveAspect = false;
    // Drawn in place of `sprite` when set: a look that depends on where the image sits (the
    // bottom layer of a bottle is rounded) while `sprite` keeps its meaning.
    std::string drawAs;

    const std::string& drawnSprite() const { return drawAs.empty() ? sprite : drawAs; }

    bool raycastTarget() const override { return catchesPointer; }
    void describe(nlohmann::json& out) const override;
};

enum class TextAlign { Left, Center, Right };

class Text : public Component {
  public:
    TINTARO_COMPONENT(Text)
    std::string text;
    float fontSize = 48;  // layout units
    bool bold = false;
    Color color{0.1f, 0.1f, 0.12f, 1};
    TextAlign align = TextAlign::Center;
    // Optional soft shadow behind the glyphs, for text over pictures.
    bool shadow = false;

    void describe(nlohmann::json& out) const override;
};

// Opacity of a node and everything beneath it.
class CanvasGroup : public Component {
  public:
    TINTARO_COMPONENT(CanvasGroup)
    float alpha = 1;
    bool blocksRaycasts = true;
    void describe(nlohmann::json& out) const override;
};

// Calls an operation of a component by name when tapped.
class Button : public Component {
  public:
    TINTARO_COMPONENT(Button)
    Weak<Component> target;
    std::string op;
    Value arg;
    bool interactable = true;

    void bind(Component& c, std::string operation, Value argument = {}) {
        target = &c;
        op = std::move(operation);
        arg = std::move(argument);
    }
    bool handlesPointer() const override { return true; }
    void onPointerUp(const PointerEvent&, bool overSameNode) override;
    void describe(nlohmann::json& out) const override;
};

// Stacks the node's children in cells, row by row from the top.
class GridLayout : public Component {
  public:
    TINTARO_COMPONENT(GridLayout)
    enum class VAlign { Top, Middle, Bottom };
    Vec2 cell{100, 100};
    Vec2 spacing{0, 0};
    float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
    int columns = 1;
    VAlign verticalAlign = VAlign::Bottom;
    // Laid-out children take the cell's size.
    bool sizeChildren = true;

    void layout() override;
    void describe(nlohmann::json& out) const override;
};

// Clips the drawing and the hit testing of everything beneath its node to the node's
// rectangle, so content scrolled out of a view neither shows nor takes taps.
class RectMask : public Component {
  public:
    TINTARO_COMPONENT(RectMask)
    // Content fades out over this height (the mask's units) at the top and bottom edges
    // instead of ending at a hard line: `fadeInto`'s image (the picture behind the mask) is
    // drawn again over those bands, opaque at the edge and clear inside. Upright masks only.
    float fade = 0;
    Weak<Node> fadeInto;
};

class Camera : public Component {
  public:
    TINTARO_COMPONENT(Camera)
    float orthographicSize = 50;  // half the world height shown
    bool main = true;
    Color background{0.08f, 0.09f, 0.14f, 1};
};

// A sprite scrolled sideways and wrapped, for moving backdrops.
class ScrollingTexture : public Component {
  public:
    TINTARO_COMPONENT(ScrollingTexture)
    float offset = 0;     // in widths of the sprite; wraps
    float tileWidth = 0;  // layout units of one tile; 0: the node's height keeps the aspect
    void describe(nlohmann::json& out) const override;
};

// A simple particle effect: bursts and streams of tinted sprites.
class ParticleSystem : public Component {
  public:
    TINTARO_COMPONENT(ParticleSystem)
    struct Burst {
        float time = 0;
        int count = 10;
    };
    struct Particle {
        Vec2 pos, vel;
        float age = 0, life = 1, size = 1, spin = 0, angle = 0;
        Color color;
    };

    std::string sprite = "circle";
    Color startColor;
    float startLifetime = 1;
    float startSpeed = 5;      // world units per second
    float speedJitter = 0.3f;  // share of the speed
    float startSize = 1;       // world units
    float sizeJitter = 0.3f;
    float gravity = 0;     // world units per second squared, downwards
    float direction = 90;  // degrees, 90 is up
    float spread = 30;     // degrees either side
    float emitRadius = 0;
    float rate = 0;      // particles per second while playing
    float duration = 1;  // emission time of one cycle
    bool looping = false;
    bool playOnAwake = false;
    bool fadeOut = true;
    bool shrink = false;
    std::vector<Color> palette;  // when set, each particle takes one of these instead
    std::vector<Burst> bursts;
    int maxParticles = 400;
    // Drawn over everything else of its root (confetti over the board).
    bool onTop = false;
    double playedAt() const { return playTime_; }

    void play();
    void stop();
    void clear() { particles.clear(); }
    bool isPlaying() const { return playing_; }
    bool isAlive() const { return playing_ || !particles.empty(); }
    bool keepsDrawing() const override { return isAlive(); }

    std::vector<Particle> particles;

    void awake() override;
    void update() override;
    void describe(nlohmann::json& out) const override;

  private:
    void emit(int count);
    bool playing_ = false;
    double playTime_ = 0, lastTime_ = 0, emitCarry_ = 0;
    std::size_t nextBurst_ = 0;
    // Its own stream, so effects never shift the game's seeded random sequence.
    std::minstd_rand rng_{20240611u};
};

// One voice: plays a clip from its start, restarts when played again, mutes without
// stopping.
class AudioSource : public Component {
  public:
    TINTARO_COMPONENT(AudioSource)
    std::string clip;
    std::string field;  // the name the owning component knows it by
    bool mute = false;
    bool loop = false;
    bool playOnAwake = false;

    void play();
    void stop();
    void setMute(bool m);
    bool isPlaying() const;

    void start() override;
    void onDestroy() override;
    void describe(nlohmann::json& out) const override;

  private:
    int voice_ = -1;
    bool playingHeadless_ = false;
};

}  // namespace tintaro
