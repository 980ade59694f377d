#pragma once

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
    };
    Kind kind = Kind::Lift;
    int bottle = -1;
    int from = -1;
    int to = -1;
    int colour = -1;
    bool completed = false;
    friend bool operator==(const Event&, const Event&) = default;
};

// One level being played: the board, the lifted bottle, the moves made (for undo), the extra
// bottle and the win. The move rule is the solver's; this adds only what a player does around it.
class Play {
  public:
    explicit Play(const solver::Board& board) : board_(board) {}
    // Nothing, with the fault in `error`, when no board can hold the bottles.
    static std::optional<Play> fromBottles(const solver::Bottles& bottles,
                                           std::string* error = nullptr);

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

  private:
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
};

}  // namespace tintaro::puzzle
