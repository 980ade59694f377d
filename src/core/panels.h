#pragma once

// The game screen's panels: a node shown or hidden as a whole whose first child is its box.

#include "platform/base/weak.h"
#include "platform/scene/component.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/scene/tween.h"

namespace tintaro {

inline void setShown(const Weak<Node>& n, bool on) {
    if (Node* x = n.get()) x->setActive(on);
}

inline Node* panelBox(const Weak<Node>& panel) {
    Node* p = panel.get();
    return p ? p->child(0) : nullptr;
}

// Shows the panel and springs its box to full size.
inline void openPanel(Component& owner, const Weak<Node>& panel) {
    if (Node* p = panel.get()) p->setActive(true);
    if (Node* b = panelBox(panel))
        owner.engine().tweens().scale(*b, {1, 1, 1}, atSpeed(3, Curve::Spring), &owner);
}

// Shrinks the box away; the caller hides the panel once it is gone.
inline void shrinkPanel(Component& owner, const Weak<Node>& panel) {
    if (Node* b = panelBox(panel))
        owner.engine().tweens().scale(*b, {0, 0, 0}, atSpeed(7, Curve::Linear), &owner);
}

}  // namespace tintaro
