#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/services/android_bridge.h"

namespace tintaro {

// A configurable device: installed packages, and whether every bridge call fails. Objects
// handed out share the device's state, so a change applies to them at once and they stay
// safe to call after the device is gone.
class SimulatedDevice : public AndroidBridge {
  public:
    SimulatedDevice();
    void setInstalled(std::vector<std::string> packages);
    void setFailing(bool failing);
    const std::vector<std::string>& installed() const;
    bool failing() const;

    std::unique_ptr<AndroidObject> currentActivity() override;

    struct State {
        std::vector<std::string> installed;
        bool failing = false;
    };

  private:
    std::shared_ptr<State> state_;
};

// The automation protocol's `device` command: {"installed": [names…]} and/or {"fail": bool}.
// Nothing changes when any argument is bad.
bool applyDeviceCommand(SimulatedDevice& device, const nlohmann::json& cmd, std::string& error);

}  // namespace tintaro
