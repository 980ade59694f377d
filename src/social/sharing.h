#pragma once

#include <string>

#include "platform/components.h"
#include "platform/weak.h"

namespace tintaro {

// The screen's share component. Until a screen holds one the reference is empty and every
// share through it does nothing.
class Sharing : public Component {
  public:
    TINTARO_COMPONENT(Sharing)
    static inline Weak<Sharing> sharing;

    virtual void ShareScreenshotWithText(const std::string& image) { (void)image; }
};

}  // namespace tintaro
