#pragma once

#include <string>

#include "platform/scene/components.h"

namespace tintaro {

// A short notice over the screen: shown at once, hidden at once after the caller's delay,
// by switching its group's opacity.
class Toast : public Component {
  public:
    TINTARO_COMPONENT(Toast)
    static inline Weak<Toast> current;

    void awake() override;
    void Show(const std::string& message, float hideDelay);

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    void Hide();
    Weak<Text> toast_Text;
    Weak<CanvasGroup> _canvasGroup;
};

}  // namespace tintaro
