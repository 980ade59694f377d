#include "platform/scene/scroll_list.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/scene/engine.h"
#include "platform/scene/input.h"
#include "platform/scene/node.h"

namespace tintaro {

namespace {

// A released list slows by e every this many seconds, the feel of the phones' own lists.
constexpr float kGlideTime = 0.5f;
// Angular frequency of the critically damped spring that brings an overscrolled list back.
constexpr float kBounceRate = 15;
// Speed past an end is capped at this many view heights a second, so a hard fling only
// overshoots a little.
constexpr float kBounceSpeedCap = 3;
// Below this speed (view heights a second) a glide has ended.
constexpr float kStopSpeed = 0.02f;
// A list gliding faster than this (view heights a second) catches a touch instead of letting a
// row beneath the finger take it.
constexpr float kCatchSpeed = 0.1f;
// Release speed comes from the moves of this last stretch of time.
constexpr double kVelocityWindow = 0.1;
// How stiff the pull past an end feels: 0 would not move, 1 would follow the finger.
constexpr float kRubber = 0.55f;
// A bounce this close to its end (view heights) has landed.
constexpr float kNear = 1e-4f;

}  // namespace

void RecyclingScrollList::awake() {
    Node& n = node();
    if (!n.getComponent<RectMask>()) n.addComponent<RectMask>();
    Node* c = n.findChild("Content");
    content_ = c ? c : &n.addChild("Content");
}

ScrollListDataSource* RecyclingScrollList::source() const {
    return dynamic_cast<ScrollListDataSource*>(delegate_.get());
}

void RecyclingScrollList::setDelegate(Component& source) {
    if (!dynamic_cast<ScrollListDataSource*>(&source))
        engine().log("scroll list: " + std::string(source.typeName()) + " is no data source");
    delegate_ = &source;
    reloadPending_ = true;
}

Node& RecyclingScrollList::GetCellView(const NodeTemplate& cellTemplate) {
    for (auto it = pool_.begin(); it != pool_.end(); ++it) {
        Node* v = it->view.get();
        if (!v || it->templateName != cellTemplate.name) continue;
        pool_.erase(it);
        v->setActive(true);
        return *v;
    }
    Node* parent = content_.get() ? content_.get() : &node();
    Node* v = nullptr;
    if (cellTemplate) {
        v = &cellTemplate.instantiate(engine(), parent);
    } else {
        engine().log("scroll list: cell template " + cellTemplate.name + " builds nothing");
        v = &parent->addChild(cellTemplate.name);
    }
    if (v->parent() != parent) v->setParent(*parent);
    made_.push_back({v, cellTemplate.name});
    ++created_;
    v->setActive(true);
    return *v;
}

void RecyclingScrollList::recycle(Node& view) {
    view.setActive(false);
    std::string name;
    for (const MadeView& m : made_)
        if (m.view.get() == &view) name = m.templateName;
    pool_.push_back({&view, name});
    if (ScrollListDataSource* s = source()) s->CellViewRecycled(*this, view);
}

void RecyclingScrollList::ReloadData(float scrollPositionFactor) {
    reloadPending_ = false;
    std::erase_if(made_, [](const MadeView& m) { return !m.view; });
    std::erase_if(pool_, [](const MadeView& m) { return !m.view; });
    for (const ActiveRow& r : std::exchange(active_, {}))
        if (Node* v = r.view.get()) recycle(*v);
    sizes_.clear();
    if (ScrollListDataSource* s = source()) {
        const int n = std::max(0, s->GetNumberOfCells(*this));
        for (int i = 0; i < n; ++i)
            sizes_.push_back(std::max(0.f, s->GetCellViewSize(*this, i)));
    }
    // Offsets once per reload, so finding the rows in view is a search, not a sum.
    tops_.resize(sizes_.size());
    bottoms_.resize(sizes_.size());
    float y = paddingTop;
    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        if (i > 0) y += spacing;
        tops_[i] = y;
        y += sizes_[i];
        bottoms_[i] = y;
    }
    contentLength_ = y + paddingBottom;
    stopMotion();
    position_ = std::clamp(scrollPositionFactor, 0.f, 1.f) * scrollSize();
    refresh();
}

float RecyclingScrollList::viewSize() const {
    return node().size ? node().size->y : 0;
}

float RecyclingScrollList::scrollSize() const {
    return std::max(0.f, contentLength_ - viewSize());
}

void RecyclingScrollList::setScrollPosition(float position) {
    stopMotion();
    position_ = std::clamp(position, 0.f, scrollSize());
    refresh();
}

void RecyclingScrollList::JumpToDataIndex(int dataIndex, float scrollerOffset, float cellOffset,
                                          bool useSpacing, Curve curve, float tweenTime) {
    if (reloadPending_) ReloadData(0);
    if (sizes_.empty()) return;
    const auto i = static_cast<std::size_t>(std::clamp(dataIndex, 0, cellCount() - 1));
    const float gap = useSpacing ? spacing : 0;
    const float target =
        tops_[i] - gap + cellOffset * (sizes_[i] + gap) - scrollerOffset * viewSize();
    const float to = std::clamp(target, 0.f, scrollSize());
    if (tweenTime <= 0) {
        setScrollPosition(to);
        return;
    }
    stopMotion();
    jump_ = {true, engine().time(), position_, to, tweenTime, curve};
}

void RecyclingScrollList::stopMotion() {
    velocity_ = 0;
    jump_.active = false;
    dragging_ = false;
    samples_.clear();
}

bool RecyclingScrollList::isMoving() const {
    return dragging_ || jump_.active || velocity_ != 0 || position_ < 0 || position_ > scrollSize();
}

std::vector<Node*> RecyclingScrollList::activeCellViews() const {
    std::vector<Node*> out;
    for (const ActiveRow& r : active_)
        if (Node* v = r.view.get()) out.push_back(v);
    return out;
}

int RecyclingScrollList::dataIndexOf(const Node& view) const {
    for (const ActiveRow& r : active_)
        if (r.view.get() == &view) return r.index;
    return -1;
}

void RecyclingScrollList::refresh() {
    if (refreshing_) return;
    refreshing_ = true;
    dirty_ = false;
    ScrollListDataSource* s = source();
    const float h = viewSize();
    // A row counts while any part of it is in view.
    int first = 0, last = -1;
    if (s && h > 0 && !sizes_.empty()) {
        first = static_cast<int>(std::upper_bound(bottoms_.begin(), bottoms_.end(), position_) -
                                 bottoms_.begin());
        last = static_cast<int>(std::lower_bound(tops_.begin(), tops_.end(), position_ + h) -
                                tops_.begin()) -
               1;
    }
    // Rows leaving go back first, so the rows arriving reuse their views.
    std::vector<ActiveRow> kept;
    for (const ActiveRow& r : std::exchange(active_, {})) {
        Node* v = r.view.get();
        if (!v) continue;
        if (r.index >= first && r.index <= last) {
            kept.push_back(r);
        } else {
            recycle(*v);
        }
    }
    active_ = std::move(kept);
    for (int i = first; i <= last; ++i) {
        auto firstFrom = [this, i] {
            return std::find_if(active_.begin(), active_.end(),
                                [i](const ActiveRow& r) { return r.index >= i; });
        };
        if (auto at = firstFrom(); at != active_.end() && at->index == i) continue;
        Node& v = s->GetCellView(*this, i, i);
        if (Node* c = content_.get(); c && v.parent() != c) v.setParent(*c);
        v.setActive(true);
        const auto k = static_cast<std::size_t>(i);
        // The pivot sits at its share of the row's slot; the row is centred across.
        v.localPosition.x = v.size ? (v.pivot.x - 0.5f) * v.size->x * v.localScale.x : 0;
        v.localPosition.y = -(tops_[k] + (1 - v.pivot.y) * sizes_[k]);
        active_.insert(firstFrom(), ActiveRow{i, &v});
    }
    placeContent();
    refreshing_ = false;
}

void RecyclingScrollList::placeContent() {
    Node* c = content_.get();
    if (!c) return;
    const Node& n = node();
    const Vec2 size = n.size.value_or(Vec2{0, 0});
    c->localPosition.x = (0.5f - n.pivot.x) * size.x;
    c->localPosition.y = (1 - n.pivot.y) * size.y + position_;
}

void RecyclingScrollList::update() {
    const double now = engine().time();
    const float dt = lastUpdate_ < 0 ? 0 : static_cast<float>(std::max(0.0, now - lastUpdate_));
    lastUpdate_ = now;
    if (jump_.active) {
        const float p =
            jump_.duration > 0 ? static_cast<float>((now - jump_.start) / jump_.duration) : 1;
        if (p >= 1 - 1e-5f) {
            position_ = jump_.to;
            jump_.active = false;
        } else {
            position_ = lerp(jump_.from, jump_.to, easeCurve(jump_.curve, p));
        }
        dirty_ = true;
    } else if (!dragging_ && dt > 0 && isMoving()) {
        glide(dt);
        dirty_ = true;
    }
    if (dirty_) refresh();
}

void RecyclingScrollList::layout() {
    // Also catches a view resized since the last frame.
    if (reloadPending_) {
        ReloadData(0);
    } else {
        refresh();
    }
}

void RecyclingScrollList::glide(float dt) {
    const float h = std::max(viewSize(), 1.f);
    const float end = scrollSize();
    if (position_ >= 0 && position_ <= end) {
        // Exponential slowing, integrated exactly so any frame rate travels the same path.
        const float k = std::exp(-dt / kGlideTime);
        position_ += velocity_ * kGlideTime * (1 - k);
        velocity_ *= k;
        if (std::fabs(velocity_) < kStopSpeed * h) velocity_ = 0;
        if (position_ < 0 || position_ > end)
            velocity_ = std::clamp(velocity_, -kBounceSpeedCap * h, kBounceSpeedCap * h);
        return;
    }
    // Past an end: a critically damped spring, solved exactly, pulls it back without swinging
    // through.
    const float bound = position_ < 0 ? 0 : end;
    const float x0 = position_ - bound, v0 = velocity_;
    const float w = kBounceRate, e = std::exp(-w * dt);
    const float x = (x0 + (v0 + w * x0) * dt) * e;
    const float v = (v0 - w * (v0 + w * x0) * dt) * e;
    if (x * x0 <= 0 || (std::fabs(x) < kNear * h && std::fabs(v) < kStopSpeed * h)) {
        position_ = bound;
        velocity_ = 0;
    } else {
        position_ = bound + x;
        velocity_ = v;
    }
}

bool RecyclingScrollList::takesPressAtOnce() const {
    if (dragging_) return false;
    return std::fabs(velocity_) > kCatchSpeed * std::max(viewSize(), 1.f) || position_ < 0 ||
           position_ > scrollSize();
}

float RecyclingScrollList::pointerY(const PointerEvent& e) const {
    const Vec2 world = engine().currentView().toWorld(e.screen);
    return node().worldTransform().inverse().apply(world).y;
}

// Past an end the list follows the finger less and less, never more than a view height.
float RecyclingScrollList::rubberBand(float raw) const {
    const float d = std::max(viewSize(), 1.f), end = scrollSize();
    auto band = [d](float over) { return over * kRubber * d / (over * kRubber + d); };
    if (raw < 0) return -band(-raw);
    if (raw > end) return end + band(raw - end);
    return raw;
}

float RecyclingScrollList::unRubberBand(float shown) const {
    const float d = std::max(viewSize(), 1.f), end = scrollSize();
    auto unband = [d](float r) {
        r = std::min(r, d * 0.999f);
        return r * d / (kRubber * (d - r));
    };
    if (shown < 0) return -unband(-shown);
    if (shown > end) return end + unband(shown - end);
    return shown;
}

void RecyclingScrollList::onPointerDown(const PointerEvent& e) {
    stopMotion();
    dragging_ = true;
    dragStartY_ = lastPointerY_ = pointerY(e);
    dragStartRaw_ = unRubberBand(position_);
    samples_.push_back({engine().time(), position_});
}

void RecyclingScrollList::dragTo(const PointerEvent& e) {
    // Finger up moves the content up, which is further down the list.
    lastPointerY_ = pointerY(e);
    position_ = rubberBand(dragStartRaw_ + lastPointerY_ - dragStartY_);
    const double now = engine().time();
    samples_.push_back({now, position_});
    std::erase_if(samples_, [now](const Sample& s) { return s.time < now - 2 * kVelocityWindow; });
    dirty_ = true;
}

void RecyclingScrollList::onPointerDrag(const PointerEvent& e) {
    if (dragging_) dragTo(e);
}

float RecyclingScrollList::releaseVelocity() const {
    const double now = engine().time();
    const Sample* oldest = nullptr;
    for (const Sample& s : samples_)
        if (s.time >= now - kVelocityWindow - 1e-9) {
            oldest = &s;
            break;
        }
    // A finger that rested before lifting left no recent samples and throws nothing.
    if (!oldest) return 0;
    const Sample& newest = samples_.back();
    const double span = newest.time - oldest->time;
    if (span <= 1e-6) return 0;
    return static_cast<float>((newest.position - oldest->position) / span);
}

void RecyclingScrollList::onPointerUp(const PointerEvent& e, bool) {
    if (!dragging_) return;
    // An up where the last move was adds no sample: a lift one frame later is no slowing down.
    if (pointerY(e) != lastPointerY_) dragTo(e);
    const float v = releaseVelocity();
    dragging_ = false;
    samples_.clear();
    const float h = std::max(viewSize(), 1.f);
    velocity_ = std::fabs(v) < kStopSpeed * h ? 0 : v;
    if (position_ < 0 || position_ > scrollSize())
        velocity_ = std::clamp(velocity_, -kBounceSpeedCap * h, kBounceSpeedCap * h);
}

void RecyclingScrollList::onPointerCancel() {
    dragging_ = false;
    samples_.clear();
    velocity_ = 0;
}

void RecyclingScrollList::describe(nlohmann::json& out) const {
    out["scrollPosition"] = position_;
    out["scrollSize"] = scrollSize();
    out["cellCount"] = cellCount();
    nlohmann::json rows = nlohmann::json::array();
    for (const ActiveRow& r : active_)
        if (r.view) rows.push_back(r.index);
    out["activeRows"] = std::move(rows);
    out["createdCellViews"] = created_;
    out["spacing"] = spacing;
    out["paddingTop"] = paddingTop;
    out["paddingBottom"] = paddingBottom;
    out["dragging"] = dragging_;
}

}  // namespace tintaro
