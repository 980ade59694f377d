/*
 * Keeps the scene tree: a node is owned by the list it sits in, either its parent's children or
 * one of the engine's two root lists, and reordering or reparenting moves that ownership. Only
 * local position, rotation and scale are stored; world values are worked out on each call by
 * walking the parents, so they depend on where the node hangs at that moment. Removal goes in
 * steps: a node is marked and handed to the engine's schedule, its components are told, and the
 * destructor frees children before components.
 */
#include "platform/scene/node.h"

#include <algorithm>
#include <cassert>

#include "platform/scene/engine.h"

namespace tintaro {

Node::Node(Engine& engine, std::string n) : name(std::move(n)), engine_(&engine) {}

Node::~Node() {
    // Children first, then components, so nothing outlives what it points into.
    children_.clear();
    components_.clear();
}

Node* Node::root() {
    Node* n = this;
    while (n->parent_)
        n = n->parent_;
    return n;
}

// The reference stays good while more children are added, since the list holds pointers and the
// nodes themselves don't move.
Node& Node::addChild(std::string childName) {
    auto child = std::make_unique<Node>(*engine_, std::move(childName));
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

Node* Node::findChild(std::string_view childName) const {
    for (const auto& c : children_)
        if (c->name == childName) return c.get();
    return nullptr;
}

std::vector<std::unique_ptr<Node>>& Node::parentSiblings() {
    if (parent_) return parent_->children_;
    auto& roots = engine_->roots_;
    for (const auto& r : roots)
        if (r.get() == this) return roots;
    // Reached for any parentless node not among the screen's roots, so a node in neither list gets
    // -1 from siblingIndex().
    return engine_->persistent_;
}

int Node::siblingIndex() const {
    auto& sibs = const_cast<Node*>(this)->parentSiblings();
    for (std::size_t i = 0; i < sibs.size(); ++i)
        if (sibs[i].get() == this) return static_cast<int>(i);
    return -1;
}

void Node::setSiblingIndex(int index) {
    auto& sibs = parentSiblings();
    const int from = siblingIndex();
    if (from < 0) return;
    // The index is the final place, counted after removal: moving A to 2 in A B C D gives B C A D.
    index = std::clamp(index, 0, static_cast<int>(sibs.size()) - 1);
    auto self = std::move(sibs[from]);
    sibs.erase(sibs.begin() + from);
    sibs.insert(sibs.begin() + index, std::move(self));
}

// The caller becomes the owner; dropping the result destroys the whole subtree.
std::unique_ptr<Node> Node::detach() {
    auto& sibs = parentSiblings();
    const int i = siblingIndex();
    assert(i >= 0);
    auto self = std::move(sibs[i]);
    sibs.erase(sibs.begin() + i);
    parent_ = nullptr;
    return self;
}

bool Node::isDescendantOf(const Node& other) const {
    for (const Node* n = this; n; n = n->parent_)
        if (n == &other) return true;
    return false;
}

void Node::setParent(Node& newParent, bool keepWorld) {
    // The descendant test also covers the node itself; a cycle would leave the parent walks
    // without an end.
    if (&newParent == parent_ || newParent.isDescendantOf(*this)) return;
    // World values must be read before detaching, while the old parents still count.
    const Vec3 worldPos = position();
    const float worldRot = rotation();
    const Vec3 worldScale = lossyScale();
    auto self = detach();
    self->parent_ = &newParent;
    newParent.children_.push_back(std::move(self));
    if (keepWorld) {
        setPosition(worldPos);
        setRotation(worldRot);
        const Vec3 ps = newParent.lossyScale();
        // World scale 6 under a parent scaled 2 becomes local 3; a zero parent axis gives 0
        // instead of a division by zero.
        localScale = {ps.x != 0 ? worldScale.x / ps.x : 0, ps.y != 0 ? worldScale.y / ps.y : 0,
                      ps.z != 0 ? worldScale.z / ps.z : 0};
    }
}

bool Node::activeInHierarchy() const {
    for (const Node* n = this; n; n = n->parent_)
        if (!n->active_ || n->destroyPending_) return false;
    return true;
}

Affine Node::worldTransform() const {
    const Affine local = Affine::trs(localPosition, localRotation, localScale);
    return parent_ ? parent_->worldTransform() * local : local;
}

Vec3 Node::position() const {
    if (!parent_) return localPosition;
    const Vec2 p = parent_->worldTransform().apply({localPosition.x, localPosition.y});
    float z = localPosition.z;
    // Depth is a plain sum, untouched by scale: under an unrotated root at x 10, z 5 with scale 2,
    // local x 3, z 1 gives x 16, z 6.
    for (const Node* n = parent_; n; n = n->parent_)
        z += n->localPosition.z;
    return {p.x, p.y, z};
}

void Node::setPosition(const Vec3& world) {
    if (!parent_) {
        localPosition = world;
        return;
    }
    const Vec2 p = parent_->worldTransform().inverse().apply({world.x, world.y});
    const float parentZ = parent_->position().z;
    localPosition = {p.x, p.y, world.z - parentZ};
}

float Node::rotation() const {
    float r = 0;
    for (const Node* n = this; n; n = n->parent_)
        r += n->localRotation;
    return normalizeDegrees(r);
}

void Node::setRotation(float worldDegrees) {
    const float parentRot = parent_ ? parent_->rotation() : 0;
    localRotation = normalizeDegrees(worldDegrees - parentRot);
}

Vec3 Node::lossyScale() const {
    Vec3 s = localScale;
    for (const Node* n = parent_; n; n = n->parent_)
        s = {s.x * n->localScale.x, s.y * n->localScale.y, s.z * n->localScale.z};
    return s;
}

void Node::attach(std::unique_ptr<Component> c) {
    c->node_ = this;
    Component& ref = *c;
    components_.push_back(std::move(c));
    // Runs once the component has its node and is in the list, so awake() can use both.
    ref.awake();
    engine_->scheduleStart(ref);
}

void Node::destroy() {
    if (destroyPending_) return;
    destroyPending_ = true;
    engine_->scheduleDestroy(*this);
}

void Node::notifyDestroy() {
    for (auto& c : components_) {
        if (c->destroyed_) continue;
        // Set before onDestroy(), so a nested or repeated pass doesn't notify the component twice.
        c->destroyed_ = true;
        c->onDestroy();
        engine_->componentDestroyed(*c);
    }
    for (auto& ch : children_)
        ch->notifyDestroy();
}

std::string Node::path() const {
    std::vector<Node*> sibs;
    if (parent_) {
        for (const auto& c : parent_->children_)
            sibs.push_back(c.get());
    } else {
        sibs = engine_->drawOrder();
    }
    bool indexed = name.find('/') != std::string::npos || (!name.empty() && name[0] == '#');
    std::size_t index = 0;
    // Only earlier siblings are compared: of children a, b, a the first stays "a" and the third
    // becomes "#2", which matches findChild() returning the first of a name.
    for (; index < sibs.size() && sibs[index] != this; ++index)
        if (sibs[index]->name == name) indexed = true;
    std::string segment = indexed ? "#" + std::to_string(index) : name;
    return parent_ ? parent_->path() + "/" + segment : segment;
}

}  // namespace tintaro
