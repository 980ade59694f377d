#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/weak.h"

namespace tintaro {

// The mobile advertising SDK as the game sees it: banner views, interstitials, the one
// rewarded-video object of the process and request builders. Every callback is raised on the
// main thread, inside a frame; an SDK that reports on a thread of its own hands its reports
// over first.

enum class AdKind { Banner, Interstitial, Rewarded };
const char* adKindName(AdKind kind);
// "banner", "interstitial" or "rewarded"; false for any other text.
bool parseAdKind(const std::string& text, AdKind& kind);

struct AdSize {
    int width = 0, height = 0;
    // The standard banner.
    static constexpr AdSize Banner() { return {320, 50}; }
    friend bool operator==(const AdSize&, const AdSize&) = default;
};

enum class AdPosition { Top, Bottom };

struct AdFailedToLoadEventArgs {
    std::string Message;
};

struct Reward {
    std::string Type;
    double Amount = 0;
};

// A multicast callback. The subscriber list current when a raise begins is called in
// subscription order; the same handler may be added twice and then runs twice.
template <class... Args>
class AdEvent {
  public:
    using Handler = std::function<void(Args...)>;

    AdEvent() = default;
    AdEvent(const AdEvent&) = delete;
    AdEvent& operator=(const AdEvent&) = delete;

    // Returns an id for unsubscribe.
    int subscribe(Handler handler) { return add(std::move(handler), {}); }
    // Also dropped, without being called, once `owner` is destroyed.
    int subscribe(const Tracked& owner, Handler handler) {
        return add(std::move(handler), owner.lifetimeToken());
    }
    void unsubscribe(int id) {
        std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    }
    void clear() { entries_.clear(); }
    std::size_t count() const { return entries_.size(); }

    // A subscriber may destroy the object this event belongs to; the raise then stops.
    void raise(Args... args) {
        std::erase_if(entries_, [](const Entry& e) { return e.owned && e.owner.expired(); });
        const std::vector<Entry> now = entries_;
        const std::weak_ptr<const int> alive = alive_;
        for (const Entry& e : now) {
            if (alive.expired()) return;
            if (e.owned && e.owner.expired()) continue;
            e.handler(args...);
        }
    }

  private:
    struct Entry {
        int id;
        Handler handler;
        std::weak_ptr<const void> owner;
        bool owned;
    };
    int add(Handler handler, std::weak_ptr<const void> owner) {
        const bool owned = !owner.expired();
        entries_.push_back({++lastId_, std::move(handler), std::move(owner), owned});
        return lastId_;
    }

    std::vector<Entry> entries_;
    int lastId_ = 0;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// What every load sends: text extras only.
class AdRequest {
  public:
    class Builder {
      public:
        Builder& AddExtra(const std::string& key, const std::string& value) {
            extras_[key] = value;
            return *this;
        }
        AdRequest Build() const { return AdRequest(extras_); }

      private:
        std::map<std::string, std::string> extras_;
    };

    AdRequest() = default;
    const std::map<std::string, std::string>& extras() const { return extras_; }

  private:
    explicit AdRequest(std::map<std::string, std::string> extras) : extras_(std::move(extras)) {}
    std::map<std::string, std::string> extras_;
};

// A banner: shown as soon as it loads unless hidden; Show and Hide may come at any time.
class BannerView {
  public:
    virtual ~BannerView() = default;
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Takes the banner off the screen for good; later calls do nothing.
    virtual void Destroy() = 0;

    AdEvent<> OnAdLoaded;
    AdEvent<const AdFailedToLoadEventArgs&> OnAdFailedToLoad;
    AdEvent<> OnAdOpening;
    AdEvent<> OnAdClosed;
    AdEvent<> OnAdLeavingApplication;
};

// A full-screen ad; one load, one show.
class InterstitialAd {
  public:
    virtual ~InterstitialAd() = default;
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual bool IsLoaded() const = 0;
    // Does nothing unless loaded and no other full-screen ad is up.
    virtual void Show() = 0;
    virtual void Destroy() = 0;

    AdEvent<> OnAdLoaded;
    AdEvent<const AdFailedToLoadEventArgs&> OnAdFailedToLoad;
    AdEvent<> OnAdOpening;
    AdEvent<> OnAdClosed;
    AdEvent<> OnAdLeavingApplication;
};

// The SDK's one rewarded video; loaded again for each show. A watched video reports its
// reward before it reports closing.
class RewardBasedVideoAd {
  public:
    virtual ~RewardBasedVideoAd() = default;
    virtual void LoadAd(const AdRequest& request, const std::string& adUnitId) = 0;
    virtual bool IsLoaded() const = 0;
    // Does nothing unless loaded and no other full-screen ad is up.
    virtual void Show() = 0;

    AdEvent<> OnAdLoaded;
    AdEvent<const AdFailedToLoadEventArgs&> OnAdFailedToLoad;
    AdEvent<> OnAdOpening;
    AdEvent<> OnAdStarted;
    AdEvent<const Reward&> OnAdRewarded;
    AdEvent<> OnAdClosed;
    AdEvent<> OnAdLeavingApplication;
};

class AdSdk {
  public:
    virtual ~AdSdk() = default;
    // Dropping an ad object takes it off the screen; reports still on their way to it are
    // discarded.
    virtual std::unique_ptr<BannerView> createBannerView(const std::string& adUnitId, AdSize size,
                                                         AdPosition position) = 0;
    virtual std::unique_ptr<InterstitialAd> createInterstitialAd(const std::string& adUnitId) = 0;
    // The shared instance; it lives as long as the SDK.
    virtual RewardBasedVideoAd& rewardBasedVideo() = 0;
};

}  // namespace tintaro
