/*
 * Builds the nodes the screens share and fits them to the real screen shape. The button and panel
 * builders are made from image and text, while fit attaches a ScreenFit that remembers the
 * reference layout and works out the placement again at each layout. Mirroring for right-to-left
 * reading works on finished nodes, so it has to come after they are built and fitted, and a second
 * pass would undo the first.
 */
#include "screens/ui.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/scene/node_builders.h"
#include "platform/services/language.h"
#include "social/toast.h"

namespace tintaro::ui {

void ScreenFit::apply() {
    // Results come from the reference, not the node's current values, so repeated layouts do not
    // add up. On a 1080×2400 area addH is 480: a Top node at y 835 moves to 1075 and stays 125
    // below the edge.
    const Vec2 area = engine().view().layoutSize();
    const float addW = area.x - kLayoutWidth, addH = area.y - kLayoutHeight;
    Node& n = node();
    switch (mode) {
        case Mode::Top:
            n.localPosition.y = reference.y + addH / 2;
            break;
        case Mode::Bottom:
            n.localPosition.y = reference.y - addH / 2;
            break;
        case Mode::Fill:
            n.size = Vec2{reference.x + addW, reference.y + addH};
            break;
        case Mode::Tall:
            // The extra height is divided by the node's scale because size is in its own units: at
            // scale 3, 480 more layout units make a list of 480 grow to 640. A scale of zero or
            // less adds nothing, which also avoids dividing by zero.
            n.size =
                Vec2{reference.x, reference.y + (n.localScale.y > 0 ? addH / n.localScale.y : 0)};
            break;
        case Mode::Cover: {
            // The larger ratio wins, so no side falls short: 1080×2400 gives 1.25, and a 1080×1920
            // picture becomes 1350×2400, overlapping at the sides.
            const float k = std::max(area.x / kLayoutWidth, area.y / kLayoutHeight);
            n.size = Vec2{reference.x * k, reference.y * k};
            break;
        }
    }
}

void ScreenFit::describe(nlohmann::json& out) const {
    // Indexed by the enum's value, so the order must follow Mode.
    static constexpr const char* kModes[] = {"top", "bottom", "fill", "tall", "cover"};
    out["mode"] = kModes[static_cast<int>(mode)];
    out["reference"] = {reference.x, reference.y};
}

Node& fit(Node& n, ScreenFit::Mode mode) {
    auto& f = n.addComponent<ScreenFit>();
    f.mode = mode;
    const bool placed = mode == ScreenFit::Mode::Top || mode == ScreenFit::Mode::Bottom;
    // The reference is taken before apply changes the node, so position and size have to be final
    // by now. A node without a size gets a zero reference.
    f.reference = placed ? Vec2{n.localPosition.x, n.localPosition.y} : n.size.value_or(Vec2{});
    f.apply();
    return n;
}

void mirrorForReading(Node& n) {
    // 0 stays 0 rather than becoming -0, which answers would print as such.
    auto turn = [](float& x) { x = x == 0 ? 0 : -x; };
    // The fit's reference is turned below as well; for Top and Bottom apply reads only its y, so
    // the turned x keeps what describe reports in step with the node.
    turn(n.localPosition.x);
    // A placed fit keeps a position to turn; the others keep a size, which stays as it is (a
    // panel's shade turned to a negative width would not be drawn).
    if (auto* f = n.getComponent<ScreenFit>())
        if (f->mode == ScreenFit::Mode::Top || f->mode == ScreenFit::Mode::Bottom)
            turn(f->reference.x);
    // Only left and right trade places; centred text is the same either way.
    if (auto* t = n.getComponent<Text>()) {
        if (t->align == TextAlign::Left)
            t->align = TextAlign::Right;
        else if (t->align == TextAlign::Right)
            t->align = TextAlign::Left;
    }
    for (const auto& child : n.children())
        mirrorForReading(*child);
}

void mirrorChildrenForReading(Node& parent, std::initializer_list<std::string_view> names) {
    if (!rightToLeft()) return;
    for (std::string_view name : names) {
        Node* child = parent.findChild(name);
        if (!child) continue;
        // This moves the icons but leaves their scale alone, so the arrows are flipped separately
        // below by negating the scale's x.
        mirrorForReading(*child);
        // Back and undo point the way a reader goes back: the other way round in these languages.
        for (Node* n : {child, child->findChild("UndoButton")})
            if (n && (n->name == "BackButton" || n->name == "UndoButton"))
                if (Node* icon = n->findChild("Icon")) icon->localScale.x = -icon->localScale.x;
    }
}

Node& canvas(Engine& engine, const std::string& name) {
    Node& n = engine.createRoot(name);
    n.localScale = {1 / kLayoutPerWorld, 1 / kLayoutPerWorld, 1};
    return n;
}

Node& image(Node& parent, const std::string& name, const std::string& sprite, Vec2 size, Vec2 pos) {
    return addImageNode(parent, name, sprite, size, pos);
}

Node& text(Node& parent, const std::string& name, const std::string& value, float fontSize,
           Vec2 pos, Vec2 size, bool bold, Color color) {
    return addTextNode(parent, name, value, fontSize, pos, size, bold, color);
}

Node& button(Node& parent, const std::string& name, const std::string& sprite, Vec2 size, Vec2 pos,
             const std::string& label, Component& target, const std::string& op) {
    Node& n = image(parent, name, sprite, size, pos);
    n.addComponent<Button>().bind(target, op);
    // Text size and box follow the button: at 330×140 the label is 50.4 high in a 290×98 box. An
    // empty label adds no child.
    if (!label.empty())
        text(n, "Label", label, size.y * 0.36f, {0, 6}, {size.x - 40, size.y * 0.7f}, true,
             {1, 1, 1, 1});
    return n;
}

Node& iconButton(Node& parent, const std::string& name, const std::string& icon, float size,
                 Vec2 pos, Component& target, const std::string& op) {
    // The node is slightly taller than wide: 130 gives 130×139.75, with an icon of 72.8 raised by
    // 5.2. The icon ignores the pointer, so a tap on it reaches the button.
    Node& n = image(parent, name, "button_round", {size, size * 172 / 160}, pos);
    n.addComponent<Button>().bind(target, op);
    image(n, "Icon", icon, {size * 0.56f, size * 0.56f}, {0, size * 0.04f})
        .getComponent<Image>()
        ->catchesPointer = false;
    return n;
}

Node& panel(Node& parent, const std::string& name, Vec2 boxSize) {
    Node& root = image(parent, name, "square", {kLayoutWidth, kLayoutHeight}, {0, 0});
    fit(root, ScreenFit::Mode::Fill);
    root.getComponent<Image>()->color = {0.02f, 0.03f, 0.08f, 0.62f};
    root.setActive(false);
    // The box must stay the first child, since callers fetch it with child(0). It starts at zero
    // scale, so whatever opens the panel has to activate the root and also scale the box up.
    Node& box = root.addChild("Box");
    box.localScale = {0, 0, 0};
    image(box, "Shadow", "panel", boxSize, {0, -24}).getComponent<Image>()->color = {0, 0, 0, 0.3f};
    image(box, "Card", "panel", boxSize, {0, 0});
    return root;
}

Node& toast(Node& parent) {
    Node& n = parent.addChild("Toast");
    n.localPosition = {0, -560, 0};
    // Lets taps pass through to whatever lies under the notice.
    n.addComponent<CanvasGroup>().blocksRaycasts = false;
    Node& pill = image(n, "Pill", "toast", {960, 150}, {0, 0});
    // Opaque, so the bottles beneath never show through the words.
    pill.getComponent<Image>()->catchesPointer = false;
    text(n, "Text", "", 44, {0, 4}, {900, 110}, true, {1, 1, 1, 1});
    n.addComponent<Toast>();
    return n;
}

}  // namespace tintaro::ui
