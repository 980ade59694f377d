/*
 * Fills the level grid with numbered buttons and starts the level that is tapped. Controller owns
 * the shared entries and, as the scroll list asks for rows, passes them to a CellView, whose
 * buttons subscribe to the entries they show. A tap runs RowCellView::OnSelected, which picks the
 * level, then goes through SelectedDelegate back to Controller; that marks one entry selected, and
 * the entries call the buttons showing them. A level is playable when its number is not above the
 * one stored under "value".
 */
#include "screens/levels.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "audio/music_manager.h"
#include "core/comforts.h"
#include "core/game_manager.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "platform/storage/preferences.h"
#include "state/global_values.h"
#include "state/session.h"

namespace tintaro {

namespace {

const Color kPlayableInk{1, 1, 1, 1};
const Color kLockedInk = Color::rgba8(70, 74, 116);

// The entry's text as a number; entries always hold plain decimal digits.
int parsed(const std::string& text) {
    // Text that levelNumber cannot read becomes 0, so callers have no failure case of their own;
    // bestMoves looks nothing up for 0.
    return levelNumber(text).value_or(0);
}

// A handler whose button is gone is reported as null rather than left out, so the report keeps one
// item per stored handler.
nlohmann::json handlerJson(const Weak<RowCellView>& h) {
    const RowCellView* v = h.get();
    return v ? nlohmann::json("RowCellView.SelectedChanged@" + v->node().path()) : nullptr;
}

}  // namespace

// --- LevelEntry ---

void LevelEntry::setSelected(bool value) {
    // Setting the same value raises nothing, so tapping the selected button again does not call
    // SelectedChanged a second time.
    if (value == selected_) return;
    selected_ = value;
    // Walking a copy keeps the loop valid when a handler subscribes or unsubscribes, since either
    // changes the entry's own vector.
    const auto handlers = selectedChanged;
    for (const auto& h : handlers)
        if (RowCellView* v = h.get()) v->SelectedChanged(value);
}

void LevelEntry::unsubscribe(const RowCellView& view) {
    for (auto it = selectedChanged.rbegin(); it != selectedChanged.rend(); ++it) {
        if (it->get() == &view) {
            // A reverse iterator's base() points one element further on, so stepping first makes
            // it name the matched element. The return has to follow, because erase invalidates the
            // loop's iterators.
            selectedChanged.erase(std::next(it).base());
            return;
        }
    }
}

void SelectedDelegate::operator()(RowCellView* view) const {
    // The target is held weakly: a tap that arrives after the controller is gone does nothing.
    if (Controller* c = target.get()) c->CellViewSelected(view);
}

// --- RowCellView ---

int RowCellView::storedValue() const {
    // Read afresh on each call, so a button compares itself with the progress stored at that
    // moment. Without preferences the answer is 0, which leaves levels 1 and up locked.
    Preferences* prefs = engine().services().prefs;
    return prefs ? prefs->getInt("value") : 0;
}

int RowCellView::bestMoves() const {
    Preferences* prefs = engine().services().prefs;
    // textCheck must already hold this button's number; showEntry sets it before asking.
    return prefs && textCheck > 0 ? prefs->getInt(bestMovesKey(textCheck)) : 0;
}

// Shown for a level won (a best count stored), with that count; hidden for any other.
void RowCellView::showWon(Node& won, int best) {
    won.setActive(best > 0);
    if (best <= 0) return;
    // Children go by position here: levelButton adds the star first and the line with the count
    // second.
    if (Node* line = won.child(1))
        if (Text* t = line->getComponent<Text>()) t->text = trf("Best %1$d", best);
}

// Buttons are reused for other entries, so each mark is switched off as well as on. With 7 stored,
// level 5 is playable without the ring, 7 is playable with it, and 8 is locked. With no entry, the
// container is hidden and the old number stays in textCheck and the text.
void RowCellView::showEntry(int dataIndex, std::shared_ptr<LevelEntry> entry,
                            SelectedDelegate handler) {
    selected = std::move(handler);
    if (Node* c = container.get()) c->setActive(entry != nullptr);
    if (entry) {
        textCheck = parsed(entry->someText);
        if (Text* t = text.get()) {
            t->text = entry->someText;
            const int value = storedValue();
            const bool playable = textCheck <= value;
            // White with a shadow on the blue playable tile, dark ink on the pale locked one.
            t->color = playable ? kPlayableInk : kLockedInk;
            t->shadow = playable;
            // The lock-state mark is the second child of the node holding the number; the
            // fourth, when there, rings the next level to play: the highest one open; the
            // fifth marks a level won, with its fewest moves.
            if (Node* holder = t->node().parent()) {
                if (Node* lockState = holder->child(1)) lockState->setActive(playable);
                if (Node* next = holder->child(3)) next->setActive(textCheck == value);
                // A locked level passes 0, so its star stays hidden even if a best count is stored
                // for it.
                if (Node* won = holder->child(4)) showWon(*won, playable ? bestMoves() : 0);
            }
        }
    }
    // The old entry has to let go before _data is replaced, or it would go on calling a button
    // that now shows another number.
    if (_data) _data->unsubscribe(*this);
    DataIndex = dataIndex;
    _data = std::move(entry);
    if (_data) {
        // Removing first keeps this button listed once even if the entry already held a handler
        // for it; a double would run SelectedChanged twice per change.
        _data->unsubscribe(*this);
        _data->subscribe(*this);
        // Entries call their handlers only on a change, so a newly subscribed button has to be
        // given the current state directly.
        SelectedChanged(_data->Selected());
    }
}

void RowCellView::SelectedChanged(bool value) {
    Image* face = selectionPanel.get();
    if (!value) {
        if (face) face->color = unSelectedColor;
        return;
    }
    // A tap on a locked level still selects its entry, so the lock is checked here too; the button
    // then neither clicks nor grows.
    if (textCheck > storedValue()) return;
    clickSound();
    if (face) engine().tweens().scale(face->node(), {1.2f, 1.2f, 1.2f}, over(0.05f), this);
    // Growing takes 0.05 s and shrinking starts at 0.1 s, so the two tweens do not overlap.
    invoke("tweenDown", 0.1);
}

void RowCellView::tweenDown() {
    if (Image* face = selectionPanel.get())
        engine().tweens().scale(face->node(), {1, 1, 1}, over(0.05f), this);
}

void RowCellView::OnSelected() {
    const std::string number = text ? text->text : std::string();
    // The tapped number is kept for a locked level too, but only a playable one changes
    // currentLevel and loads the game. The handler below runs in both cases, so the selection
    // moves even when no level starts.
    session().game.textval = number;
    if (textCheck <= storedValue()) {
        session().globals.currentLevel = parsed(number);
        engine().log(number);
        engine().loadScreen("Game");
    }
    if (selected) selected(this);
}

void RowCellView::onDestroy() {
    // The controller's list can keep the entry alive after this button, so the handler is taken
    // out here instead of staying behind as a dead one.
    if (_data) _data->unsubscribe(*this);
}

const OperationTable& RowCellView::operations() const {
    // Callers use the quoted names: levelButton binds "OnSelected" and SelectedChanged schedules
    // "tweenDown". A rename has to be made in both places.
    static const OperationTable t{
        op("SelectedChanged", &RowCellView::SelectedChanged),
        op("tweenDown", &RowCellView::tweenDown),
        op("OnSelected", &RowCellView::OnSelected),
    };
    return t;
}

void RowCellView::describe(nlohmann::json& out) const {
    out["container"] = pathOrNull(container);
    out["text"] = pathOrNull(text);
    out["selectionPanel"] = pathOrNull(selectionPanel);
    out["textCheck"] = textCheck;
    out["unSelectedColor"] = {unSelectedColor.r, unSelectedColor.g, unSelectedColor.b,
                              unSelectedColor.a};
    out["DataIndex"] = DataIndex;
    const Controller* c = selected.target.get();
    out["selected"] = c ? nlohmann::json("Controller.CellViewSelected@" + c->node().path())
                        : nlohmann::json(nullptr);
    out["_data"] = _data ? nlohmann::json(_data->someText) : nlohmann::json(nullptr);
}

// --- CellView ---

void CellView::showRow(const LevelEntries& entries, int startingIndex,
                       const SelectedDelegate& handler) {
    for (std::size_t i = 0; i < rowCellViews.size(); ++i) {
        // The + 1 skips entry 0, so row 0 shows 1, 2 and 3. Row 66 starts at 198 and asks for 199,
        // 200 and 201; with 201 entries the last index is past the end, so that button gets null
        // and is hidden.
        const int index = startingIndex + 1 + static_cast<int>(i);
        std::shared_ptr<LevelEntry> entry = index < static_cast<int>(entries.size())
                                                ? entries[static_cast<std::size_t>(index)]
                                                : nullptr;
        if (RowCellView* v = rowCellViews[i].get()) v->showEntry(index, std::move(entry), handler);
    }
}

void CellView::describe(nlohmann::json& out) const {
    nlohmann::json views = nlohmann::json::array();
    for (const auto& v : rowCellViews)
        views.push_back(pathOrNull(v));
    out["rowCellViews"] = std::move(views);
}

// --- Controller ---

void Controller::start() {
    // The list needs its data source before LoadData reloads it, and the jump needs the rows to be
    // there.
    if (RecyclingScrollList* list = scroller.get()) list->setDelegate(*this);
    LoadData();
    jumpToRequiredIndex();
}

void Controller::LoadData() {
    // Buttons may still share ownership of the old entries, so clearing the handlers stops those
    // entries from calling them after the reload.
    for (const auto& entry : _data)
        entry->selectedChanged.clear();
    _data.clear();
    // Both ends are included, so an entry's index equals its number: entry 57 reads "57".
    for (int i = 0; i <= 200; ++i) {
        auto entry = std::make_shared<LevelEntry>();
        entry->someText = std::to_string(i);
        _data.push_back(std::move(entry));
    }
    if (RecyclingScrollList* list = scroller.get()) list->ReloadData(0);
}

void Controller::jumpToRequiredIndex() {
    const int row = session().globals.currentLevel / 3;
    if (RecyclingScrollList* list = scroller.get())
        list->JumpToDataIndex(row, 0, 0, true, Curve::Linear, 0.3f);
}

void Controller::CellViewSelected(RowCellView* view) {
    if (!view) return;
    const int d = view->DataIndex;
    // Copied: a handler may replace the list.
    const LevelEntries entries = _data;
    // Each entry is set in list order, which leaves at most one selected. Moving from level 9 to
    // level 5 calls 5's button with true before 9's with false.
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i]->setSelected(static_cast<int>(i) == d);
}

int Controller::GetNumberOfCells(RecyclingScrollList&) {
    // Floating-point division rounded up counts a partly filled row: 201 entries give 67 rows, and
    // 202 would give 68.
    return static_cast<int>(
        std::ceil(static_cast<float>(_data.size()) / static_cast<float>(numberOfCellsPerRow)));
}

float Controller::GetCellViewSize(RecyclingScrollList&, int) {
    // In the list's own units, the same height levelRow gives its node; the two have to change
    // together.
    return 100;
}

Node& Controller::GetCellView(RecyclingScrollList& list, int dataIndex, int) {
    // The list may return a row that was used before, so showRow sets its buttons anew. Row 1
    // starts at 3 and shows 4, 5 and 6.
    Node& view = list.GetCellView(cellViewTemplate);
    if (CellView* row = view.getComponent<CellView>())
        row->showRow(_data, dataIndex * numberOfCellsPerRow, SelectedDelegate{this});
    return view;
}

// The null entry makes showEntry unsubscribe the button and hide its container. Its handler is
// passed by value, so moving it back into the same field is well defined.
void Controller::CellViewRecycled(RecyclingScrollList&, Node& view) {
    // A row kept for reuse shows nothing, so no entry can reach its buttons.
    if (CellView* row = view.getComponent<CellView>())
        for (const auto& v : row->rowCellViews)
            if (RowCellView* b = v.get()) b->showEntry(b->DataIndex, nullptr, b->selected);
}

void Controller::describe(nlohmann::json& out) const {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : _data) {
        nlohmann::json handlers = nlohmann::json::array();
        for (const auto& h : e->selectedChanged)
            handlers.push_back(handlerJson(h));
        entries.push_back({{"someText", e->someText},
                           {"Selected", e->Selected()},
                           {"selectedChanged", handlers}});
    }
    out["_data"] = std::move(entries);
    out["scroller"] = pathOrNull(scroller);
    out["cellViewTemplate"] = cellViewTemplate.name;
    out["numberOfCellsPerRow"] = numberOfCellsPerRow;
}

// --- LevelsManager ---

void LevelsManager::backButton() {
    engine().loadScreen("MenuScene");
}

void LevelsManager::update() {
    if (!engine().input().keyHeld(Key::Back)) return;
    clickSound();
    engine().loadScreen("MenuScene");
}

const OperationTable& LevelsManager::operations() const {
    // buildLevelsScreen binds the on-screen back button to this name.
    static const OperationTable t{op("backButton", &LevelsManager::backButton)};
    return t;
}

}  // namespace tintaro
