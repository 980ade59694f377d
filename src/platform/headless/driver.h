#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/scene/engine.h"
#include "platform/services/basic_services.h"
#include "platform/services/calendar.h"
#include "platform/storage/preferences.h"

namespace tintaro {

// What the game adds to the automation protocol; each hook may be left empty.
struct DriverHooks {
    // Every static field of the game's classes, "Class.field" → value.
    std::function<nlohmann::json()> globals;
    std::function<void(const std::string& textval)> setTextval;
    // Fixes the local date the game takes as today.
    std::function<void(const Day& day)> setDate;
    // The simulated ad network and Android device: an answer object, or an error.
    std::function<bool(const nlohmann::json& command, nlohmann::json& answer, std::string& error)>
        ads;
    std::function<bool(const nlohmann::json& command, std::string& error)> device;
    // Made on the first screenshot, so runs that take none never start a renderer.
    std::function<Renderer*(std::string& error)> renderer;
};

// Reads one JSON command a line and answers one JSON line each, running the game on a
// virtual clock: frame n at n/60 s.
class HeadlessDriver {
  public:
    static constexpr long long kMaxFramesPerCommand = 1'000'000;
    // A level name is a number; anything much longer is refused before it reaches the labels.
    static constexpr std::size_t kMaxTextval = 256;

    HeadlessDriver(Engine& engine, StreamLog& log, EventLog& events, Preferences& prefs,
                   DriverHooks hooks);

    // Answers one command line. Sets `quit` when the session should end.
    std::string handle(const std::string& line, bool& quit);
    // Runs until end of input or `quit`; the at-quit flush happens before it returns.
    int run(std::istream& in, std::ostream& out);

    // Runs frames on the virtual clock.
    void runFrames(long long n);

  private:
    // Finds the command's handler in one table; an unknown name is a bad command.
    nlohmann::json dispatch(const nlohmann::json& cmd, bool& quit);
    // One handler per command: its answer, or a bad command thrown.
    nlohmann::json cmdStep(const nlohmann::json& cmd);
    nlohmann::json cmdWait(const nlohmann::json& cmd);
    nlohmann::json cmdTap(const nlohmann::json& cmd);
    nlohmann::json cmdPointer(const nlohmann::json& cmd);
    nlohmann::json cmdPress(const nlohmann::json& cmd);
    nlohmann::json cmdKey(const nlohmann::json& cmd);
    nlohmann::json cmdTree(const nlohmann::json& cmd);
    nlohmann::json cmdGlobals(const nlohmann::json& cmd);
    nlohmann::json cmdPrefs(const nlohmann::json& cmd);
    nlohmann::json cmdSetprefs(const nlohmann::json& cmd);
    nlohmann::json cmdSet(const nlohmann::json& cmd);
    nlohmann::json cmdDate(const nlohmann::json& cmd);
    nlohmann::json cmdLanguage(const nlohmann::json& cmd);
    nlohmann::json cmdLoad(const nlohmann::json& cmd);
    nlohmann::json cmdLog(const nlohmann::json& cmd);
    nlohmann::json cmdEvents(const nlohmann::json& cmd);
    nlohmann::json cmdAds(const nlohmann::json& cmd);
    nlohmann::json cmdDevice(const nlohmann::json& cmd);
    nlohmann::json cmdScreenshot(const nlohmann::json& cmd);
    nlohmann::json cmdQuit(const nlohmann::json& cmd);
    nlohmann::json frameAnswer() const;
    nlohmann::json tapAt(Vec2 point);
    nlohmann::json nodeJson(const Node& n) const;

    Engine& engine_;
    StreamLog& log_;
    EventLog& events_;
    Preferences& prefs_;
    DriverHooks hooks_;
    bool quit_ = false;  // set by the quit handler, passed on by dispatch
};

}  // namespace tintaro
