#include "screens/levels_screen.h"

#include "platform/scene/components.h"
#include "platform/scene/node.h"
#include "platform/scene/scroll_list.h"
#include "platform/services/language.h"
#include "screens/levels.h"
#include "screens/ui.h"

namespace tintaro {

namespace {

// The list works in its own units: 100 per row, scaled up to the layout.
constexpr float kListScale = 3;
constexpr float kListWidth = kLayoutWidth / kListScale;
constexpr float kListHeight = 480;
constexpr float kButton = 96;
constexpr float kButtonGap = 114;
constexpr float kEdgeFade = 14;                      // list units
const Color kBestInk = Color::rgba8(255, 226, 140);  // the star's gold, lighter for the blue

// One level button. The face is the locked look (a pale tile with a padlock); the lock-state
// node, shown for a playable level, lays the blue tile over it, and the number sits on top.
void levelButton(Node& row, int i) {
    Node& cell = row.addChild("Cell" + std::to_string(i));
    // Rows read the way the language reads, as a grid does in the player's other apps: level 1
    // on the right in Arabic, 1 2 3 from the right. The numbers themselves stay as they are.
    const float column = static_cast<float>(i) - 1;
    cell.localPosition = {(rightToLeft() ? -column : column) * kButtonGap, 0, 0};
    auto& view = cell.addComponent<RowCellView>();
    Node& container = cell.addChild("Container");
    Node& face = ui::image(container, "Face", "level_cell_locked", {kButton, kButton}, {0, 0});
    face.addComponent<Button>().bind(view, "OnSelected");
    ui::image(face, "Lock", "lock", {28, 28}, {0, -25}).getComponent<Image>()->catchesPointer =
        false;
    Node& unlocked = ui::image(face, "Unlocked", "level_cell", {kButton, kButton}, {0, 0});
    unlocked.getComponent<Image>()->catchesPointer = false;
    Node& number = ui::text(face, "Number", "", 31, {0, 9}, {90, 46}, true, ui::kWhite);
    number.getComponent<Text>()->shadow = true;
    // The next level to play wears a gold ring; after the number, so no earlier child moves.
    Node& next = ui::image(face, "Next", "level_cell_next",
                           {kButton * 220 / 180, kButton * 220 / 180}, {0, 0});
    next.getComponent<Image>()->catchesPointer = false;
    next.setActive(false);
    // A won level wears a gold star on its corner and its best move count under the number;
    // last, for the same reason.
    Node& won = face.addChild("Won");
    ui::image(won, "Star", "star_full", {30, 30}, {37, 37}).getComponent<Image>()->catchesPointer =
        false;
    ui::text(won, "Best", "", 14, {0, -23}, {86, 20}, true, kBestInk).getComponent<Text>()->shadow =
        true;
    won.setActive(false);
    view.container = &container;
    view.text = number.getComponent<Text>();
    view.selectionPanel = face.getComponent<Image>();
    view.unSelectedColor = ui::kWhite;
}

Node& levelRow(Engine&, Node* parent) {
    Node& row = parent->addChild("Row");
    row.size = Vec2{kListWidth, 100};
    auto& cells = row.addComponent<CellView>();
    for (int i = 0; i < 3; ++i) {
        levelButton(row, i);
        cells.rowCellViews.emplace_back(
            row.child(static_cast<std::size_t>(i))->getComponent<RowCellView>());
    }
    return row;
}

}  // namespace

void buildLevelsScreen(Engine& engine) {
    Node& camera = engine.createRoot("Main Camera");
    camera.addComponent<Camera>().background = Color::rgba8(20, 26, 52);
    auto& manager = camera.addComponent<LevelsManager>();

    Node& canvas = ui::canvas(engine, "Canvas");
    Node& backdrop = ui::fit(ui::image(canvas, "Background", "backdrop_home", {1080, 1920}, {0, 0}),
                             ui::ScreenFit::Mode::Fill);
    backdrop.getComponent<Image>()->catchesPointer = false;
    Node& title =
        ui::text(canvas, "Title", tr("Choose a Level"), 76, {0, 835}, {720, 120}, true, ui::kWhite);
    title.getComponent<Text>()->shadow = true;
    ui::fit(title, ui::ScreenFit::Mode::Top);
    ui::fit(
        ui::iconButton(canvas, "BackButton", "icon_back", 140, {-440, 840}, manager, "backButton"),
        ui::ScreenFit::Mode::Top);
    ui::mirrorChildrenForReading(canvas, {"BackButton", "Title"});

    Node& scroller = canvas.addChild("Scroller");
    scroller.localPosition = {0, -70, 0};
    scroller.localScale = {kListScale, kListScale, 1};
    scroller.size = Vec2{kListWidth, kListHeight};
    // Taller screens show more rows; before the list, so it lays out at the new height.
    ui::fit(scroller, ui::ScreenFit::Mode::Tall);
    // Rows melt into the backdrop at the list's edges instead of being cut by a hard line. A
    // row jumped to rests one spacing below the top, its tile a little further: the band
    // stays clear of it.
    auto& mask = scroller.addComponent<RectMask>();
    mask.fade = kEdgeFade;
    mask.fadeInto = &backdrop;
    auto& list = scroller.addComponent<RecyclingScrollList>();
    list.spacing = 8;
    list.paddingTop = 8;
    list.paddingBottom = 8;

    auto& controller = canvas.addComponent<Controller>();
    controller.scroller = &list;
    controller.cellViewTemplate = {"LevelRow", levelRow};
}

}  // namespace tintaro
