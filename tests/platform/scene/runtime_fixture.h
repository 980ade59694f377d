#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/basic_services.h"

namespace tintaro::testing {

// A component that records every operation called on it by name.
class Recorder : public Component {
  public:
    TINTARO_COMPONENT(Recorder)
    std::vector<std::string> calls;

    void ping() { calls.push_back("ping@" + std::to_string(engine().frameCount())); }
    void tagged(const std::string& s) { calls.push_back(s); }
    const OperationTable& operations() const override {
        static const OperationTable table{op("ping", &Recorder::ping),
                                          op("tagged", &Recorder::tagged)};
        return table;
    }
};

// An engine on the virtual clock of the headless game: frame n at n/60 s.
class RuntimeTest : public ::testing::Test {
  protected:
    RuntimeTest() : engine(services()) {}

    Services services() {
        Services s;
        s.log = &log;
        s.events = &events;
        return s;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.runFrame((engine.frameCount() + 1) / 60.0);
    }
    // Runs frames until `seconds` of game time have passed.
    void runFor(double seconds) {
        const long long target = engine.frameCount() + std::llround(seconds * 60);
        while (engine.frameCount() < target)
            frames(1);
    }

    StreamLog log{nullptr};
    EventLog events;
    Engine engine;
};

}  // namespace tintaro::testing
