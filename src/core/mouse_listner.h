#pragma once

#include "platform/scene/components.h"

namespace tintaro {

// On every bottle: passes a pointer down on it to the screen's controller.
class MouseListner : public Component {
  public:
    TINTARO_COMPONENT(MouseListner)
    bool handlesPointer() const override { return true; }
    void onPointerDown(const PointerEvent&) override;
};

}  // namespace tintaro
