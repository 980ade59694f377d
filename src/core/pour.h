#pragma once

#include <optional>

#include "platform/scene/node.h"

namespace tintaro {

class GameManager;

// One pour on the screen, after the model has moved the ball from the lifted bottle S to the
// target T. Its steps, in order; each is started by the end of the one before, and the engine
// calls it through the GameManager operation named here (the names the game's protocol shows):
//
//   begin      S moves beside T and tilts to 90°; a copy C of S's top ball L joins T, empty;
//              L drains while C fills; the stream and splash are coloured and aimed at T
//   stream     0.4 s after begin ("playPourEffect"): the stream starts, and the pour sound
//   splash     0.1 s after that ("playDropEffect"): the splash starts over
//   tilted     S is at 90° ("animationFromBottleTop"): it turns back and returns to its rest
//   landed     S is back ("setParent"): L goes, T is closed when the pour completed it, the
//              lock opens; a completion asks for the level test 1.5 s later ("isGameComplete")
class Pour {
  public:
    static constexpr const char* kStream = "playPourEffect";
    static constexpr const char* kSplash = "playDropEffect";
    static constexpr const char* kTilted = "animationFromBottleTop";
    static constexpr const char* kLanded = "setParent";
    static constexpr double kStreamDelay = 0.4;
    static constexpr double kSplashDelay = 0.1;

    explicit Pour(GameManager& gm) : gm_(gm) {}

    // S (bottle `from`) and L are the GameManager's `bottle` and `ball`; `colour` is L's colour
    // and `targetBalls` what T holds once L is in.
    void begin(int from, Node& target, int colour, int targetBalls);
    void stream();
    void splash();
    // The drain's step: L shows `fillValue` of itself, C fills faster.
    void fill(float fillValue);
    void tilted(Node* target);
    void landed(Node* target);

    // From begin until landed: the model's board is ahead of the nodes.
    bool inFlight() const { return source_.has_value(); }
    std::optional<int> source() const { return source_; }

  private:
    void tiltTowards(Node& source, Node& target);
    void aimEffects(Node& source, Node& target, Node& copy, int colour);
    void drain(Node& ball);

    GameManager& gm_;
    std::optional<int> source_;
};

}  // namespace tintaro
