#pragma once

#include <string>

#include "platform/scene/components.h"
#include "platform/scene/node.h"

namespace tintaro {

// A child with a rectangle at a local position, showing a sprite.
inline Node& addImageNode(Node& parent, const std::string& name, const std::string& sprite,
                          Vec2 size, Vec2 pos) {
    Node& n = parent.addChild(name);
    n.size = size;
    n.localPosition = {pos.x, pos.y, 0};
    n.addComponent<Image>().sprite = sprite;
    return n;
}

// A child with a rectangle at a local position, showing a text.
inline Node& addTextNode(Node& parent, const std::string& name, const std::string& value,
                         float fontSize, Vec2 pos, Vec2 size, bool bold, Color color) {
    Node& n = parent.addChild(name);
    n.size = size;
    n.localPosition = {pos.x, pos.y, 0};
    auto& t = n.addComponent<Text>();
    t.text = value;
    t.fontSize = fontSize;
    t.bold = bold;
    t.color = color;
    return n;
}

}  // namespace tintaro
