#pragma once

#include <cstddef>

namespace tintaro {

class GameManager;
class Node;

// The two hints of level 1, on the GameManager's hint nodes: the first at the start and after
// each pour's tilt, the second after a tap that leaves one ball in the level root's child 1 (the
// bottle lifted last), none once the level is won. Every step does nothing on other levels.
class Tutorial {
  public:
    explicit Tutorial(GameManager& gm) : gm_(gm) {}

    void atStart();
    void afterTap();
    void afterTilt();
    void hideAll();

  private:
    bool active() const;
    void show(bool first);
    void pulse(Node* hand);

    GameManager& gm_;
};

}  // namespace tintaro
