#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/ad_sdk.h"

namespace tintaro {

class Engine;
class EventSink;
class Log;
class Settings;

// An advertising network that runs on this machine. It decides every load on a thread of its
// own and passes each report to the main thread through Engine::post, where it is handled in
// the frame after it arrives, in the order reported.
//
// Latency counts game time: each frame the main thread tells the network the time and waits
// until it has posted what is due, so a run on the virtual clock repeats exactly whatever the
// scheduler does. Without automatic answers a load stays pending until complete() is called.
// A full-screen ad on screen reports opening (and a video started) on show, then waits for
// the user; its reports come one a frame.
//
// Every load, show, hide and dropped ad is recorded as an "ad" event. What is on screen is
// drawn as clearly marked test ads (TestAdOverlay); a full-screen one takes every tap.
class SimulatedAdNetwork : public AdSdk {
  public:
    // The network's published sample units: in test mode a load of one always fills when the
    // network answers by itself.
    static constexpr const char* kSampleBannerUnit = "ca-app-pub-3940256099942544/6300978111";
    static constexpr const char* kSampleInterstitialUnit = "ca-app-pub-3940256099942544/1033173712";
    static constexpr const char* kSampleRewardedUnit = "ca-app-pub-3940256099942544/5224354917";
    static bool isSampleUnit(const std::string& unit);
    // The message of a load that was not filled, unless the automation gives another.
    static constexpr const char* kNoFill = "No fill";
    // What a video watched to its end grants.
    static Reward watchedReward() { return {"coins", 10}; }

    // A misbehaving network, for tests of the code above it.
    struct Faults {
        bool neverAnswer = false;         // automatic answers never come
        bool answerTwice = false;         // every load answer is reported twice
        bool rewardWithoutClose = false;  // a watched video reports its reward and no close
    };

    explicit SimulatedAdNetwork(EventSink* events = nullptr);
    ~SimulatedAdNetwork() override;
    SimulatedAdNetwork(const SimulatedAdNetwork&) = delete;
    SimulatedAdNetwork& operator=(const SimulatedAdNetwork&) = delete;

    // The engine whose main thread gets the reports and whose clock counts the latency.
    // Needed before the first ad is made.
    void attach(Engine& engine);

    // adNetworkAuto, adNetworkLatency, adNetworkFill and testAds; a bad latency is logged and
    // taken as none.
    void configure(const Settings& settings, Log* log);
    // Every later load is answered after `latency` seconds, filled or not.
    void setAuto(bool fill, double latency);
    void setManual();
    bool autoFill() const;
    double autoLatency() const;
    void setTestMode(bool on);
    // A person at the screen (a window): a video's countdown runs and grants its reward.
    // Otherwise the reward waits for userWatch.
    void setLiveUser(bool on);
    void setFaults(const Faults& faults);

    // The automation's controls; false with a message when there is nothing to act on.
    // Completes the oldest pending load of that kind.
    bool complete(AdKind kind, bool loaded, const std::string& message, std::string& error);
    // The user on the full-screen ad: watch (a video: rewarded, then closed) or close.
    bool userWatch(std::string& error);
    bool userClose(std::string& error);
    // The user leaves the app through the full-screen ad of that kind, or the newest banner
    // on screen.
    bool leave(AdKind kind, std::string& error);

    // Loads not answered yet, oldest first.
    std::vector<AdKind> pending() const;
    // The full-screen ad on screen (shown, not closed yet).
    std::optional<AdKind> showing() const;

    std::unique_ptr<BannerView> createBannerView(const std::string& adUnitId, AdSize size,
                                                 AdPosition position) override;
    std::unique_ptr<InterstitialAd> createInterstitialAd(const std::string& adUnitId) override;
    RewardBasedVideoAd& rewardBasedVideo() override;

    struct Core;

  private:
    std::shared_ptr<Core> core_;
    std::unique_ptr<RewardBasedVideoAd> rewarded_;
};

// The automation protocol's `ads` command. Fills `answer` with pending and showing; nothing
// changes when an argument is bad.
bool handleAdsCommand(SimulatedAdNetwork& network, const nlohmann::json& cmd,
                      nlohmann::json& answer, std::string& error);

}  // namespace tintaro
