#pragma once

#include "platform/components.h"
#include "platform/weak.h"

namespace tintaro {

// Facade of the ad display policy on the persistent ads object. Until that object exists the
// reference is empty and every call through it does nothing.
class Ads_Script : public Component {
  public:
    TINTARO_COMPONENT(Ads_Script)
    static inline Weak<Ads_Script> current;

    virtual void ShowFullScreenAd() {}
};

}  // namespace tintaro
