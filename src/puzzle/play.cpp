/*
 * Turns taps, undo and the extra bottle into changes of one level's board, and returns events that
 * tell a display what happened. The lifted bottle carries over from one tap to the next, and a
 * pour stores a copy of the board before it, which undo puts back whole. Hidden balls are bit
 * masks kept beside the board. They must be trimmed by reveal after a pour, once the board has
 * changed, and bits are only ever cleared after construction.
 */
#include "puzzle/play.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace tintaro::puzzle {

using Kind = Event::Kind;

Play::Play(const solver::Board& board, const solver::Hidden& hidden) : board_(board) {
    // Mask bits count from the bottom, so entry i of n balls becomes bit n - 1 - i: with 3 balls,
    // entry 0 is bit 2. Entries past the balls or bottles are ignored.
    for (int b = 0; b < board_.bottleCount() && b < static_cast<int>(hidden.size()); ++b) {
        const auto& h = hidden[static_cast<std::size_t>(b)];
        const int n = board_.ballCount(b);
        // Listed top first, as the balls are.
        for (int i = 0; i < n && i < static_cast<int>(h.size()); ++i)
            if (h[static_cast<std::size_t>(i)])
                hidden_[static_cast<std::size_t>(b)] |=
                    static_cast<std::uint8_t>(1u << (n - 1 - i));
    }
    // Clears the marks on top balls and completed bottles; there is no event list to fill yet.
    reveal(nullptr);
}

std::optional<Play> Play::fromBottles(const solver::Bottles& bottles, std::string* error,
                                      const solver::Hidden& hidden) {
    const auto board = solver::Board::fromBottles(bottles, {}, error);
    if (!board) return std::nullopt;
    return Play(*board, hidden);
}

bool Play::hidden(int bottle, int fromBottom) const {
    if (bottle < 0 || bottle >= board_.bottleCount() || fromBottom < 0 ||
        fromBottom >= solver::kCapacity)
        return false;
    return (hidden_[static_cast<std::size_t>(bottle)] >> fromBottom) & 1u;
}

int Play::hiddenCount() const {
    int n = 0;
    for (const std::uint8_t mask : hidden_)
        n += std::popcount(mask);
    return n;
}

solver::Bottles Play::shown() const {
    solver::Bottles out;
    for (int b = 0; b < board_.bottleCount(); ++b) {
        std::vector<int> balls = board_.balls(b);
        const int n = static_cast<int>(balls.size());
        for (int i = 0; i < n; ++i)
            if (hidden(b, n - 1 - i)) balls[static_cast<std::size_t>(i)] = -1;
        out.push_back(std::move(balls));
    }
    return out;
}

std::optional<solver::Move> Play::uncoveringMove() const {
    std::optional<solver::Move> intoEmpty, ontoColour;
    for (const solver::Move m : board_.legalMoves()) {
        const int n = board_.ballCount(m.from);
        const bool onto = board_.ballCount(m.to) > 0;
        // Ball n - 1 is the top one, so n - 2 is the ball this move would bring into view.
        if (n >= 2 && hidden(m.from, n - 2)) {
            if (onto) return m;
            if (!intoEmpty) intoEmpty = m;
        } else if (onto && !ontoColour) {
            ontoColour = m;
        }
    }
    // Reached only when no move both uncovers a ball and lands on a ball. Uncovering into an empty
    // bottle then beats a move that uncovers nothing, and within each group the first legal move
    // wins.
    return intoEmpty ? intoEmpty : ontoColour;
}

void Play::reveal(std::vector<Event>* out, int to, int colour) {
    for (int b = 0; b < board_.bottleCount(); ++b) {
        std::uint8_t& mask = hidden_[static_cast<std::size_t>(b)];
        if (mask == 0) continue;
        const bool completed = board_.isCompleted(b);
        // Nothing above the balls a bottle holds is hidden, and its top is in view; a completed
        // bottle is four of the colour that completed it, every ball in view.
        const int n = board_.ballCount(b);
        // The mask keeps only bits below the top: 0b011 with two balls left keeps bit 0 and shows
        // slot 1. An empty bottle is handled apart because n - 1 would be a negative shift.
        const auto kept = completed || n == 0
                              ? std::uint8_t{0}
                              : static_cast<std::uint8_t>(mask & ((1u << (n - 1)) - 1));
        const std::uint8_t shows = mask & static_cast<std::uint8_t>(~kept);
        mask = kept;
        if (!out) continue;
        for (int k = 0; k < solver::kCapacity; ++k) {
            if (!((shows >> k) & 1u)) continue;
            // A completed bottle's colour comes from the caller instead of its cell. One that is
            // not the pour's target is reported as -1.
            const int c = completed ? (b == to ? colour : -1) : solver::cellAt(board_.cell(b), k);
            out->push_back({.kind = Kind::Reveal, .bottle = b, .colour = c, .slot = k});
        }
    }
}

std::vector<Event> Play::tap(int bottle) {
    if (bottle < 0 || bottle >= board_.bottleCount() || board_.isCompleted(bottle)) return {};
    if (!lifted_) {
        if (board_.ballCount(bottle) == 0) return {};
        lifted_ = bottle;
        return {{.kind = Kind::Lift, .bottle = bottle}};
    }
    // The lift ends here whatever the tap leads to; only the switch at the end sets it again.
    const int from = *std::exchange(lifted_, std::nullopt);
    if (board_.canMove(from, bottle)) {
        // The colour and the board copy are both taken before apply, which removes the ball from
        // the source.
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
        // The source's new top exists only after apply. Events keep this order: the pour, the
        // balls it revealed, then the win.
        reveal(&out, bottle, colour);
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
    // A copy, because pop_back destroys the record that the board and the event still read from.
    const Record r = history_.back();
    history_.pop_back();
    // The masks need no trimming: bits are never set after construction, so those left were
    // already under a top on this earlier board.
    board_ = r.before;
    out.push_back({.kind = Kind::Undo,
                   .from = r.move.from,
                   .to = r.move.to,
                   .colour = r.colour,
                   .completed = r.completed});
    return out;
}

bool Play::canAddBottle() const {
    // The bottle limit also keeps the new index inside hidden_, where its mask is still zero.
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
    // The new bottle is the last one, so the bottle numbers in the history and the masks still
    // match. A bottle that was lifted gets no PutDown event of its own.
    return Event{.kind = Kind::ExtraBottle, .bottle = board_.bottleCount() - 1};
}

}  // namespace tintaro::puzzle
