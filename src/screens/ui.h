#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"

// Small builders for the screens' user-interface nodes, in layout units.
namespace tintaro::ui {

// The screens' type colours: dark ink on light cards, softer ink for second lines, white over
// pictures.
inline const Color kInk = Color::rgba8(43, 47, 58);
inline const Color kSoftInk = Color::rgba8(86, 92, 110);
inline const Color kWhite{1, 1, 1, 1};

// Keeps a node placed for the screen's real shape. Screens are laid out for the 1080×1920
// reference; a taller screen shows more height and a wider one more width around the same
// centre (View::layoutSize), so bars stay on their edge and backdrops and dimmers grow. For a
// node on a canvas root (or on a node at the canvas's centre and scale).
class ScreenFit : public Component {
  public:
    TINTARO_COMPONENT(ScreenFit)
    enum class Mode {
        Top,     // keeps its distance from the top edge
        Bottom,  // keeps its distance from the bottom edge
        Fill,    // grows by what the screen adds, both ways: covers it as it covered the reference
        Tall,    // grows by what the screen adds in height, in its own units (its scale)
        Cover,   // scaled evenly until it covers the screen (pictures keep their proportions)
    };
    Mode mode = Mode::Fill;
    Vec2 reference{0, 0};  // its position (Top, Bottom) or size (the others) on the reference

    void layout() override { apply(); }
    void apply();
    void describe(nlohmann::json& out) const override;
};

// Adds a ScreenFit taking the node's current position or size as the reference, placed now.
Node& fit(Node& n, ScreenFit::Mode mode);

// For a language written right to left: the node and everything beneath it mirrored about its
// parent's centre (every x turned over, left-set text set from the right), so what a reader
// meets first stands on the right. Pictures keep their look; the board is never passed here.
void mirrorForReading(Node& n);
// mirrorForReading on each named child of `parent` that is there, when the language in use is
// written right to left; nothing otherwise.
void mirrorChildrenForReading(Node& parent, std::initializer_list<std::string_view> names);

// A root scaled from layout units to world units, centred on the camera.
Node& canvas(Engine& engine, const std::string& name);
Node& image(Node& parent, const std::string& name, const std::string& sprite, Vec2 size, Vec2 pos);
Node& text(Node& parent, const std::string& name, const std::string& text, float fontSize, Vec2 pos,
           Vec2 size, bool bold, Color color);
// An image with a label that calls `op` of `target` when tapped.
Node& button(Node& parent, const std::string& name, const std::string& sprite, Vec2 size, Vec2 pos,
             const std::string& label, Component& target, const std::string& op);

// A round button showing an icon, calling `op` of `target` when tapped.
Node& iconButton(Node& parent, const std::string& name, const std::string& icon, float size,
                 Vec2 pos, Component& target, const std::string& op);
// A panel as the screens use it: a full-screen dimmed node, hidden, that blocks what lies
// beneath; its first child is the box that grows when it opens (from zero).
Node& panel(Node& parent, const std::string& name, Vec2 boxSize);

// The screen's notice: a pill in the lower third, invisible until shown, never in the way of
// taps.
Node& toast(Node& parent);

}  // namespace tintaro::ui
