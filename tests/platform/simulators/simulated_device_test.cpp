/*
 * Checks a simulated Android device through the bridge calls a game makes, from the current
 * activity to the package manager, then to a list of packages and each package's name. The tests
 * set the installed packages or the failing switch on the device, and then look at what new walks
 * and objects already held return or throw. They also cover the lifetime of those objects and the
 * JSON command that changes the device.
 */
#include "platform/simulators/simulated_device.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tintaro::testing {
namespace {

using nlohmann::json;

// The walk a game makes to list the installed apps, step by step through the bridge.
std::vector<std::string> listInstalled(AndroidBridge& bridge) {
    auto pm = bridge.currentActivity()->callObject("getPackageManager");
    auto list = pm->callObject("getInstalledPackages", {0});
    std::vector<std::string> names;
    const int n = list->callInt("size");
    // A negative size would turn into a huge unsigned number and make reserve throw, so it counts
    // as zero here; the loop below then does nothing.
    names.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        names.push_back(list->callObject("get", {i})->getString("packageName"));
    return names;
}

TEST(SimulatedDevice, ListsTheConfiguredPackagesInOrder) {
    SimulatedDevice device;
    EXPECT_TRUE(listInstalled(device).empty());
    const std::vector<std::string> apps = {"com.facebook.katana", "com.android.chrome", "a.b"};
    device.setInstalled(apps);
    EXPECT_EQ(listInstalled(device), apps);
}

TEST(SimulatedDevice, AListIsWhatWasInstalledWhenItWasAsked) {
    SimulatedDevice device;
    device.setInstalled({"one", "two"});
    // The list is fetched before the change and keeps its own two entries, so a game that is
    // halfway through its loop does not have the size change under it.
    auto list = device.currentActivity()
                    ->callObject("getPackageManager")
                    ->callObject("getInstalledPackages", {0});
    device.setInstalled({});
    EXPECT_EQ(list->callInt("size"), 2);
    EXPECT_EQ(listInstalled(device).size(), 0u) << "a new walk sees the change";
}

TEST(SimulatedDevice, FailingMakesEveryCallThrowIncludingOnObjectsAlreadyHeld) {
    SimulatedDevice device;
    device.setInstalled({"x"});
    auto activity = device.currentActivity();
    auto pm = activity->callObject("getPackageManager");
    auto list = pm->callObject("getInstalledPackages", {0});
    auto info = list->callObject("get", {0});
    // The switch is looked up at each call and not when an object is made, so the four objects
    // fetched earlier start to throw as well. Turning it off makes them usable again without a new
    // walk.
    device.setFailing(true);
    EXPECT_THROW(device.currentActivity(), AndroidError);
    EXPECT_THROW(activity->callObject("getPackageManager"), AndroidError);
    EXPECT_THROW(pm->callObject("getInstalledPackages", {0}), AndroidError);
    EXPECT_THROW(list->callInt("size"), AndroidError);
    EXPECT_THROW(list->callObject("get", {0}), AndroidError);
    EXPECT_THROW(info->getString("packageName"), AndroidError);
    device.setFailing(false);
    EXPECT_EQ(info->getString("packageName"), "x");
}

TEST(SimulatedDevice, ObjectsOutliveTheDevice) {
    std::unique_ptr<AndroidObject> list;
    {
        SimulatedDevice device;
        device.setInstalled({"kept"});
        // The activity and the package manager are temporaries that are gone after this statement,
        // and the device goes at the end of the block. The list must therefore keep alive whatever
        // it needs to hand out its entries.
        list = device.currentActivity()
                   ->callObject("getPackageManager")
                   ->callObject("getInstalledPackages", {0});
    }
    EXPECT_EQ(list->callObject("get", {0})->getString("packageName"), "kept");
}

TEST(SimulatedDevice, UnknownMembersAndBadArgumentsThrow) {
    SimulatedDevice device;
    device.setInstalled({"p"});
    auto activity = device.currentActivity();
    auto pm = activity->callObject("getPackageManager");
    auto list = pm->callObject("getInstalledPackages", {0});
    auto info = list->callObject("get", {0});
    // The calls are wrapped in lambdas so that they run inside the check below and not while the
    // table is built. Arguments are matched by type as well as value: 0.0f is refused as an index
    // although 0 is in range, and the text "0" is refused as flags. With one package installed,
    // index 1 is the first one past the end.
    const std::vector<std::pair<const char*, std::function<void()>>> bad = {
        {"unknown method", [&] { activity->callObject("getWindow"); }},
        {"int from an object method", [&] { activity->callInt("getPackageManager"); }},
        {"argument to a no-argument method",
         [&] { activity->callObject("getPackageManager", {1}); }},
        {"missing flags", [&] { pm->callObject("getInstalledPackages"); }},
        {"text flags", [&] { pm->callObject("getInstalledPackages", {std::string("0")}); }},
        {"float index", [&] { list->callObject("get", {0.0f}); }},
        {"index past the end", [&] { list->callObject("get", {1}); }},
        {"negative index", [&] { list->callObject("get", {-1}); }},
        {"size with an argument", [&] { list->callInt("size", {0}); }},
        {"unknown field", [&] { info->getString("versionName"); }},
        {"field of a list", [&] { list->getString("packageName"); }},
    };
    for (const auto& [what, call] : bad) {
        SCOPED_TRACE(what);
        EXPECT_THROW(call(), AndroidError);
    }
}

TEST(SimulatedDevice, DeviceCommandAppliesOnlyGoodArguments) {
    struct Case {
        const char* cmd;
        bool ok;
        std::vector<std::string> installed;
        bool failing;
    };
    // A key that is left out keeps its present value, but a command with neither key is refused,
    // and null does not count as left out. In the row with a good list and "fail":1, the list must
    // stay {"old"}, so both arguments have to be checked before either is applied.
    const Case cases[] = {
        {R"({"installed":["a","b"]})", true, {"a", "b"}, false},
        {R"({"fail":true})", true, {"old"}, true},
        {R"({"installed":[],"fail":false})", true, {}, false},
        {R"({})", false, {"old"}, false},
        {R"({"installed":"a"})", false, {"old"}, false},
        {R"({"installed":["a",1]})", false, {"old"}, false},
        {R"({"installed":["a"],"fail":1})", false, {"old"}, false},
        {R"({"fail":null})", false, {"old"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        // A new device for each row keeps one command's changes out of the next, so {"old"} and
        // not failing is the starting state throughout.
        SimulatedDevice device;
        device.setInstalled({"old"});
        std::string error;
        EXPECT_EQ(applyDeviceCommand(device, json::parse(c.cmd), error), c.ok);
        // The error text must be set exactly when the command is refused, so a caller can go by
        // either sign.
        EXPECT_EQ(error.empty(), c.ok);
        EXPECT_EQ(device.installed(), c.installed);
        EXPECT_EQ(device.failing(), c.failing);
    }
}

}  // namespace
}  // namespace tintaro::testing
