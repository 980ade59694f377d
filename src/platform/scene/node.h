#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/math.h"
#include "platform/base/weak.h"
#include "platform/scene/component.h"

namespace tintaro {

class Engine;

// A node of the scene tree. It owns its children and its components; destroying it
// destroys both. Positions are in world units; a node with a size has a rectangle
// (size in its own local units, placed by its pivot) that hit testing and drawing use.
class Node : public Tracked {
  public:
    Node(Engine& engine, std::string name);
    ~Node() override;

    std::string name;
    std::string tag;

    Engine& engine() const { return *engine_; }

    // Hierarchy.
    Node* parent() const { return parent_; }
    Node* root();
    std::size_t childCount() const { return children_.size(); }
    Node* child(std::size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    Node& addChild(std::string childName);
    Node* findChild(std::string_view childName) const;
    // Moves this node under another parent (never a root; use Engine for those).
    // keepWorld keeps its world position, angle and scale.
    void setParent(Node& newParent, bool keepWorld = false);
    int siblingIndex() const;
    void setSiblingIndex(int index);
    void setAsLastSibling() { setSiblingIndex(static_cast<int>(parentSiblings().size()) - 1); }
    bool isDescendantOf(const Node& other) const;

    // Shown or hidden.
    bool activeSelf() const { return active_; }
    void setActive(bool active) { active_ = active; }
    bool activeInHierarchy() const;

    // Transform. Rotation is about the axis out of the screen, degrees counter-clockwise.
    Vec3 localPosition;
    Vec3 localScale{1, 1, 1};
    float localRotation = 0;
    Vec3 position() const;
    void setPosition(const Vec3& world);
    float rotation() const;  // world angle
    void setRotation(float worldDegrees);
    Vec3 lossyScale() const;
    Affine worldTransform() const;

    std::optional<Vec2> size;
    Vec2 pivot{0.5f, 0.5f};
    // Grid layouts skip a node that asks to be left out.
    bool ignoreLayout = false;

    // Components.
    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        attach(std::move(owned));
        return ref;
    }
    template <class T>
    T* getComponent() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
        return nullptr;
    }
    template <class T>
    T* getComponentInChildren() const {
        if (auto* t = getComponent<T>()) return t;
        for (const auto& ch : children_)
            if (auto* t = ch->getComponentInChildren<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Destroys at the end of the frame (immediately hidden from updates and hit tests).
    void destroy();
    bool destroyPending() const { return destroyPending_; }

    // Path from its root, segments as the automation protocol writes them.
    std::string path() const;

  private:
    friend class Engine;
    void attach(std::unique_ptr<Component> c);
    std::vector<std::unique_ptr<Node>>& parentSiblings();
    std::unique_ptr<Node> detach();
    void notifyDestroy();

    Engine* engine_;
    Node* parent_ = nullptr;
    bool active_ = true;
    bool destroyPending_ = false;
    std::vector<std::unique_ptr<Node>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace tintaro
