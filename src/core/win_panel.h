#pragma once

namespace tintaro {

class GameManager;

// The level-complete panel of a GameManager's screen: shown with its spring and the stars one
// after another, and made ready again before the next screen.
void showWin(GameManager& gm);
void showStars(GameManager& gm);
void resetWin(GameManager& gm);

}  // namespace tintaro
