#include "puzzle/play.h"

#include <utility>

namespace tintaro::puzzle {

using Kind = Event::Kind;

std::optional<Play> Play::fromBottles(const solver::Bottles& bottles, std::string* error) {
    const auto board = solver::Board::fromBottles(bottles, {}, error);
    if (!board) return std::nullopt;
    return Play(*board);
}

std::vector<Event> Play::tap(int bottle) {
    if (bottle < 0 || bottle >= board_.bottleCount() || board_.isCompleted(bottle)) return {};
    if (!lifted_) {
        if (board_.ballCount(bottle) == 0) return {};
        lifted_ = bottle;
        return {{.kind = Kind::Lift, .bottle = bottle}};
    }
    const int from = *std::exchange(lifted_, std::nullopt);
    if (board_.canMove(from, bottle)) {
        const int colour = board_.balls(from).front();
        const solver::Board before = board_;
        board_.apply({from, bottle});
        const bool completed = board_.isCompleted(bottle);
        history_.push_back({{from, bottle}, colour, completed, before});
        std::vector<Event> out{{.kind = Kind::Pour,
                                .from = from,
                                .to = bottle,
                                .colour = colour,
                                .completed = completed}};
        if (board_.isWon()) out.push_back({.kind = Kind::Won});
        return out;
    }
    if (bottle == from || board_.ballCount(bottle) == 0)
        return {{.kind = Kind::PutDown, .bottle = from}};
    lifted_ = bottle;
    return {{.kind = Kind::Switch, .from = from, .to = bottle}};
}

std::vector<Event> Play::undo() {
    std::vector<Event> out;
    if (lifted_) out.push_back({.kind = Kind::PutDown, .bottle = *std::exchange(lifted_, {})});
    if (history_.empty()) return out;
    const Record r = history_.back();
    history_.pop_back();
    board_ = r.before;
    out.push_back({.kind = Kind::Undo,
                   .from = r.move.from,
                   .to = r.move.to,
                   .colour = r.colour,
                   .completed = r.completed});
    return out;
}

bool Play::canAddBottle() const {
    return !extraBottle_ && !board_.isWon() && board_.bottleCount() < solver::kMaxBottles;
}

std::optional<Event> Play::addBottle() {
    if (!canAddBottle()) return std::nullopt;
    board_.addEmptyBottle();
    // Undo keeps the bottle: every board a pour may go back to gets it too.
    for (Record& r : history_)
        r.before.addEmptyBottle();
    extraBottle_ = true;
    // A lifted bottle goes down with the new layout.
    lifted_.reset();
    return Event{.kind = Kind::ExtraBottle, .bottle = board_.bottleCount() - 1};
}

}  // namespace tintaro::puzzle
