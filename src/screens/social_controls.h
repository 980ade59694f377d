#pragma once

#include "platform/scene/node.h"

namespace tintaro {

class GameManager;

// The game screen's share component, the camera on the level-complete panel and the rate
// prompt that follows a win.
void addGameSocialControls(Node& canvas, GameManager& gm);

}  // namespace tintaro
