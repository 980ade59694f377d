#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "solver/board.h"
#include "solver/level_file.h"

namespace tintaro::puzzle {

// What one request did to the puzzle, for whoever shows it.
struct Event {
    enum class Kind {
        Lift,     // `bottle` is lifted
        PutDown,  // `bottle` is put down, nothing poured
        Switch,   // `from` is put down and `to` lifted instead
        Pour,     // one ball of `colour` from `from` to `to`; `completed` when it completed `to`
        Undo,     // the pour `from` -> `to` taken back; `completed` when it reopened `to`
        ExtraBottle,  // an empty bottle added as `bottle`
        Won,          // every bottle is empty or completed
        Reveal,       // the hidden ball `slot` (from the bottom) of `bottle` shows its `colour`
    };
    Kind kind = Kind::Lift;
    int bottle = -1;
    int from = -1;
    int to = -1;
    int colour = -1;
    bool completed = false;
    int slot = -1;
    friend bool operator==(const Event&, const Event&) = default;
};

// One level being played: the board, the lifted bottle, the moves made (for undo), the extra
// bottle and the win. The move rule is the solver's; this adds only what a player does around it.
class Play {
  public:
    explicit Play(const solver::Board& board) : board_(board) {}
    // With some balls hidden; a ball on top of its bottle is always in view.
    Play(const solver::Board& board, const solver::Hidden& hidden);
    // Nothing, with the fault in `error`, when no board can hold the bottles.
    static std::optional<Play> fromBottles(const solver::Bottles& bottles,
                                           std::string* error = nullptr,
                                           const solver::Hidden& hidden = {});

    // Hidden balls: a hidden ball is its true colour for every rule, and shows it once it is the
    // top of its bottle (a pour took the ball above it) or its bottle is completed. What has
    // been seen stays seen: undo puts balls back but hides nothing again.
    //
    // A tap on a bottle. Nothing lifted: lifts it when it holds a ball. A bottle lifted: pours
    // its top ball into the tapped one when the rule allows, else puts it down (and lifts the
    // tapped one instead when that is another bottle holding a ball). A completed bottle, or an
    // index outside the board, takes no taps.
    std::vector<Event> tap(int bottle);
    // Puts a lifted bottle down, then takes the last pour back.
    std::vector<Event> undo();
    // The empty bottle a video gives: one per level, never on a won board nor past kMaxBottles.
    bool canAddBottle() const;
    std::optional<Event> addBottle();

    const solver::Board& board() const { return board_; }
    int bottleCount() const { return board_.bottleCount(); }
    std::optional<int> lifted() const { return lifted_; }
    // Pours made and not taken back.
    int moves() const { return static_cast<int>(history_.size()); }
    bool won() const { return board_.isWon(); }
    bool extraBottle() const { return extraBottle_; }
    // Whether ball `fromBottom` of `bottle` (0 is the bottom ball) is still hidden.
    bool hidden(int bottle, int fromBottom) const;
    int hiddenCount() const;
    // The board as the player sees it: each bottle top first, a hidden ball as -1.
    solver::Bottles shown() const;
    // A move chosen from what is in view alone, for the hint while balls are hidden: one whose
    // ball uncovers a hidden one, onto its own colour before an empty bottle; failing that, a ball
    // onto its own colour. Nothing when neither is there.
    std::optional<solver::Move> uncoveringMove() const;

  private:
    // Shows the balls that have come into view; a pour that completed `to` shows its `colour`.
    void reveal(std::vector<Event>* out, int to = -1, int colour = -1);

    struct Record {
        solver::Move move;
        int colour = -1;
        bool completed = false;
        solver::Board before;
    };

    solver::Board board_;
    std::optional<int> lifted_;
    std::vector<Record> history_;
    bool extraBottle_ = false;
    // Per bottle, bit k set: ball k from the bottom is hidden. Only balls under the top are.
    std::array<std::uint8_t, solver::kMaxBottles> hidden_{};
};

}  // namespace tintaro::puzzle
