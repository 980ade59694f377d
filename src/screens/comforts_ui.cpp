/*
 * Builds the nodes of the comfort controls and ties them to a Comforts component, giving each
 * button that component and the name of an action. Nodes that must be reached later are stored in
 * its fields. The bar and the hint hand get a canvas of their own, while the other two functions
 * add to nodes the caller has already built.
 */
#include "screens/comforts_ui.h"

#include "core/comforts.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "screens/ui.h"

namespace tintaro {

void buildComfortsLayer(Engine& engine, Comforts& comforts) {
    Node& layer = ui::canvas(engine, "Comforts");
    Node& bar = layer.addChild("ComfortBar");
    // Just above the bottom edge, where a banner ad may stand, whatever the screen's height.
    bar.localPosition = {0, -738, 0};
    ui::fit(bar, ui::ScreenFit::Mode::Bottom);
    // Neighbouring centres are 150 apart, leaving 22 units between controls 128 wide. The inner
    // pair at -250 and 250 leaves 372 units for the 300-wide counter.
    ui::iconButton(bar, "RestartButton", "icon_restart", kControlSize, {-400, 0}, comforts,
                   "restartLevel");
    ui::iconButton(bar, "UndoButton", "icon_undo", kControlSize, {-250, 0}, comforts, "undoMove");
    comforts.bottleButton = &ui::iconButton(bar, "BottleButton", "icon_add_bottle", kControlSize,
                                            {250, 0}, comforts, "extraBottle");
    ui::iconButton(bar, "HintButton", "icon_hint", kControlSize, {400, 0}, comforts, "hintMove");
    // Between the controls on the left and on the right.
    Node& moves = ui::text(bar, "MoveText", trf("Moves: %1$d", 0), 56, {0, 0}, {300, 100}, true,
                           {1, 1, 1, 1});
    moves.getComponent<Text>()->shadow = true;
    comforts.moveText = moves.getComponent<Text>();

    Node& hand = ui::image(layer, "HintHand", "hand", {170, 170}, {0, 0});
    hand.pivot = {0.74f, 0.94f};  // the fingertip of the sprite
    // The hand shows over the bottles, so it must not take the taps meant for them.
    hand.getComponent<Image>()->catchesPointer = false;
    hand.setActive(false);
    comforts.hintHand = &hand;
}

void addRestartPanel(Node& canvas, Comforts& comforts) {
    Node& root = ui::panel(canvas, "RestartPanel", {860, 680});
    Node& box = *root.child(0);
    ui::text(box, "Title", tr("Start over?"), 78, {0, 200}, {800, 120}, true, ui::kInk);
    ui::text(box, "Subtitle", tr("Your moves so far will be lost."), 44, {0, 90}, {780, 80}, false,
             ui::kSoftInk);
    // Centres at -185 and 185 with a width of 330 leave 40 units between the two buttons.
    ui::button(box, "YesButton", "button_orange", {330, 140}, {-185, -150}, tr("Restart"), comforts,
               "restartYes");
    ui::button(box, "NoButton", "button_green", {330, 140}, {185, -150}, tr("Keep"), comforts,
               "restartNo");
    comforts.restartPanel = &root;
}

void addPanelMovesLine(Node& body, Comforts& comforts) {
    // The star row is child 5 of the body, so adding this line any earlier would shift it.
    Node& line = ui::text(body, "Moves", "", 56, {0, 60}, {800, 90}, true, ui::kInk);
    comforts.panelMoves = line.getComponent<Text>();
}

}  // namespace tintaro
