/*
 * Runs the scene frame by frame: pointer input, starts, updates, timers, routines, animations,
 * posted work, layout and drawing, then captures, destruction and screen changes. Callbacks may
 * add, stop or destroy almost anything, so each phase takes a list of its work first and checks
 * each entry again before calling it. Nodes destroyed during a frame are only queued and go at its
 * end, which keeps raw pointers valid within a phase. The queue filled by post is guarded by a
 * mutex; the timers, routines and other queues have no lock.
 */
#include "platform/scene/engine.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/scene/components.h"
#include "platform/scene/node.h"
#include "platform/storage/preferences.h"

namespace tintaro {

namespace {
// Slack in seconds when due times are compared, so a rounding error does not push a timer or
// routine to the next frame.
constexpr double kEpsilon = 1e-9;
}

float View::pixelsPerLayoutUnit() const {
    // The smaller ratio makes the whole layout area fit; the other axis has room to spare.
    return std::min(screenW / kLayoutWidth, screenH / kLayoutHeight);
}

float View::pixelsPerWorldUnit() const {
    // The layout height shows the full world height, which is twice halfHeight.
    return pixelsPerLayoutUnit() * kLayoutHeight / (2 * halfHeight);
}

Vec2 View::toScreen(Vec2 world) const {
    const float k = pixelsPerWorldUnit();
    // World y points up and screen y down, hence the minus. The camera's position lands in the
    // middle of the screen.
    return {screenW / 2.f + (world.x - camera.x) * k, screenH / 2.f - (world.y - camera.y) * k};
}

Vec2 View::toWorld(Vec2 screen) const {
    const float k = pixelsPerWorldUnit();
    return {camera.x + (screen.x - screenW / 2.f) / k, camera.y - (screen.y - screenH / 2.f) / k};
}

Vec2 View::layoutSize() const {
    const float s = pixelsPerLayoutUnit();
    // Written as a negation so that NaN is caught along with zero, before the divisions below.
    if (!(s > 0)) return {kLayoutWidth, kLayoutHeight};
    // The axis that limits the scale comes out at its layout constant and the other grows to fill
    // the screen. The max also stops rounding from going below the constants.
    return {std::max(kLayoutWidth, screenW / s), std::max(kLayoutHeight, screenH / s)};
}

Engine::Engine(Services services) : services_(services) {}

Engine::~Engine() {
    // Trees are torn down in the body, while the engine's members still exist: components use the
    // engine as they go, as AudioSource does to stop its voice.
    destroyTree(roots_);
    destroyTree(persistent_);
    routines_.clear();
}

void Engine::log(const std::string& line) {
    if (services_.log) services_.log->write(line);
}

void Engine::record(nlohmann::json event) {
    if (services_.events) services_.events->record(std::move(event));
}

void Engine::registerScreen(const std::string& name, ScreenBuilder builder) {
    // Registering a name again replaces its builder.
    screens_[name] = std::move(builder);
}

void Engine::loadScreen(const std::string& name) {
    // Only notes the name, so the calling component outlives the call. runFrame makes the switch
    // at its end, and the last name asked for in a frame wins.
    pendingScreen_ = name;
}

void Engine::startScreen(const std::string& name) {
    doScreenLoad(name);
}

Node& Engine::createRoot(std::string name) {
    // Nodes are held by pointer, so the returned reference stays valid when the list grows.
    roots_.push_back(std::make_unique<Node>(*this, std::move(name)));
    return *roots_.back();
}

// Moves ownership to the list that doScreenLoad leaves alone. The node's address does not change.
// A node with a parent, or one already persistent, is left as it is.
void Engine::makePersistent(Node& root) {
    if (root.parent()) return;
    for (auto it = roots_.begin(); it != roots_.end(); ++it) {
        if (it->get() == &root) {
            persistent_.push_back(std::move(*it));
            roots_.erase(it);
            return;
        }
    }
}

// Persistent roots come last. hitTest lets later nodes win, so they also take the pointer before
// the screen's own roots.
std::vector<Node*> Engine::drawOrder() const {
    std::vector<Node*> all;
    all.reserve(roots_.size() + persistent_.size());
    for (const auto& r : roots_)
        all.push_back(r.get());
    for (const auto& r : persistent_)
        all.push_back(r.get());
    return all;
}

// Walks one level per path segment. A segment is a name, where the first match not being destroyed
// wins, or # and an index: "board/#2/label" is the root board, its third child, then that child's
// label. Returns null as soon as a segment has no match.
Node* Engine::find(const std::string& path) const {
    std::vector<Node*> level = drawOrder();
    Node* found = nullptr;
    std::size_t pos = 0;
    // The equality lets an empty path or a trailing slash yield an empty segment, which is looked
    // up as a name.
    while (pos <= path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::string seg =
            path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        found = nullptr;
        // Eight digits at most, so stoul cannot overflow. Anything longer, or a lone #, is treated
        // as a name.
        if (seg.size() > 1 && seg[0] == '#' &&
            seg.find_first_not_of("0123456789", 1) == std::string::npos && seg.size() < 9) {
            const std::size_t i = std::stoul(seg.substr(1));
            if (i < level.size()) found = level[i];
        } else {
            for (Node* n : level)
                if (n->name == seg && !n->destroyPending()) {
                    found = n;
                    break;
                }
        }
        if (!found) return nullptr;
        if (slash == std::string::npos) break;
        level.clear();
        for (const auto& c : found->children())
            level.push_back(c.get());
        pos = slash + 1;
    }
    return found;
}

void Engine::setTime(double now) {
    now_ = now;
    tweens_.setTime(now);
}

void Engine::runFrame(double now) {
    // While this is set, scheduleDestroy queues nodes instead of freeing them, so no phase below
    // loses a node it is working on.
    inFrame_ = true;
    screenUndrawn_ = false;
    // Counted before the routines run, because a next-frame wait compares its own frame number
    // with this one.
    ++frames_;
    setTime(now);

    input_.beginFrame();
    for (const PointerEvent& e : input_.takeQueued())
        dispatchPointer(e);

    runStarts();
    runUpdates();
    runTimers();
    runRoutines(RoutineWait::Kind::Seconds);
    tweens_.advance(now_);
    runPosted();
    runLayout();
    if (drawEveryFrame && renderer_) renderer_->render(*this);
    runRoutines(RoutineWait::Kind::EndOfFrame);
    runCaptures();
    flushDestroyed();
    // The name is cleared before the builder runs, so a loadScreen call made by the new screen is
    // kept for the next frame's end.
    if (!pendingScreen_.empty()) doScreenLoad(std::exchange(pendingScreen_, {}));
    if (services_.prefs) services_.prefs->tick(now_);
    inFrame_ = false;
}

namespace {

bool takesPointer(const Node& n) {
    for (const auto& c : n.components())
        if (c->handlesPointer() && c->isActiveAndEnabled()) return true;
    return false;
}

// Weak references, because a handler may destroy others in the list. Disabled handlers are
// included here; callers test each one just before its call, since an earlier handler may have
// switched it off.
std::vector<Weak<Component>> pointerHandlers(const Node& n) {
    std::vector<Weak<Component>> handlers;
    for (const auto& c : n.components())
        if (c->handlesPointer()) handlers.emplace_back(c.get());
    return handlers;
}

Component* dragWanter(const Node& n) {
    // It must handle the pointer too, since it will be sent the down and drag calls when it takes
    // over.
    for (const auto& c : n.components())
        if (c->wantsDrag() && c->handlesPointer() && c->isActiveAndEnabled()) return c.get();
    return nullptr;
}

}  // namespace

float Engine::dragThreshold() const {
    // A share of the screen, so a finger's wobble counts the same on every density.
    return std::max(8.f, 0.01f * static_cast<float>(std::min(view_.screenW, view_.screenH)));
}

// A down picks the pressed node and, if an ancestor scrolls, the component that may take the press
// over. Moves go to the pressed node until the threshold is passed, then to the taker. An up ends
// the press. Moves and ups with no live pressed node are ignored.
void Engine::dispatchPointer(const PointerEvent& e) {
    input_.lastPointer = e.screen;
    if (e.phase == PointerEvent::Phase::Down) {
        Node* hit = hitTest(e.screen);
        lastHit_ = hit;
        lastHitPath_ = hit ? hit->path() : std::string();
        pressed_.reset();
        dragTaker_.reset();
        pressDown_ = e;
        Node* pressed = hit;
        // Climbs to the nearest node that handles the pointer, so touching a label inside a button
        // presses the button.
        while (pressed && !takesPointer(*pressed))
            pressed = pressed->parent();
        if (!pressed) return;
        Component* taker = nullptr;
        // A pressed node that scrolls by itself keeps the press; otherwise the nearest scrolling
        // ancestor is the candidate.
        if (!dragWanter(*pressed))
            for (Node* n = pressed->parent(); n && !taker; n = n->parent())
                taker = dragWanter(*n);
        // The ancestor gets the press directly and the node beneath it never sees a down.
        if (taker && taker->takesPressAtOnce()) {
            pressed = &taker->node();
            taker = nullptr;
        }
        pressed_ = pressed;
        dragTaker_ = taker;
        for (auto& h : pointerHandlers(*pressed))
            if (h && h->isActiveAndEnabled()) h->onPointerDown(e);
        return;
    }
    Node* pressed = pressed_.get();
    if (!pressed) return;
    if (e.phase == PointerEvent::Phase::Move) {
        const float dx = e.screen.x - pressDown_.screen.x, dy = e.screen.y - pressDown_.screen.y;
        Component* taker = dragTaker_.get();
        if (taker && std::sqrt(dx * dx + dy * dy) > dragThreshold()) {
            // Cleared first so the handover happens once per press. The old node's handlers are
            // cancelled before the new node's are told anything.
            dragTaker_.reset();
            for (auto& h : pointerHandlers(*pressed))
                if (h && h->isActiveAndEnabled()) h->onPointerCancel();
            // A cancel handler may have switched the taker off; the press is then dropped.
            if (!taker->isActiveAndEnabled()) {
                pressed_.reset();
                return;
            }
            pressed_ = &taker->node();
            for (auto& h : pointerHandlers(taker->node()))
                if (h && h->isActiveAndEnabled()) {
                    // Replaying the original down point lets the drag count the distance already
                    // travelled.
                    h->onPointerDown(pressDown_);
                    h->onPointerDrag(e);
                }
            return;
        }
        for (auto& h : pointerHandlers(*pressed))
            if (h && h->isActiveAndEnabled()) h->onPointerDrag(e);
        return;
    }
    const auto handlers = pointerHandlers(*pressed);
    Node* over = hitTest(e.screen);
    const bool same = over && over->isDescendantOf(*pressed);
    // The press is cleared before the handlers run, so whatever they do, no press is left open.
    // The handler list and the hit test were taken beforehand for that reason.
    pressed_.reset();
    dragTaker_.reset();
    for (auto& h : handlers)
        if (h && h->isActiveAndEnabled()) h->onPointerUp(e, same);
}

// The first active root whose camera is marked main sets the view. With none, the stored view is
// used unchanged.
View Engine::currentView() const {
    View v = view_;
    for (Node* root : drawOrder()) {
        if (!root->activeInHierarchy()) continue;
        if (auto* cam = root->getComponentInChildren<Camera>(); cam && cam->main) {
            const Vec3 p = cam->node().position();
            v.camera = {p.x, p.y};
            // A size of zero or less keeps the earlier half height, which pixelsPerWorldUnit
            // divides by.
            v.halfHeight = cam->orthographicSize > 0 ? cam->orthographicSize : v.halfHeight;
            break;
        }
    }
    return v;
}

std::optional<Rect> Engine::screenRect(const Node& node) const {
    return screenRect(node, currentView());
}

// Transforms the four corners and returns the upright box around them, so a turned node's box is
// larger than the node itself. A node without a size has none.
std::optional<Rect> Engine::screenRect(const Node& node, const View& v) const {
    if (!node.size) return std::nullopt;
    const Affine m = node.worldTransform();
    const float w = node.size->x, h = node.size->y;
    const float x0 = -node.pivot.x * w, y0 = -node.pivot.y * h;
    const Vec2 corners[4] = {{x0, y0}, {x0 + w, y0}, {x0, y0 + h}, {x0 + w, y0 + h}};
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const Vec2& c : corners) {
        const Vec2 s = v.toScreen(m.apply(c));
        minX = std::min(minX, s.x);
        maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
    }
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

namespace {

bool blocksNothing(const Node& n) {
    auto* group = n.getComponent<CanvasGroup>();
    return group && group->enabled && !group->blocksRaycasts;
}

// Whether the node's own rectangle, turned and scaled with it, holds the screen point. A turned
// node's screen box reaches past its corners over its neighbours, so the point is taken into
// the node's frame instead.
bool holds(const Engine& engine, const View& v, const Node& n, Vec2 p) {
    if (!n.size) return false;
    const Affine m = n.worldTransform();
    // Both off-diagonal terms are zero when there is no turn or skew, and the inverse is not
    // needed.
    if (m.b == 0 && m.c == 0) {
        // Unturned: the screen box is the rectangle.
        const auto r = engine.screenRect(n, v);
        return r && r->contains(p);
    }
    // A zero determinant has no inverse, and a node with no area cannot be hit.
    if (m.a * m.d - m.b * m.c == 0) return false;  // squashed flat
    const Vec2 local = m.inverse().apply(v.toWorld(p));
    const float w = n.size->x, h = n.size->y;
    const float x0 = -n.pivot.x * w, y0 = -n.pivot.y * h;
    // The min and max keep the test right when a negative size swaps the edges.
    return local.x >= std::min(x0, x0 + w) && local.x <= std::max(x0, x0 + w) &&
           local.y >= std::min(y0, y0 + h) && local.y <= std::max(y0, y0 + h);
}

// Visits a node before its children and overwrites best each time, so the last match wins:
// children over their parent, later siblings over earlier ones. An inactive, dying or non-blocking
// node takes its whole subtree out of the test.
void hitWalk(const Engine& engine, const View& v, Node& n, Vec2 p, Node*& best) {
    if (!n.activeSelf() || n.destroyPending() || blocksNothing(n)) return;
    bool target = false;
    for (const auto& c : n.components())
        if (c->enabled && c->raycastTarget()) target = true;
    if (target && holds(engine, v, n, p)) best = &n;
    if (const auto* mask = n.getComponent<RectMask>(); mask && mask->enabled) {
        // Outside the mask nothing beneath can be hit. A mask without a size clips nothing.
        if (n.size && !holds(engine, v, n, p)) return;
    }
    for (const auto& c : n.children())
        hitWalk(engine, v, *c, p, best);
}

}  // namespace

Node* Engine::hitTest(Vec2 screen) const {
    // The view is worked out once, so every node is tested against the same camera.
    const View v = currentView();
    Node* best = nullptr;
    for (Node* root : drawOrder())
        hitWalk(*this, v, *root, screen, best);
    return best;
}

// ---- timers ----

void Engine::invoke(Component& owner, std::string op, double delay, double interval, bool repeat) {
    // The sequence number identifies the timer after the list has changed and orders timers that
    // are due at the same time.
    timers_.push_back({Weak<Component>(&owner), std::move(op), now_ + delay,
                       std::max(interval, 0.0), repeat, ++timerSeq_});
}

void Engine::cancelInvoke(const Component& owner, std::string_view op, bool all) {
    std::erase_if(timers_,
                  [&](const Timer& t) { return t.owner.get() == &owner && (all || t.op == op); });
}

bool Engine::isInvoking(const Component& owner, std::string_view op) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.owner.get() == &owner && t.op == op; });
}

// Lists the due timers, then looks each one up again by number, because a call may add or cancel
// timers and so invalidate iterators. A timer fires at most once per frame, and one added by a
// call waits for a later frame.
void Engine::runTimers() {
    std::erase_if(timers_, [](const Timer& t) { return !t.owner; });
    std::vector<std::pair<double, unsigned long long>> due;
    for (const Timer& t : timers_)
        if (t.due <= now_ + kEpsilon) due.emplace_back(t.due, t.seq);
    // Earliest due first; ties run in the order they were set.
    std::sort(due.begin(), due.end());
    for (const auto& [when, seq] : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(),
                               [seq = seq](const Timer& t) { return t.seq == seq; });
        if (it == timers_.end()) continue;  // cancelled by an earlier call
        // Copied out because the entry may be erased below, or moved by the call itself.
        Weak<Component> owner = it->owner;
        std::string op = it->op;
        if (it->repeat) {
            // The next due time counts from the last due time, not from now, so the rhythm holds:
            // due 1.0, interval 0.5, frame at 1.02 gives 1.5. An interval of zero fires once per
            // frame.
            it->due =
                std::max(it->due + it->interval, it->interval > 0 ? it->due : now_ + kEpsilon);
        } else {
            timers_.erase(it);
        }
        if (Component* c = owner.get()) c->call(op);
    }
}

// ---- routines ----

void Engine::startRoutine(Component& owner, Routine routine) {
    // Held by pointer, so the reference below stays valid if the routine starts others and the
    // list grows.
    auto r = std::make_unique<RunningRoutine>();
    r->owner = &owner;
    r->ownerId = &owner;
    r->routine = std::move(routine);
    RunningRoutine& ref = *r;
    routines_.push_back(std::move(r));
    resumeRoutine(ref);
}

void Engine::resumeRoutine(RunningRoutine& r) {
    // Marks the routine as being on the call stack. If it stops its own owner's routines,
    // sweepRoutines must not free it until resume has returned.
    r.running = true;
    r.wait = r.routine.resume();
    r.running = false;
    r.due = now_ + r.wait.seconds;
    r.frame = frames_;
    // A finished routine is marked like a stopped one, so a single sweep removes both.
    if (r.routine.done()) r.cancelled = true;
    // The sweep may free r, so nothing may touch it afterwards. During a routine phase the sweep
    // is put off, because runRoutines still holds raw pointers.
    if (!inRoutinePhase_) sweepRoutines();
}

void Engine::stopRoutines(const Component& owner) {
    // Compared through the plain pointer, which works even once the weak reference is empty.
    for (auto& r : routines_)
        if (r->ownerId == &owner) r->cancelled = true;
    if (!inRoutinePhase_) sweepRoutines();
}

void Engine::sweepRoutines() {
    std::erase_if(routines_, [](const std::unique_ptr<RunningRoutine>& r) {
        return (r->cancelled || !r->owner) && !r->running;
    });
}

// Collects the routines that are ready, then resumes them, so one started or made to wait again
// meanwhile is not resumed twice in a pass. The Seconds pass also serves next-frame waits.
void Engine::runRoutines(RoutineWait::Kind kind) {
    std::vector<RunningRoutine*> ready;
    for (auto& r : routines_) {
        if (r->cancelled || !r->owner || r->running) continue;
        const bool due = r->wait.kind == kind || (kind == RoutineWait::Kind::Seconds &&
                                                  r->wait.kind == RoutineWait::Kind::NextFrame);
        if (!due) continue;
        if (r->wait.kind == RoutineWait::Kind::Seconds && r->due > now_ + kEpsilon) continue;
        // A next-frame wait begun in frame 7 is held back during frame 7 and resumes in frame 8.
        // The end-of-frame pass also takes waits begun in the current frame.
        if (r->wait.kind != RoutineWait::Kind::Seconds && r->frame >= frames_ &&
            kind != RoutineWait::Kind::EndOfFrame)
            continue;
        ready.push_back(r.get());
    }
    const bool outer = !inRoutinePhase_;
    inRoutinePhase_ = true;
    for (RunningRoutine* r : ready)
        if (!r->cancelled && r->owner) resumeRoutine(*r);
    if (outer) {
        inRoutinePhase_ = false;
        sweepRoutines();
    }
}

// ---- other phases ----

void Engine::post(std::function<void()> fn) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(fn));
    }
    // Called after the lock is released, so a listener may call hasPosted without deadlock.
    if (postListener_) postListener_();
}

void Engine::runPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(postedMutex_);
        // Swapped out so the functions run without the lock. Anything they post goes to the next
        // batch, which keeps this loop finite.
        batch.swap(posted_);
    }
    for (auto& fn : batch)
        fn();
}

bool Engine::hasPosted() const {
    std::lock_guard lock(postedMutex_);
    return !posted_.empty();
}

namespace {

// Raw pointers are safe here: inside a frame, destruction waits for the end of the frame.
template <class Fn>
void forEachComponent(const std::vector<Node*>& roots, Fn fn) {
    // The list is completed before the first call, so callbacks may add nodes or components
    // without disturbing the walk. Each component is checked again before its turn, since an
    // earlier one may have switched it off.
    std::vector<Component*> all;
    // Pushed in reverse so they are popped in draw order, parents before their children.
    std::vector<Node*> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n->activeSelf() || n->destroyPending()) continue;
        for (const auto& c : n->components())
            all.emplace_back(c.get());
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            stack.push_back(it->get());
    }
    for (Component* c : all)
        if (c->isActiveAndEnabled()) fn(*c);
}

}  // namespace

// Repeats until no component is ready, because a start may create others that must also start
// before this frame's updates. Those on inactive nodes stay queued.
void Engine::runStarts() {
    while (true) {
        std::vector<Weak<Component>> batch;
        std::vector<Weak<Component>> waiting;
        for (auto& w : toStart_) {
            Component* c = w.get();
            if (!c || c->started_ || c->destroyed_) continue;
            (c->isActiveAndEnabled() ? batch : waiting).push_back(w);
        }
        // Replaced before the calls, so components scheduled by a start land in the new list and
        // are seen by the next pass.
        toStart_ = std::move(waiting);
        if (batch.empty()) return;
        for (auto& w : batch) {
            if (Component* c = w.get(); c && !c->started_ && !c->destroyed_) {
                // Set before the call, so a nested pass cannot start the component a second time.
                c->started_ = true;
                c->start();
            }
        }
    }
}

void Engine::runUpdates() {
    forEachComponent(drawOrder(), [](Component& c) {
        // A component created during this frame's updates has not started yet and waits for the
        // next runStarts.
        if (c.started_) c.update();
    });
}

void Engine::runLayout() {
    forEachComponent(drawOrder(), [](Component& c) { c.layout(); });
}

void Engine::requestCapture(const std::string& path, std::function<void(bool)> done) {
    captures_.push_back({path, std::move(done)});
}

void Engine::runCaptures() {
    if (captures_.empty()) return;
    // Taken out first, so a done callback may ask for another capture, which is served in a later
    // frame.
    auto batch = std::exchange(captures_, {});
    bool drawn = false;
    if (renderer_) {
        // Laid out and drawn again, because end-of-frame routines may have changed the scene since
        // the frame was drawn.
        runLayout();
        renderer_->render(*this);
        drawn = true;
    }
    for (auto& c : batch) {
        std::string error;
        const bool ok = drawn && renderer_->saveFrame(c.path, &error);
        if (ok) {
            record({{"type", "capture"}, {"file", c.path}});
        } else {
            log("screen capture failed: " + (drawn ? error : std::string("nothing draws")));
        }
        if (c.done) c.done(ok);
    }
}

// Draws the scene as it stands, without advancing time or running updates. The error pointer is
// optional.
bool Engine::renderNow(const std::string& path, std::string* error) {
    if (!renderer_) {
        if (error) *error = "no renderer";
        return false;
    }
    runLayout();
    renderer_->render(*this);
    return renderer_->saveFrame(path, error);
}

void Engine::scheduleStart(Component& c) {
    toStart_.emplace_back(&c);
}

void Engine::scheduleDestroy(Node& n) {
    toDestroy_.emplace_back(&n);
    // Outside a frame no phase is walking the tree, so the node goes at once.
    if (!inFrame_) flushDestroyed();
}

void Engine::componentDestroyed(const Component& c) {
    // With the all flag set the empty operation name is not compared, and every timer of the
    // component goes.
    cancelInvoke(c, {}, true);
    stopRoutines(c);
}

void Engine::flushDestroyed() {
    // Taken out first, since an onDestroy may schedule more nodes.
    auto batch = std::exchange(toDestroy_, {});
    for (auto& w : batch) {
        Node* n = w.get();
        // Already gone when an ancestor earlier in the batch took it along.
        if (!n) continue;
        // Components are told while the node still hangs in the tree. detach then hands over
        // ownership, and the reset frees the node with all beneath it.
        n->notifyDestroy();
        auto owned = n->detach();
        owned.reset();
    }
    tweens_.dropDead();
}

void Engine::destroyTree(std::vector<std::unique_ptr<Node>>& roots) {
    // Every root is notified before the first is freed, so an onDestroy can still reach the other
    // roots.
    for (auto& r : roots)
        r->notifyDestroy();
    roots.clear();
    tweens_.dropDead();
}

// Replaces the current screen's roots and leaves the persistent ones. An unknown name is logged
// and the current screen stays.
void Engine::doScreenLoad(const std::string& name) {
    auto it = screens_.find(name);
    if (it == screens_.end()) {
        log("no screen named " + name);
        return;
    }
    animationFrameInterval = 0;
    destroyTree(roots_);
    active_ = name;
    it->second(*this);
    runStarts();
    // Laid out now, so the first input and any look at the tree find everything where the
    // first drawn frame shows it.
    runLayout();
    // Makes needsFrameNow ask for a frame until runFrame clears it.
    screenUndrawn_ = true;
    record({{"type", "scene"}, {"name", name}});
}

bool Engine::needsFrameNow() const {
    return !pendingScreen_.empty() || screenUndrawn_ || input_.hasQueued() || hasPosted();
}

// Tells a caller whether a frame is needed by now + horizon: work is waiting, something falls due
// in time, or a component keeps changing what it draws.
bool Engine::busyWithin(double now, double horizon) const {
    if (needsFrameNow()) return true;
    if (nextDueTime() <= now + horizon) return true;
    bool drawing = false;
    forEachComponent(drawOrder(), [&](Component& c) { drawing = drawing || c.keepsDrawing(); });
    return drawing;
}

double Engine::nextDueTime() const {
    // An animation still waiting out its delay changes nothing until then.
    double next = tweens_.nextChange();
    for (const Timer& t : timers_)
        next = std::min(next, t.due);
    for (const auto& r : routines_) {
        if (r->cancelled) continue;
        // Waits counted in frames have no time of their own, so they count as due now.
        next = std::min(next, r->wait.kind == RoutineWait::Kind::Seconds ? r->due : now_);
    }
    if (services_.prefs)
        if (const auto due = services_.prefs->writeDue()) next = std::min(next, *due);
    return next;
}

}  // namespace tintaro
