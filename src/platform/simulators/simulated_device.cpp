/*
 * Imitates the small part of the Android Java API needed to list installed packages, driven by a
 * state that tests and automation can change. Calls go down a chain: currentActivity() gives an
 * activity, getPackageManager a package manager, getInstalledPackages a list, and get(i) an entry
 * whose packageName can be read. Every object in the chain shares the device's State, so the
 * failing switch reaches objects handed out earlier. Anything an object does not support is thrown
 * as an AndroidError worded like the Java exception. applyDeviceCommand changes the same state
 * from a JSON command.
 */
#include "platform/simulators/simulated_device.h"

#include <optional>

namespace tintaro {

namespace {

using State = SimulatedDevice::State;

// The behaviour shared by every simulated Java object: the failing switch, and a clear
// error for anything the object does not have.
class SimulatedObject : public AndroidObject {
  public:
    SimulatedObject(std::shared_ptr<const State> state, std::string javaClass)
        : state_(std::move(state)), class_(std::move(javaClass)) {}

    std::unique_ptr<AndroidObject> callObject(const std::string& method,
                                              const std::vector<Value>& args) override {
        // The switch is read on each call and before the name is looked up, so while the device
        // fails even an unknown method reports the refusal, not NoSuchMethodError.
        checkAvailable();
        return object(method, args);
    }
    int callInt(const std::string& method, const std::vector<Value>& args) override {
        checkAvailable();
        return integer(method, args);
    }
    std::string getString(const std::string& field) override {
        checkAvailable();
        return string(field);
    }

  protected:
    // Subclasses override these three hooks, answer the names they know and forward the rest here,
    // where class_ puts the right Java class in the error.
    virtual std::unique_ptr<AndroidObject> object(const std::string& method,
                                                  const std::vector<Value>&) {
        throw AndroidError("java.lang.NoSuchMethodError: " + class_ + "." + method);
    }
    virtual int integer(const std::string& method, const std::vector<Value>&) {
        throw AndroidError("java.lang.NoSuchMethodError: " + class_ + "." + method);
    }
    virtual std::string string(const std::string& field) {
        throw AndroidError("java.lang.NoSuchFieldError: " + class_ + "." + field);
    }

    // The one int argument of `method`, or an error naming the method.
    int intArg(const std::string& method, const std::vector<Value>& args) const {
        // The type is tested before std::get, which would otherwise throw std::bad_variant_access
        // instead of the AndroidError that callers of this interface get elsewhere.
        if (args.size() != 1 || !std::holds_alternative<int>(args[0]))
            throw AndroidError("java.lang.NoSuchMethodError: " + class_ + "." + method +
                               " takes one int");
        return std::get<int>(args[0]);
    }
    void noArgs(const std::string& method, const std::vector<Value>& args) const {
        if (!args.empty())
            throw AndroidError("java.lang.NoSuchMethodError: " + class_ + "." + method +
                               " takes no arguments");
    }

    // Shared ownership keeps the state alive for objects that outlast the device; const means they
    // can read it but not change it.
    const std::shared_ptr<const State> state_;

  private:
    void checkAvailable() const {
        if (state_->failing)
            throw AndroidError("java.lang.RuntimeException: the device refused the call");
    }
    std::string class_;
};

class PackageInfo : public SimulatedObject {
  public:
    PackageInfo(std::shared_ptr<const State> s, std::string name)
        : SimulatedObject(std::move(s), "android.content.pm.PackageInfo"), name_(std::move(name)) {}

  protected:
    std::string string(const std::string& field) override {
        if (field == "packageName") return name_;
        return SimulatedObject::string(field);
    }

  private:
    std::string name_;
};

// What the package manager listed when asked; later changes to the device do not show here.
class PackageList : public SimulatedObject {
  public:
    PackageList(std::shared_ptr<const State> s, std::vector<std::string> names)
        : SimulatedObject(std::move(s), "java.util.List"), names_(std::move(names)) {}

  protected:
    std::unique_ptr<AndroidObject> object(const std::string& method,
                                          const std::vector<Value>& args) override {
        if (method != "get") return SimulatedObject::object(method, args);
        const int i = intArg(method, args);
        // With two names, 0 and 1 are valid and 2 gives "Index: 2, Size: 2". An empty list rejects
        // every index.
        if (i < 0 || static_cast<std::size_t>(i) >= names_.size())
            throw AndroidError("java.lang.IndexOutOfBoundsException: Index: " + std::to_string(i) +
                               ", Size: " + std::to_string(names_.size()));
        // The entry gets its own copy of the name, so it stays usable after the list is gone.
        return std::make_unique<PackageInfo>(state_, names_[static_cast<std::size_t>(i)]);
    }
    int integer(const std::string& method, const std::vector<Value>& args) override {
        if (method != "size") return SimulatedObject::integer(method, args);
        noArgs(method, args);
        return static_cast<int>(names_.size());
    }

  private:
    std::vector<std::string> names_;
};

class PackageManager : public SimulatedObject {
  public:
    explicit PackageManager(std::shared_ptr<const State> s)
        : SimulatedObject(std::move(s), "android.content.pm.PackageManager") {}

  protected:
    std::unique_ptr<AndroidObject> object(const std::string& method,
                                          const std::vector<Value>& args) override {
        if (method != "getInstalledPackages") return SimulatedObject::object(method, args);
        // The returned number is dropped; the call is made for the error it throws on wrong
        // arguments.
        intArg(method, args);  // the flags select extra details, which the list never carries
        return std::make_unique<PackageList>(state_, state_->installed);
    }
};

class Activity : public SimulatedObject {
  public:
    explicit Activity(std::shared_ptr<const State> s)
        : SimulatedObject(std::move(s), "android.app.Activity") {}

  protected:
    std::unique_ptr<AndroidObject> object(const std::string& method,
                                          const std::vector<Value>& args) override {
        if (method != "getPackageManager") return SimulatedObject::object(method, args);
        noArgs(method, args);
        return std::make_unique<PackageManager>(state_);
    }
};

}  // namespace

// The state exists from construction on, so the methods below use it without a null check.
SimulatedDevice::SimulatedDevice() : state_(std::make_shared<State>()) {}

// Replaces the whole list, keeping order and duplicates as given.
void SimulatedDevice::setInstalled(std::vector<std::string> packages) {
    state_->installed = std::move(packages);
}

void SimulatedDevice::setFailing(bool failing) {
    state_->failing = failing;
}

// The reference points into the live state, so a later setInstalled changes what it shows.
const std::vector<std::string>& SimulatedDevice::installed() const {
    return state_->installed;
}

bool SimulatedDevice::failing() const {
    return state_->failing;
}

std::unique_ptr<AndroidObject> SimulatedDevice::currentActivity() {
    if (state_->failing) throw AndroidError("java.lang.RuntimeException: no current activity");
    return std::make_unique<Activity>(state_);
}

// Checks everything first and applies it last, so a rejected command leaves the device as it was:
// a good "installed" list sent with "fail": 1 changes nothing.
bool applyDeviceCommand(SimulatedDevice& device, const nlohmann::json& cmd, std::string& error) {
    const auto installed = cmd.find("installed");
    const auto fail = cmd.find("fail");
    if (installed == cmd.end() && fail == cmd.end()) {
        error = "\"device\" needs \"installed\" and/or \"fail\"";
        return false;
    }
    // Tells an absent key from an empty list: "installed": [] removes every package, while leaving
    // the key out keeps the current ones.
    std::optional<std::vector<std::string>> names;
    if (installed != cmd.end()) {
        if (!installed->is_array()) {
            error = "\"installed\" must be a list of package names";
            return false;
        }
        names.emplace();
        for (const auto& n : *installed) {
            if (!n.is_string()) {
                error = "\"installed\" must hold only package names (text)";
                return false;
            }
            names->push_back(n.get<std::string>());
        }
    }
    if (fail != cmd.end() && !fail->is_boolean()) {
        error = "\"fail\" must be true or false";
        return false;
    }
    // Nothing is rejected from here on, and a key that was not sent leaves its setting alone.
    if (names) device.setInstalled(std::move(*names));
    if (fail != cmd.end()) device.setFailing(fail->get<bool>());
    return true;
}

}  // namespace tintaro
