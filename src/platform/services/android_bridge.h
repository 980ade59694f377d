#pragma once

#include <memory>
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

}  // namespace tintaro
