#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/scene/components.h"
#include "solver/level_file.h"

namespace tintaro {

class Node;

// Gives the lowest layer of a bottle the rounded bottom of the glass; only the look changes,
// the ball's sprite still names its colour.
class LiquidLook : public Component {
  public:
    TINTARO_COMPONENT(LiquidLook)
    void layout() override;
};

// Where the shipped level assets live: "<assets>/levels/<name>.json".
std::string levelAssetPath(const std::string& name);

// The bottles of a level asset, read and checked once. Nothing, with the file and the fault in
// `error`, when the asset is missing or malformed.
std::optional<solver::Bottles> readLevelAsset(const std::string& name, std::string* error);
// The same from a level file's path. Any fault of the file (unreadable, not a regular file,
// over kMaxLevelBytes, malformed, or a board with levelFaults) gives nothing and
// "<path>: <fault>".
std::optional<solver::Bottles> readLevelFile(const std::string& path, std::string* error);
// Reads a level file and builds its board under `parent`; null when the file is at fault.
Node* instantiateLevelFile(const std::string& path, Node& parent, std::string* error);

// Builds a level's board under `parent`: a "Level" root whose children are the bottles
// "Bottle0" … in file order; each bottle has a non-ball child 0 ("Base") followed by one "Ball"
// per ball, child 1 on top, each ball's image sprite its colour index in decimal. Bottles catch
// the pointer and stack their balls with a one-column grid from the bottom.
Node& buildLevel(const solver::Bottles& bottles, Node& parent);

// Appends bottle number `index` holding `balls` (top first) to a level root.
Node& addBottle(Node& level, int index, const std::vector<int>& balls);

// A layer of liquid (a ball): a child the bottle's grid stacks, drawn with an image. The base, a
// ball's symbol and the confetti that visits a completed bottle are none.
Image* layerImage(const Node* n);

// A hidden ball's sprite: it names no colour, so nothing that reads the nodes learns one.
inline constexpr const char* kHiddenBallSprite = "hidden";
// The "?" its glass draws over it.
inline constexpr const char* kHiddenMarkSprite = "hidden_mark";
// A ball's image sprite names its colour index in decimal.
std::string ballSprite(int colour);
// The colour index a ball's sprite names; nothing for any other sprite.
std::optional<int> colourOfBallSprite(const std::string& sprite);

}  // namespace tintaro
