#include "core/board_view.h"

#include <algorithm>

#include "audio/music_manager.h"
#include "core/bottle_drawing.h"
#include "core/bottle_look.h"
#include "core/game_manager.h"
#include "core/level_loader.h"
#include "core/mouse_listner.h"
#include "platform/scene/engine.h"

namespace tintaro {

namespace {

// Layout units of the reference screen: the lowest edge of the top bar's controls, and the
// floor the three-row board stands on, clear of the control bar.
constexpr float kTopBarBottom = 770;
constexpr float kThreeRowFloor = -640;
constexpr float kSideMargin = 20;
constexpr float kLiftClearance = 10;
// The lift, 5 world units, in layout units.
constexpr float kLiftLayout = BoardView::kLift * kLayoutPerWorld;

}  // namespace

Node& BoardView::build(const solver::Bottles& bottles, Node& parent) {
    Node& level = buildLevel(bottles, parent);
    bottles_.clear();
    order_.clear();
    for (int i = 0; i < static_cast<int>(bottles.size()); ++i) {
        bottles_.emplace_back(level.child(static_cast<std::size_t>(i)));
        order_.push_back(i);
    }
    history_.clear();
    return level;
}

Node* BoardView::ballAt(int index, int fromBottom) const {
    Node* b = bottle(index);
    if (!b || fromBottom < 0) return nullptr;
    // Stacked top first in child order: the bottom ball is the last layer.
    const auto& kids = b->children();
    int k = 0;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (layerImage(it->get()) && k++ == fromBottom) return it->get();
    return nullptr;
}

void BoardView::hide(const puzzle::Play& play) {
    for (int b = 0; b < count(); ++b)
        for (int k = 0; k < solver::kCapacity; ++k)
            if (play.hidden(b, k))
                if (Node* ball = ballAt(b, k))
                    ball->getComponent<Image>()->sprite = kHiddenBallSprite;
}

void BoardView::reveal(int index, int fromBottom, int colour) {
    Node* ball = ballAt(index, fromBottom);
    Image* img = layerImage(ball);
    if (!img || colour < 0) return;
    img->sprite = ballSprite(colour);
    // Turned edge-on and back, its colour showing as it comes round.
    ball->localScale.x = 0;
    gm_.engine().tweens().scale(*ball, {1, ball->localScale.y, ball->localScale.z},
                                over(kRevealSeconds), &gm_);
}

Node* BoardView::bottle(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return bottles_[static_cast<std::size_t>(index)].get();
}

std::optional<int> BoardView::indexOf(const Node* b) const {
    if (!b) return std::nullopt;
    for (int i = 0; i < count(); ++i)
        if (bottles_[static_cast<std::size_t>(i)].get() == b) return i;
    return std::nullopt;
}

int BoardView::shownBalls(int index) const {
    const puzzle::Play* play = gm_.play();
    const int balls =
        play && index >= 0 && index < play->bottleCount() ? play->board().ballCount(index) : 0;
    return balls + (gm_.pour().source() == index ? 1 : 0);
}

std::optional<int> BoardView::atPosition(std::size_t position) const {
    if (position >= order_.size()) return std::nullopt;
    return order_[position];
}

// Stacks sized and bottles in up to three centred rows by count, placed by their index so that
// lifting a bottle (which reorders siblings) never moves the others. An added bottle lays the
// whole board out again for the new count.
void BoardView::layout() {
    const int k = count();
    const float inset = k < 10 ? 13 : k == 14 ? 18 : 11;
    const Vec2 cell = k < 10 ? Vec2{111, 120} : k == 14 ? Vec2{91, 100} : Vec2{93, 100};
    const Vec2 spacing = k < 10 ? Vec2{0, -18} : Vec2{0, -15};
    for (const Weak<Node>& b : bottles_) {
        if (auto* grid = b ? b->getComponent<GridLayout>() : nullptr) {
            grid->paddingBottom = inset;
            grid->cell = cell;
            grid->spacing = spacing;
        }
    }
    const int rows = k <= 5 ? 1 : k <= 12 ? 2 : 3;
    const float h = k < 10 ? 480 : k == 14 ? 410 : 400;
    const float w = k < 10 ? 150 : 128;
    // Three rows sit closer and stand on a floor clear of the control bar below (its top is at
    // -669), leaving the bottom edge to the controls and a banner.
    const float gap = rows == 3 ? 60 : 100;
    const float total = rows * h + (rows - 1) * gap;
    const float top = rows == 3 ? kThreeRowFloor + total : -40 + total / 2;
    float halfWidth = 0;
    int index = 0;
    for (int r = 0; r < rows; ++r) {
        const int inRow = (k - index + (rows - r) - 1) / (rows - r);
        const float pitch = std::min(230.f, 1000.f / std::max(inRow, 1));
        halfWidth = std::max(halfWidth, (inRow - 1) / 2.f * pitch + w / 2);
        for (int j = 0; j < inRow; ++j, ++index) {
            Node* b = bottle(index);
            if (!b) continue;
            b->size = Vec2{w, h};
            b->localPosition = {(j - (inRow - 1) / 2.f) * pitch, top - r * (h + gap), 0};
            if (Node* base = b->child(0)) base->localPosition = {0, -h + 40, 0};
        }
    }
    fitToScreen({halfWidth, top, top - total});
}

// A screen taller than the reference adds height above the top bar and below the control bar
// alike: the board grows about its own centre into the room between them, its layout unchanged
// in its own units. The lifted bottle, the highest thing it draws, keeps clear of the top bar,
// and no row reaches the screen's sides. The reference shape keeps scale 1 exactly.
void BoardView::fitToScreen(const BoardBounds& bounds) {
    Node* level = bottles_.empty() || !bottles_.front() ? nullptr : bottles_.front()->parent();
    if (!level) return;
    const float added = gm_.engine().view().layoutSize().y - kLayoutHeight;
    scale_ = 1;
    if (added > 0.5f) {
        const float centre = (bounds.top + bounds.bottom) / 2;
        const float topRoom = kTopBarBottom - kLiftClearance + added / 2 - centre;
        const float bottomRoom = centre - (kThreeRowFloor - added / 2);
        const float sideRoom = kLayoutWidth / 2 - kSideMargin;
        const float fit =
            std::min({kMaxBoardScale, topRoom / (bounds.top + kLiftLayout - centre),
                      bottomRoom / (centre - bounds.bottom), sideRoom / bounds.halfWidth});
        scale_ = std::max(1.f, fit);
        centre_ = centre;
    }
    level->localScale = {scale_, scale_, 1};
    level->localPosition = {0, centre_ * (1 - scale_), 0};
}

bool BoardView::still() const {
    if (gm_.isAnimationRunning) return false;
    for (const Weak<Node>& b : bottles_)
        if (b && gm_.engine().tweens().isTweening(*b, TweenKind::Move)) return false;
    return true;
}

void BoardView::lift(int index) {
    Node* b = bottle(index);
    if (!b) return;
    if (auto* m = MusicManager::musicManager.get()) m->ballPickingSound();
    gm_.isAnimationRunning = true;
    gm_.bottlePosition = b->position();
    TweenSettings s = atSpeed(50);
    s.completion = Completion{&gm_, "onReachingBottleTop", {}};
    gm_.engine().tweens().move(*b, gm_.bottlePosition + Vec3{0, kLift * scale_, 0}, s, &gm_);
    b->setAsLastSibling();
    std::erase(order_, index);
    order_.push_back(index);
    // Child 0 is the base: the top ball follows it.
    gm_.ball = b->child(1);
}

void BoardView::putDown() {
    if (Node* lifted = gm_.bottle.get())
        gm_.engine().tweens().move(*lifted, lifted->position() - Vec3{0, kLift * scale_, 0},
                                   atSpeed(50), &gm_);
    gm_.isAnimationRunning = false;
    gm_.ball.reset();
}

// The board makes room: the bottles slide from where they stood to the new layout (and the board
// to its new scale), and the added one, a moment later, grows and rises into its place from below
// with a small overshoot. One value animation on the level drives them all, so that the move, the
// scale and the rise stay in step and one check tells when they are done.
void BoardView::addBottle() {
    Node* level = gm_.bottles.get();
    if (!level) return;
    slides_.clear();
    for (const Weak<Node>& b : bottles_)
        slides_.push_back({b, b ? b->localPosition : Vec3{}, {}, 0});
    const Vec3 scaleBefore = level->localScale, placeBefore = level->localPosition;
    Node& added = tintaro::addBottle(*level, count(), {});
    bottles_.emplace_back(&added);
    order_.push_back(count() - 1);
    layout();
    for (Slide& slide : slides_)
        if (Node* b = slide.node.get()) slide.to = b->localPosition;
    slides_.push_back(
        {&added, added.localPosition - Vec3{0, kRiseFrom, 0}, added.localPosition, kRiseDelay});
    scaleFrom_ = scaleBefore;
    scaleTo_ = level->localScale;
    placeFrom_ = placeBefore;
    placeTo_ = level->localPosition;
    slideTo(0);
    gm_.engine().tweens().value(
        *level, 0, 1,
        [self = Weak<GameManager>(&gm_)](float v) {
            if (GameManager* gm = self.get()) gm->view().slideTo(v);
        },
        over(kSlideSeconds), &gm_);
}

namespace {

// Eases out: quick to leave, gentle to arrive.
float easeOut(float p) {
    const float q = 1 - p;
    return 1 - q * q * q;
}

// Eases out past the end and settles back, for a bottle that rises into its place.
float easeOutBack(float p) {
    constexpr float kOvershoot = 1.6f;
    const float q = p - 1;
    return 1 + (kOvershoot + 1) * q * q * q + kOvershoot * q * q;
}

}  // namespace

void BoardView::slideTo(float v) {
    for (const Slide& slide : slides_) {
        Node* b = slide.node.get();
        if (!b) continue;
        const float p = std::clamp((v - slide.delay) / (1 - slide.delay), 0.f, 1.f);
        if (slide.delay > 0) {
            // The added bottle grows from nothing as it rises, clear of its neighbour's way.
            b->localPosition = lerp(slide.from, slide.to, easeOutBack(p));
            const float grown = easeOut(p);
            b->localScale = {grown, grown, 1};
        } else {
            b->localPosition = lerp(slide.from, slide.to, easeOut(p));
        }
    }
    if (Node* level = gm_.bottles.get()) {
        level->localScale = lerp(scaleFrom_, scaleTo_, easeOut(v));
        level->localPosition = lerp(placeFrom_, placeTo_, easeOut(v));
    }
    if (v >= 1) slides_.clear();
}

bool BoardView::sliding() const {
    const Node* level = gm_.bottles.get();
    return level && gm_.engine().tweens().isTweening(*level, TweenKind::Number);
}

void BoardView::recordPour(Node& source, Node& target, const Node& ball) {
    history_.push(recordMove(source, target, ball, gm_.confeti.get()));
}

bool BoardView::takeBack() {
    std::optional<MoveRecord> last = history_.pop();
    if (!last) return false;
    if (Node* back = gm_.background.get()) tintaro::takeBack(*last, gm_.confeti.get(), *back);
    return true;
}

void BoardView::closeCompleted(Node& target) {
    if (Node* c = gm_.confeti.get()) {
        c->ignoreLayout = true;
        c->setParent(target, true);
    }
    // Closed with a cap that drops onto the mouth; the sound and the confetti wait for it to
    // seat.
    capBottle(target, gm_.engine().time());
    TweenSettings seat = over(0.001f);
    seat.delay = float(Glass::kCapSeat);
    seat.completion = Completion{&gm_, kCorkSeated, Value(Weak<Node>(&target))};
    gm_.engine().tweens().value(
        target, 0, 1, [](float) {}, seat, &gm_);
    target.tag = "complete";
    if (auto* listener = target.getComponent<MouseListner>()) listener->enabled = false;
}

void BoardView::corkSeated(Node& target) {
    // Taken back before it seated.
    if (target.tag != "complete") return;
    if (auto* m = MusicManager::musicManager.get()) m->colorCompleteSound();
    Node* c = gm_.confeti.get();
    if (!c || c->parent() != &target) return;
    // The bottle's own colour, in a few shades, from its mouth.
    std::vector<Color> palette;
    if (const std::optional<Color> colour = colourOf(target)) {
        const Color k = *colour;
        const auto mix = [&](float t, Color to) {
            return Color{k.r + (to.r - k.r) * t, k.g + (to.g - k.g) * t, k.b + (to.b - k.b) * t, 1};
        };
        palette = {k, mix(0.35f, {1, 1, 1, 1}), mix(0.65f, {1, 1, 1, 1}), mix(0.3f, {0, 0, 0, 1})};
    }
    const Vec3 at = target.position();
    for (const auto& piece : c->children()) {
        piece->setPosition(at);
        if (auto* ps = piece->getComponent<ParticleSystem>()) {
            if (!palette.empty()) ps->palette = palette;
            ps->stop();
            ps->clear();
            ps->play();
        }
    }
}

// The colour of the liquid a bottle holds, by its top layer's colour index.
std::optional<Color> BoardView::colourOf(const Node& bottle) const {
    for (const auto& c : bottle.children()) {
        const Image* img = c->getComponent<Image>();
        if (!img || c->ignoreLayout || img->sprite.empty()) continue;
        int index = -1;
        try {
            index = std::stoi(img->sprite);
        } catch (...) {
            continue;
        }
        if (index < 0 || index >= static_cast<int>(gm_.pourColour.size())) continue;
        const auto& rgba = gm_.pourColour[static_cast<std::size_t>(index)];
        return Color::rgba8(rgba[0], rgba[1], rgba[2], 255);
    }
    return std::nullopt;
}

}  // namespace tintaro
