#pragma once

#include <functional>
#include <string>

namespace tintaro {

class Engine;
class Node;

// A named recipe for a subtree, standing in for a prefab: every instantiation builds a fresh
// copy. With a parent the copy goes beneath it, without one it becomes a root of the engine.
struct NodeTemplate {
    std::string name;
    std::function<Node&(Engine& engine, Node* parent)> build;

    explicit operator bool() const { return static_cast<bool>(build); }
    Node& instantiate(Engine& engine, Node* parent = nullptr) const {
        return build(engine, parent);
    }
};

}  // namespace tintaro
