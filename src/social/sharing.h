#pragma once

#include <string>

#include "platform/base/weak.h"
#include "platform/scene/components.h"
#include "platform/scene/routine.h"

namespace tintaro {

// The screen's share component: hands a PNG, a subject and a text to the share sheet. Until a
// screen holds one the reference is empty and every share through it does nothing.
class Sharing : public Component {
  public:
    TINTARO_COMPONENT(Sharing)
    static inline Weak<Sharing> sharing;
    static constexpr const char* kDefaultName = "screenshot.png";
    // Time-stamped captures kept in the data folder; a new one removes the oldest beyond these.
    static constexpr std::size_t kKeptCaptures = 5;

    std::string ScreenshotName = kDefaultName;

    void start() override;
    // Shares the named sprite, or a capture of the screen when the name is empty.
    void ShareScreenshotWithText(const std::string& texture);
    void Screenshot();
    Routine GetScreenshot();
    void Clear_SavedScreenShots();

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    Routine delayedShare(std::string screenShotPath, std::string file);
    void Save_Screenshot();
    void keepNewestCaptures(const std::string& justWritten);
    void ShareSheet_Image(const std::string& screenShotPath);
    std::string fileName();
    float width() const;
    float height() const;

    std::string url;
};

}  // namespace tintaro
