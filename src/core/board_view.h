#pragma once

#include <optional>
#include <vector>

#include "core/move_history.h"
#include "platform/scene/node.h"
#include "puzzle/play.h"
#include "solver/level_file.h"

namespace tintaro {

class GameManager;

// The board's nodes, moved as the model reports: built from the level's bottles, laid out,
// lifted and put down, taken back, closed when completed. The rule stays in the model; this
// knows only which node shows which bottle. It lives in its GameManager, whose fields name the
// lifted bottle and ball and which owns every animation started here.
class BoardView {
  public:
    explicit BoardView(GameManager& gm) : gm_(gm) {}

    // The level root "Level" under `parent`, one bottle node per bottle in board order.
    Node& build(const solver::Bottles& bottles, Node& parent);
    // The model's hidden balls shown as such: frosted, their colour nowhere in the nodes.
    void hide(const puzzle::Play& play);
    // A hidden ball shows its colour with a short turn.
    void reveal(int bottle, int fromBottom, int colour);
    static constexpr float kRevealSeconds = 0.3f;
    // Sizes the stacks for the bottle count and lays the bottles out by index.
    void layout();

    Node* bottle(int index) const;
    std::optional<int> indexOf(const Node* bottle) const;
    int count() const { return static_cast<int>(bottles_.size()); }
    // Balls the bottle shows: the model's, and a pour's ball until it has left its source.
    int shownBalls(int index) const;
    // The bottle at `position` in the level root's child order, which lifts change.
    std::optional<int> atPosition(std::size_t position) const;

    // How far a lifted bottle rises, in world units at scale 1.
    static constexpr float kLift = 5;
    // The board's scale about its centre: 1 on the reference screen, more on a taller one, at
    // most kMaxBoardScale. Moves that measure from a bottle (the lift, the pour's reach) grow
    // with it.
    static constexpr float kMaxBoardScale = 1.25f;
    float scale() const { return scale_; }

    // No bottle moving: laying the board out again would move every bottle, so an added one
    // waits for this.
    bool still() const;

    // Rises 5 units and becomes the last child; the lock holds until it is up.
    void lift(int index);
    // Back down by 5 units, the lock open.
    void putDown();
    // An empty bottle at the end of the board; the layout is redone for the new count, the
    // bottles sliding to it over kSlideSeconds while the new one rises kRiseFrom units into
    // its place.
    void addBottle();
    static constexpr float kSlideSeconds = 0.4f;
    static constexpr float kRiseFrom = 160;
    static constexpr float kRiseDelay = 0.25f;  // of the slide, before the new bottle rises
    // The bottles still on their way to the layout an added bottle made; nothing else moves
    // them meanwhile, since taps wait for it.
    bool sliding() const;
    // The slide at `v` from 0 to 1.
    void slideTo(float v);

    // Before a pour's first step, so that it can be taken back exactly.
    void recordPour(Node& source, Node& target, const Node& ball);
    // The last pour's ball back on top of its source, the target reopened when it was closed.
    // False when nothing was recorded.
    bool takeBack();

    // A pour filled the target with four of a colour: the cap drops, the confetti bursts, its
    // tap listener goes off. A full target of mixed colours is only tagged.
    void closeCompleted(Node& target);
    // The operation that seats the cap, kCapSeat after it was let go: the completion sound, and
    // confetti in the bottle's colour bursting from its mouth behind the cap.
    static constexpr const char* kCorkSeated = "corkSeated";
    void corkSeated(Node& target);
    static void tagIncomplete(Node& target) { target.tag = "incomplete"; }

  private:
    // Ball `fromBottom` of a bottle (0 the bottom one) as its node stacks them.
    Node* ballAt(int bottle, int fromBottom) const;
    struct BoardBounds {
        float halfWidth, top, bottom;  // in board units, at scale 1
    };
    void fitToScreen(const BoardBounds& bounds);
    std::optional<Color> colourOf(const Node& bottle) const;

    GameManager& gm_;
    float scale_ = 1;
    struct Slide {
        Weak<Node> node;
        Vec3 from, to;
        float delay;  // of the slide's length
    };
    std::vector<Slide> slides_;
    Vec3 scaleFrom_, scaleTo_, placeFrom_, placeTo_;
    float centre_ = 0;
    std::vector<Weak<Node>> bottles_;
    std::vector<int> order_;  // bottle indices in child order
    MoveHistory history_;
};

}  // namespace tintaro
