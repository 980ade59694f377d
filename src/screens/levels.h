#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/scene/components.h"
#include "platform/scene/node_template.h"
#include "platform/scene/scroll_list.h"

namespace tintaro {

class RowCellView;
class Controller;

// One entry of the level list; the buttons showing it listen for its selection.
class LevelEntry {
  public:
    std::string someText;
    // One handler per button that shows this entry; a raise calls the list as it stood.
    std::vector<Weak<RowCellView>> selectedChanged;

    bool Selected() const { return selected_; }
    void setSelected(bool value);
    void subscribe(RowCellView& view) { selectedChanged.emplace_back(&view); }
    // Removes one handler of that button, the last one added.
    void unsubscribe(const RowCellView& view);

  private:
    bool selected_ = false;
};

using LevelEntries = std::vector<std::shared_ptr<LevelEntry>>;

// The controller's handler for a tap on a level button.
struct SelectedDelegate {
    Weak<Controller> target;
    explicit operator bool() const { return static_cast<bool>(target); }
    void operator()(RowCellView* view) const;
};

// One level button of a row.
class RowCellView : public Component {
  public:
    TINTARO_COMPONENT(RowCellView)

    Weak<Node> container;
    Weak<Text> text;
    Weak<Image> selectionPanel;
    int textCheck = 0;
    Color unSelectedColor{1, 1, 1, 1};
    int DataIndex = 0;
    SelectedDelegate selected;
    std::shared_ptr<LevelEntry> _data;

    // Shows the entry at `dataIndex` of the list (none: the button is hidden) and takes the
    // controller's handler for its taps.
    void showEntry(int dataIndex, std::shared_ptr<LevelEntry> entry, SelectedDelegate handler);
    void SelectedChanged(bool value);
    void tweenDown();
    void OnSelected();

    void onDestroy() override;
    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    int storedValue() const;
    int bestMoves() const;  // 0: never won
    static void showWon(Node& won, int best);
};

// One row of the grid: a cell view of the scroll list.
class CellView : public Component {
  public:
    TINTARO_COMPONENT(CellView)
    std::vector<Weak<RowCellView>> rowCellViews;

    // Shows the three entries after `startingIndex` on its buttons.
    void showRow(const LevelEntries& entries, int startingIndex, const SelectedDelegate& handler);
    void describe(nlohmann::json& out) const override;
};

// The grid's data source: 201 entries, three to a row.
class Controller : public Component, public ScrollListDataSource {
  public:
    TINTARO_COMPONENT(Controller)

    LevelEntries _data;
    Weak<RecyclingScrollList> scroller;
    NodeTemplate cellViewTemplate;
    int numberOfCellsPerRow = 3;

    void start() override;
    void LoadData();
    void jumpToRequiredIndex();
    void CellViewSelected(RowCellView* view);

    int GetNumberOfCells(RecyclingScrollList& list) override;
    float GetCellViewSize(RecyclingScrollList& list, int dataIndex) override;
    Node& GetCellView(RecyclingScrollList& list, int dataIndex, int cellIndex) override;
    void CellViewRecycled(RecyclingScrollList& list, Node& view) override;

    void describe(nlohmann::json& out) const override;
};

// Leaving the grid: the back control and the back key.
class LevelsManager : public Component {
  public:
    TINTARO_COMPONENT(LevelsManager)
    void backButton();
    void update() override;
    const OperationTable& operations() const override;
};

}  // namespace tintaro
