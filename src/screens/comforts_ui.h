#pragma once

namespace tintaro {

class Comforts;
class Engine;
class Node;

// The bar's controls, in layout units: the layout is 1080 wide on a phone about 411 dp wide
// (1 dp = 2.625 units), and a finger needs 48 dp (126 units).
inline constexpr float kControlSize = 128;

// The comfort controls of the game screen: restart and undo on the left of a bar below the
// board, the extra bottle and the hint on its right, the move counter between them, and the
// hint's marker. They make a root of their own between the board and
// the screen's canvas, so the marker shows over the bottles and the panels still cover it all.
void buildComfortsLayer(Engine& engine, Comforts& comforts);

// The panel asking before a restart throws moves away; on the screen's canvas, over the bars.
void addRestartPanel(Node& canvas, Comforts& comforts);

// The moves line of the level-complete panel's body, after the body's own children.
void addPanelMovesLine(Node& body, Comforts& comforts);

}  // namespace tintaro
