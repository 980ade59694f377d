/*
 * Turns a level file into scene nodes: the text is read up to a size limit, parsed and checked,
 * then built as a Level node with one child per bottle. Reading stops at the first fault, and
 * instantiateLevelFile builds only from a board that passed, so a bad file adds nothing to the
 * parent. A ball's colour is carried by its sprite name, which LiquidLook leaves alone by changing
 * drawAs instead.
 */
#include "core/level_loader.h"

#include "core/bottle_drawing.h"
#include "core/mouse_listner.h"
#include "platform/base/decimal.h"
#include "platform/scene/components.h"
#include "platform/scene/node.h"
#include "platform/services/files.h"
#include "solver/board.h"

namespace tintaro {

// A node about to be destroyed no longer counts, so the layer above it can become the lowest at
// once.
Image* layerImage(const Node* n) {
    if (!n || n->destroyPending() || n->ignoreLayout) return nullptr;
    return n->getComponent<Image>();
}

void LiquidLook::layout() {
    // The grid stacks layers top down in child order, so the last layer is the lowest one,
    // whatever else the bottle holds after it.
    Image* lowest = nullptr;
    for (const auto& child : node().children())
        if (Image* img = layerImage(child.get())) lowest = img;
    // Needs a second pass, since the lowest layer is known only after all children are seen.
    // Clearing drawAs on the others matters when balls move: sprite "3" at the bottom draws as
    // "bottom_3", and loses that once another layer lies below it.
    for (const auto& child : node().children())
        if (Image* img = layerImage(child.get()))
            img->drawAs =
                img == lowest && !img->sprite.empty() ? "bottom_" + img->sprite : std::string();
}

std::string levelAssetPath(const std::string& name) {
    return std::string(TINTARO_ASSET_DIR) + "/levels/" + name + ".json";
}

Node& addBottle(Node& level, int index, const std::vector<int>& balls) {
    Node& bottle = level.addChild("Bottle" + std::to_string(index));
    bottle.size = Vec2{150, 480};
    bottle.pivot = {0.5f, 1};  // at the mouth, so lifts and pours move the opening
    auto& glass = bottle.addComponent<Glass>();
    glass.sprite = "bottle";
    glass.under = "bottle_back";
    auto& grid = bottle.addComponent<GridLayout>();
    grid.columns = 1;
    grid.verticalAlign = GridLayout::VAlign::Bottom;
    bottle.addComponent<MouseListner>();
    bottle.addComponent<LiquidLook>();
    // Added before the balls so that it is child 0 and the top ball child 1, where takeBack looks
    // for it. With balls {2, 5} the children are Base, 2, 5.
    Node& base = bottle.addChild("Base");
    // Also makes layerImage pass over the base.
    base.ignoreLayout = true;
    base.localPosition = {0, -400, 0};
    for (int colour : balls) {
        Node& ball = bottle.addChild("Ball");
        ball.size = Vec2{111, 120};
        ball.addComponent<Image>().sprite = ballSprite(colour);
    }
    return bottle;
}

Node& buildLevel(const solver::Bottles& bottles, Node& parent) {
    Node& level = parent.addChild("Level");
    for (std::size_t i = 0; i < bottles.size(); ++i)
        addBottle(level, static_cast<int>(i), bottles[i]);
    return level;
}

std::optional<solver::Bottles> readLevelAsset(const std::string& name, std::string* error) {
    // Names are level numbers; anything else could point outside the level folder.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
        if (error) *error = "no level asset named \"" + name + "\"";
        return std::nullopt;
    }
    return readLevelFile(levelAssetPath(name), error);
}

std::optional<solver::Bottles> readLevelFile(const std::string& path, std::string* error) {
    const FileRead file = readRegularFile(path, solver::kMaxLevelBytes);
    if (!file.ok()) {
        if (error)
            *error =
                path + ": " +
                (file.status == FileRead::Status::Missing ? "cannot open the file: no such file"
                                                          : file.error);
        return std::nullopt;
    }
    // The parser is given the path, so its error is passed on unchanged, while a board fault gets
    // the path put in front here.
    solver::LevelLoad load = solver::parseLevel(file.text, path);
    if (!load.ok()) {
        if (error) *error = load.error;
        return std::nullopt;
    }
    // A board no one can finish (or one finished from the start) is a broken file too.
    const auto faults = solver::levelFaults(load.bottles, solver::kMaxColours);
    if (!faults.empty()) {
        if (error) *error = path + ": " + faults.front();
        return std::nullopt;
    }
    // The bottles are a member of load, so without the move they would be copied.
    return std::move(load.bottles);
}

Node* instantiateLevelFile(const std::string& path, Node& parent, std::string* error) {
    const auto bottles = readLevelFile(path, error);
    return bottles ? &buildLevel(*bottles, parent) : nullptr;
}

std::string ballSprite(int colour) {
    return std::to_string(colour);
}

std::optional<int> colourOfBallSprite(const std::string& sprite) {
    return plainDecimal(sprite);
}

}  // namespace tintaro
