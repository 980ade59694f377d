#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene/components.h"
#include "platform/scene/node.h"

namespace tintaro {

// How the nodes of one accepted move stood just before it, beyond what the model knows: enough to
// show it taken back exactly when the model takes it back.
struct MoveRecord {
    Weak<Node> source, target;
    std::string targetTag;        // the target's tag before the pour
    bool targetListening = true;  // whether its tap listener was on
    // The poured ball's look before it drained; its copy in the target fills vertically.
    FillMethod ballFillMethod = FillMethod::None;
    // Where the completion burst sat, for a pour that completes the target and takes it along.
    Weak<Node> confetiParent;
};

// The moves of one level, newest last, kept by the board view beside the model's own undo.
class MoveHistory {
  public:
    void push(MoveRecord r) { moves_.push_back(std::move(r)); }
    std::optional<MoveRecord> pop();
    std::size_t size() const { return moves_.size(); }
    bool empty() const { return moves_.empty(); }
    void clear() { moves_.clear(); }

  private:
    std::vector<MoveRecord> moves_;
};

// The record of a pour about to start from `source` into `target`, taken before anything moves.
MoveRecord recordMove(Node& source, Node& target, const Node& ball, const Node* confeti);

// Puts the target's top ball back on top of the source, reopens a target the move completed
// (tag, listener, and the completion burst back where it was, or under `fallbackParent`) and
// leaves everything else as it is. False, changing nothing, when its bottles are gone.
bool takeBack(const MoveRecord& r, Node* confeti, Node& fallbackParent);

}  // namespace tintaro
