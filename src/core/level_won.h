#pragma once

namespace tintaro {

class GameManager;

// The level-won steps of a GameManager's screen, once its level test has passed: the sound, the
// progress stored (the day's win for the day's puzzle) and a short celebration on the solved
// board, then the level-complete panel with its spring and the stars one after another, and the
// way on to the next level.
void presentWin(GameManager& gm);
// How long the solved board celebrates before the panel comes in.
inline constexpr double kCelebrationSeconds = 1.3;
void showWinCard(GameManager& gm);
void showStars(GameManager& gm);
void hideWin(GameManager& gm);
// The next level becomes playable (the stored "value"), once per level.
void recordProgress(GameManager& gm);
void leaveForNextLevel(GameManager& gm);

}  // namespace tintaro
