#include "core/move_history.h"

#include "core/bottle_look.h"
#include "core/mouse_listner.h"

namespace tintaro {

std::optional<MoveRecord> MoveHistory::pop() {
    if (moves_.empty()) return std::nullopt;
    MoveRecord r = std::move(moves_.back());
    moves_.pop_back();
    return r;
}

MoveRecord recordMove(Node& source, Node& target, const Node& ball, const Node* confeti) {
    MoveRecord r;
    r.source = &source;
    r.target = &target;
    r.targetTag = target.tag;
    const auto* listener = target.getComponent<MouseListner>();
    r.targetListening = !listener || listener->enabled;
    if (const auto* img = ball.getComponent<Image>()) r.ballFillMethod = img->fillMethod;
    if (confeti) r.confetiParent = confeti->parent();
    return r;
}

bool takeBack(const MoveRecord& r, Node* confeti, Node& fallbackParent) {
    Node* source = r.source.get();
    Node* target = r.target.get();
    if (!source || !target) return false;
    // Child 0 is the base: the top ball follows it.
    Node* ball = target->child(1);
    if (!ball || !ball->getComponent<Image>() || ball->destroyPending()) return false;

    // The burst joins a bottle as its last child when a pour completes it; it must leave before
    // the bottle is open again, or it would count as one of its balls.
    if (confeti && confeti->parent() == target) {
        Node* back = r.confetiParent.get();
        confeti->setParent(back && back != target ? *back : fallbackParent, true);
    }
    ball->setParent(*source);
    ball->setSiblingIndex(1);
    ball->localScale = {1, 1, 1};
    ball->localRotation = 0;
    ball->localPosition.z = 0;
    if (auto* img = ball->getComponent<Image>()) {
        img->fillMethod = r.ballFillMethod;
        img->fill = 1;
    }
    target->tag = r.targetTag;
    // Open again: its cap comes off.
    if (r.targetTag != "complete") uncapBottle(*target);
    if (auto* listener = target->getComponent<MouseListner>())
        listener->enabled = r.targetListening;
    return true;
}

}  // namespace tintaro
