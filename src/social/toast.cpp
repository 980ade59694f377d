/*
 * Shows a message by setting the text and raising the group's opacity, then schedules its own
 * hiding by operation name. The text and group are looked up once in awake(), and a missing one is
 * skipped.
 */
#include "social/toast.h"

#include <nlohmann/json.hpp>

#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"

namespace tintaro {

void Toast::awake() {
    current = this;
    _canvasGroup = node().getComponentInChildren<CanvasGroup>();
    toast_Text = node().getComponentInChildren<Text>();
    if (CanvasGroup* g = _canvasGroup.get()) g->alpha = 0;
}

void Toast::Show(const std::string& message, float hideDelay) {
    if (Text* t = toast_Text.get()) t->text = message;
    if (CanvasGroup* g = _canvasGroup.get()) g->alpha = 1;
    // Drops the hide still pending from an earlier message, which would cut this one short: shown
    // for 3 seconds and again 2 seconds later, the toast goes at 5 seconds, not at 3.
    cancelInvoke("Hide");
    invoke("Hide", hideDelay);
    engine().record({{"type", "toast"}, {"text", message}, {"seconds", hideDelay}});
}

void Toast::Hide() {
    if (CanvasGroup* g = _canvasGroup.get()) g->alpha = 0;
}

const OperationTable& Toast::operations() const {
    static const OperationTable t{op("Hide", &Toast::Hide)};
    return t;
}

void Toast::describe(nlohmann::json& out) const {
    out["toast_Text"] = pathOrNull(toast_Text);
    out["_canvasGroup"] = pathOrNull(_canvasGroup);
}

}  // namespace tintaro
