/*
 * Turns a node's size and pivot into its rectangle's corners, with the pivot at the origin.
 */
#include "platform/scene/custom_draw.h"

#include "platform/scene/node.h"

namespace tintaro {

LocalBox localRect(const Node& n) {
    const float w = n.size->x, h = n.size->y;
    const float x0 = -n.pivot.x * w, y0 = -n.pivot.y * h;
    return {x0, y0, x0 + w, y0 + h};
}

}  // namespace tintaro
