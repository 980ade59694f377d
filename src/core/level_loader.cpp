#include "core/level_loader.h"

#include "core/mouse_listner.h"
#include "platform/components.h"
#include "platform/node.h"
#include "solver/board.h"

namespace tintaro {

void LiquidLook::layout() {
    // Balls are children 1 … n, the last one lowest: that one takes the rounded bottom.
    const std::size_t n = node().childCount();
    for (std::size_t i = 1; i < n; ++i) {
        Node* ball = node().child(i);
        Image* img = ball && !ball->destroyPending() ? ball->getComponent<Image>() : nullptr;
        if (!img) continue;
        bool lowest = true;
        for (std::size_t j = i + 1; j < n; ++j)
            if (Node* below = node().child(j); below && !below->destroyPending()) lowest = false;
        img->drawAs = lowest && !img->sprite.empty() ? "bottom_" + img->sprite : std::string();
    }
}

std::string levelAssetPath(const std::string& name) {
    return std::string(TINTARO_ASSET_DIR) + "/levels/" + name + ".json";
}

Node& buildLevel(const solver::Bottles& bottles, Node& parent) {
    Node& level = parent.addChild("Level");
    for (std::size_t i = 0; i < bottles.size(); ++i) {
        Node& bottle = level.addChild("Bottle" + std::to_string(i));
        bottle.size = Vec2{150, 480};
        bottle.pivot = {0.5f, 1};  // at the mouth, so lifts and pours move the opening
        bottle.addComponent<Image>().sprite = "bottle";
        auto& grid = bottle.addComponent<GridLayout>();
        grid.columns = 1;
        grid.verticalAlign = GridLayout::VAlign::Bottom;
        bottle.addComponent<MouseListner>();
        bottle.addComponent<LiquidLook>();
        Node& base = bottle.addChild("Base");
        base.ignoreLayout = true;
        base.localPosition = {0, -400, 0};
        for (int colour : bottles[i]) {
            Node& ball = bottle.addChild("Ball");
            ball.size = Vec2{111, 120};
            ball.addComponent<Image>().sprite = std::to_string(colour);
        }
    }
    return level;
}

Node* instantiateLevelAsset(const std::string& name, Node& parent, std::string* error) {
    // Names are level numbers; anything else could point outside the level folder.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
        if (error) *error = "no level asset named \"" + name + "\"";
        return nullptr;
    }
    return instantiateLevelFile(levelAssetPath(name), parent, error);
}

Node* instantiateLevelFile(const std::string& path, Node& parent, std::string* error) {
    const solver::LevelLoad load = solver::loadLevel(path);
    if (!load.ok()) {
        if (error) *error = load.error;
        return nullptr;
    }
    // A board no one can finish (or one finished from the start) is a broken file too.
    const auto faults = solver::levelFaults(load.bottles, solver::kMaxColours);
    if (!faults.empty()) {
        if (error) *error = path + ": " + faults.front();
        return nullptr;
    }
    return &buildLevel(load.bottles, parent);
}

}  // namespace tintaro
