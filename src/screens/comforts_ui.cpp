#include "screens/comforts_ui.h"

#include "core/comforts.h"
#include "platform/components.h"
#include "platform/engine.h"
#include "platform/node.h"
#include "screens/ui.h"

namespace tintaro {

void buildComfortsLayer(Engine& engine, Comforts& comforts) {
    Node& layer = ui::canvas(engine, "Comforts");
    Node& bar = layer.addChild("ComfortBar");
    // Just above the bottom edge, where a banner ad may stand.
    bar.localPosition = {0, -738, 0};
    ui::iconButton(bar, "RestartButton", "icon_restart", 124, {-400, 0}, comforts, "restartLevel");
    ui::iconButton(bar, "UndoButton", "icon_undo", 124, {-250, 0}, comforts, "undoMove");
    ui::iconButton(bar, "HintButton", "icon_hint", 124, {400, 0}, comforts, "hintMove");
    Node& moves =
        ui::text(bar, "MoveText", "Moves: 0", 56, {80, 0}, {420, 100}, true, {1, 1, 1, 1});
    moves.getComponent<Text>()->shadow = true;
    comforts.moveText = moves.getComponent<Text>();

    Node& hand = ui::image(layer, "HintHand", "hand", {170, 170}, {0, 0});
    hand.pivot = {0.74f, 0.94f};  // the fingertip of the sprite
    hand.getComponent<Image>()->catchesPointer = false;
    hand.setActive(false);
    comforts.hintHand = &hand;
}

void addPanelMovesLine(Node& body, Comforts& comforts) {
    Node& line = ui::text(body, "Moves", "", 56, {0, 20}, {800, 90}, true, ui::kInk);
    comforts.panelMoves = line.getComponent<Text>();
}

}  // namespace tintaro
