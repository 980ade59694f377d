#pragma once

#include <string>

#include "platform/components.h"
#include "platform/engine.h"
#include "platform/node.h"

// Small builders for the screens' user-interface nodes, in layout units.
namespace tintaro::ui {

// A root scaled from layout units to world units, centred on the camera.
Node& canvas(Engine& engine, const std::string& name);
Node& image(Node& parent, const std::string& name, const std::string& sprite, Vec2 size, Vec2 pos);
Node& text(Node& parent, const std::string& name, const std::string& text, float fontSize, Vec2 pos,
           Vec2 size, bool bold, Color color);
// An image with a label that calls `op` of `target` when tapped.
Node& button(Node& parent, const std::string& name, const std::string& sprite, Vec2 size, Vec2 pos,
             const std::string& label, Component& target, const std::string& op);

}  // namespace tintaro::ui
