#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace tintaro {

// A platform call that failed (the Java side threw, or the bridge is unavailable).
struct AndroidError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A Java object seen through the bridge; every call may throw AndroidError.
class AndroidObject {
  public:
    virtual ~AndroidObject() = default;
    virtual std::unique_ptr<AndroidObject> callObject(const std::string& method,
                                                      const std::vector<Value>& args = {}) = 0;
    virtual int callInt(const std::string& method, const std::vector<Value>& args = {}) = 0;
    virtual std::string getString(const std::string& field) = 0;
};

class AndroidBridge {
  public:
    virtual ~AndroidBridge() = default;
    // The current activity (UnityPlayer.currentActivity on a phone).
    virtual std::unique_ptr<AndroidObject> currentActivity() = 0;
};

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
