/*
 * Builds the test-ad nodes once and afterwards only switches them on and off, retexts and resizes
 * them. The setters store what should be on screen, then refresh() turns that state into active
 * nodes and text. update() runs a video's countdown from engine time and calls onRewardDue when it
 * ends, while layout() keeps the nodes fitted to the current view. A tap on the close control
 * comes back through the operations table to closeTestAd(), which only tells the owner.
 */
#include "platform/simulators/test_ad_overlay.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/scene/node_builders.h"

namespace tintaro {

namespace {

// The banner's 320 × 50 on a phone 360 wide, in layout units.
constexpr float kBannerW = 960, kBannerH = 150;
const Color kMarkColor = Color::rgba8(255, 204, 0);
const Color kInk = Color::rgba8(30, 30, 36);

// Marks and icons pass false for `catches`, so a tap on them is left to the node they decorate,
// such as the close button under its icon.
Node& box(Node& parent, const std::string& name, const std::string& sprite, Vec2 size, Vec2 pos,
          Color color, bool catches) {
    Node& n = addImageNode(parent, name, sprite, size, pos);
    auto& img = *n.getComponent<Image>();
    img.color = color;
    img.catchesPointer = catches;
    return n;
}

Text& label(Node& parent, const std::string& name, const std::string& text, float fontSize,
            Vec2 pos, Vec2 size, bool bold, Color color) {
    return *addTextNode(parent, name, text, fontSize, pos, size, bold, color).getComponent<Text>();
}

}  // namespace

// build() must come before refresh(), which dereferences the node pointers that build() sets. With
// no banner and no full-screen kind yet, that refresh leaves the root inactive.
TestAdOverlay& TestAdOverlay::create(Engine& engine) {
    Node& root = engine.createRoot(kRootName);
    engine.makePersistent(root);
    auto& overlay = root.addComponent<TestAdOverlay>();
    overlay.build();
    overlay.refresh();
    return overlay;
}

void TestAdOverlay::build() {
    Node& root = node();
    Node& b = box(root, "Banner", "panel", {kBannerW, kBannerH}, {0, 0}, Color{1, 1, 1, 1}, true);
    // Positions are centres: -960 / 2 + 100 = -380, so the 170 wide mark spans -465 to -295 and
    // starts 15 units inside the banner's left edge.
    box(b, "Mark", "square", {170, 56}, {-kBannerW / 2 + 100, 30}, kMarkColor, false);
    label(b, "Label", "Test Ad", 34, {-kBannerW / 2 + 100, 30}, {170, 56}, true, kInk);
    label(b, "Line", "Nice job! This is a 320x50 test banner.", 38, {80, -22}, {780, 70}, false,
          kInk);
    banner_ = &b;

    // The backdrop is the full-screen node itself, so it takes every tap the card does not.
    Node& f = box(root, "FullScreen", "", {10, 10}, {0, 0}, Color{0, 0, 0, 0.85f}, true);
    Node& card = box(f, "Card", "panel", {900, 1300}, {0, 0}, Color{1, 1, 1, 1}, true);
    box(card, "Mark", "square", {360, 110}, {0, 500}, kMarkColor, false);
    label(card, "Title", "Test Ad", 72, {0, 500}, {360, 110}, true, kInk);
    kindText_ = &label(card, "Kind", "", 64, {0, 200}, {800, 120}, true, kInk);
    label(card, "Line", "Nice job! This is a test ad.", 48, {0, 40}, {800, 100}, false, kInk);
    countdownText_ = &label(card, "Countdown", "", 56, {0, -200}, {800, 100}, false, kInk);
    Node& close =
        box(card, "Close", "button_round", {150, 150}, {360, 560}, Color{1, 1, 1, 1}, true);
    // The bound name must match the entry in operations().
    close.addComponent<Button>().bind(*this, "closeTestAd");
    box(close, "Icon", "icon_close", {80, 80}, {0, 0}, Color{1, 1, 1, 1}, false);
    fullScreen_ = &f;
}

void TestAdOverlay::setBanner(bool shown) {
    bannerShown_ = shown;
    refresh();
}

void TestAdOverlay::showFullScreen(AdKind kind, bool countdown) {
    fullScreenKind_ = kind;
    counting_ = countdown && kind == AdKind::Rewarded;
    // Set for a video even when nobody watches: rewardDue_ says a reward is outstanding, counting_
    // whether time runs towards it.
    rewardDue_ = kind == AdKind::Rewarded;
    rewardAt_ = engine().time() + kRewardSeconds;
    kindText_->text = kind == AdKind::Rewarded ? "Rewarded video" : "Interstitial";
    refresh();
}

// Dropping rewardDue_ cancels the reward of a video hidden halfway, since update() then returns at
// once.
void TestAdOverlay::hideFullScreen() {
    fullScreenKind_.reset();
    counting_ = rewardDue_ = false;
    refresh();
}

// Changes no state here; the ad stays up until hideFullScreen() is called.
void TestAdOverlay::closeTestAd() {
    if (fullScreenKind_ && onClose) onClose();
}

const OperationTable& TestAdOverlay::operations() const {
    static const OperationTable table{op("closeTestAd", &TestAdOverlay::closeTestAd)};
    return table;
}

void TestAdOverlay::update() {
    if (!rewardDue_) return;
    // Without a running countdown this stays at the full 5 seconds, so the reward below is never
    // reached.
    const double left = counting_ ? rewardAt_ - engine().time() : kRewardSeconds;
    if (left > 1e-9) {
        // Rounds up, so 4.2 seconds left reads 5; the small subtraction keeps 4.0000000001 from
        // reading 5 as well.
        countdownText_->text =
            "Reward in " + std::to_string(static_cast<int>(std::ceil(left - 1e-9))) + " s";
        return;
    }
    // Cleared before the callback, so the reward is reported once and the callback may show or
    // hide an ad without its new state being overwritten.
    rewardDue_ = false;
    countdownText_->text = "Reward earned";
    if (onRewardDue) onRewardDue();
}

void TestAdOverlay::layout() {
    // Layout units of the current view, centred on its camera, whatever the window's shape.
    const View v = engine().currentView();
    const float ppl = v.pixelsPerLayoutUnit();
    // Written as a negation so that NaN is refused along with zero, before the divisions below.
    if (!(ppl > 0)) return;
    const float worldPerLayout = 2 * v.halfHeight / kLayoutHeight;
    node().localPosition = {v.camera.x, v.camera.y, 0};
    node().localScale = {worldPerLayout, worldPerLayout, 1};
    const float halfW = v.screenW / 2.f / ppl, halfH = v.screenH / 2.f / ppl;
    // A view 1920 pixels high at 1 pixel per unit has halfH 960, so the banner's centre lies at
    // -885 and its lower edge on the view's edge.
    banner_->localPosition = {0, -halfH + kBannerH / 2, 0};
    // The extra 2 units let the backdrop overhang each edge by one, so rounding leaves no
    // uncovered strip.
    fullScreen_->size = Vec2{2 * halfW + 2, 2 * halfH + 2};
}

void TestAdOverlay::refresh() {
    banner_->setActive(bannerShown_);
    fullScreen_->setActive(fullScreenKind_.has_value());
    // An empty optional compares unequal to a kind, so this also hides the text when no
    // full-screen ad is up.
    countdownText_->node().setActive(fullScreenKind_ == AdKind::Rewarded);
    if (fullScreenKind_ == AdKind::Rewarded && rewardDue_)
        countdownText_->text =
            "Reward in " + std::to_string(static_cast<int>(kRewardSeconds)) + " s";
    node().setActive(bannerShown_ || fullScreenKind_);
}

void TestAdOverlay::describe(nlohmann::json& out) const {
    out["banner"] = bannerShown_;
    out["fullScreen"] =
        fullScreenKind_ ? nlohmann::json(adKindName(*fullScreenKind_)) : nlohmann::json(nullptr);
}

}  // namespace tintaro
