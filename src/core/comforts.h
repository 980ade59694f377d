#pragma once

#include <optional>
#include <string>

#include "core/hint_search.h"
#include "platform/scene/components.h"
#include "solver/board.h"

namespace tintaro {

class GameManager;
class Preferences;

// Stored keys of our own, beside the game's: the colour-symbol switch (1 on, absent on) and the
// fewest moves each level has been won in ("bestMoves" + level number; absent: never won).
inline constexpr const char* kColourSymbolsKey = "colourSymbols";
std::string bestMovesKey(int level);
bool colourSymbolsOn(const Preferences* prefs);

// The game screen's comforts around the puzzle: undo, restart, the hint, an extra bottle for a
// video, the colour symbols on the balls and the move counter with the best count. It sits beside
// the `GameManager` on the main camera, which tells it about every accepted move and the win.
class Comforts : public Component {
  public:
    TINTARO_COMPONENT(Comforts)

    // Configured by the screen.
    Weak<Text> moveText;      // the counter on the board
    Weak<Text> panelMoves;    // its line on the level-complete panel
    Weak<Node> hintHand;      // the hint's own marker
    Weak<Node> restartPanel;  // asks before moves are thrown away
    Weak<Node> bottleButton;  // an extra empty bottle for a video; only while one can be added

    // Boards the hint search generates per frame: about 1 ms on a desktop core (bench_hint).
    static constexpr std::size_t kHintWorkPerFrame = 1500;
    static constexpr float kHintPulseSeconds = 1.2f;

    void start() override;
    void layout() override;

    // The controls.
    void undoMove();
    // Starts the level over at once when no move would be lost, else asks first.
    void restartLevel();
    void restartYes();
    void restartNo();
    void hintMove();
    // Shows a rewarded video for one more empty bottle, by the same road as the skip offer.
    void extraBottle();
    // The back key: closes the restart question when it is open (true), so the key does not
    // open the quit panel over it.
    bool backPressed();

    // From the game screen's controller: a board was placed (the day's puzzle is placed frames
    // after the screen starts), a pour is about to start, and the level is won.
    void showBottleButton();
    void moveAccepted();
    void levelWon();
    // From the controller: the extra bottle stands on the board.
    void bottleAdded();

    // Pours made and not taken back, as the model counts them.
    int moves() const;
    bool symbolsShown() const { return symbols_; }
    // The move the marker shows, by bottle index; nothing while no hint is shown.
    const std::optional<solver::Move>& shownHint() const { return shown_; }
    bool hintSearching() const { return searching_; }

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    GameManager* game() const;
    Node* bottleNode(int index) const;
    Routine hintRoutine();
    void placeHand(int bottle);
    static void deadBoardNotice();
    void dropHint();
    void showMoves();
    void hideRestartPanel();
    void startOver();
    void syncSymbols(Node& ball);

    HintSearch search_;
    bool symbols_ = true;
    bool searching_ = false;
    bool restartClosing_ = false;
    std::optional<solver::Move> shown_;
};

}  // namespace tintaro
