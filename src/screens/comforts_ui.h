#pragma once

namespace tintaro {

class Comforts;
class Engine;
class Node;

// The comfort controls of the game screen: restart, undo and hint in a bar below the board with
// the move counter, and the hint's marker. They make a root of their own between the board and
// the screen's canvas, so the marker shows over the bottles and the panels still cover it all.
void buildComfortsLayer(Engine& engine, Comforts& comforts);

// The moves line of the level-complete panel's body, after the body's own children.
void addPanelMovesLine(Node& body, Comforts& comforts);

}  // namespace tintaro
