/*
 * Plays an ad network inside the program, for banners, interstitials and rewarded videos. Work is
 * split in two: Core and the ad objects live on the main thread, while Desk, which decides what is
 * answered and when, is reached only through jobs given to Worker. A load or show sends a job;
 * Desk's reports come back through Engine::post to Core::deliver, and the ad named updates its
 * state and raises its callbacks. A tick, posted again while work remains, moves Desk along with
 * game time. attach has to come before loads and shows, since it supplies both the engine and the
 * way back.
 */
#include "platform/simulators/simulated_ad_network.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/scene/engine.h"
#include "platform/services/services.h"
#include "platform/simulators/test_ad_overlay.h"
#include "platform/storage/settings.h"

namespace tintaro {

namespace {

// Loaded and Failed are posted as soon as they are decided, as is Left for a banner. What concerns
// a full-screen ad waits in Desk's sequence_ and goes out one step at a time.
enum class What { Loaded, Failed, Opening, Started, Rewarded, Closed, Left };

// Names the ad by id, not by pointer, so a report that arrives after its ad was dropped simply
// finds nobody. `message` goes with Failed and `reward` with Rewarded.
struct Report {
    int ad = 0;
    What what = What::Loaded;
    std::string message;
    Reward reward;
};

#ifdef __EMSCRIPTEN__
// A page has no threads: the network's jobs run on the main loop, in the order they are sent.
// The reports still reach the game through Engine::post, on a later turn of the loop, as they
// do from a thread.
class Worker {
  public:
    // Outside a job, the queue is empty again when this returns.
    void send(std::function<void()> job) {
        jobs_.push_back(std::move(job));
        // A job that sends another runs it after itself, as the thread would.
        if (std::exchange(running_, true)) return;
        while (!jobs_.empty()) {
            // Taken off the queue before it runs, because the job may itself append to jobs_.
            std::function<void()> next = std::move(jobs_.front());
            jobs_.pop_front();
            next();
        }
        running_ = false;
    }

    template <class Fn>
    auto call(Fn fn) -> decltype(fn()) {
        // Whatever was sent before runs first, as on the thread.
        send([] {});
        return fn();
    }

  private:
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};
#else
// The network's own thread: runs what it is sent, in order.
class Worker {
  public:
    Worker() : thread_([this] { loop(); }) {}
    // Jobs already queued still run: loop() returns only once the queue is empty, and join waits
    // for that.
    ~Worker() {
        {
            // Set under the mutex, or the thread could test the condition, miss the change and
            // then sleep through the notification.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void send(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    // Runs `fn` on the network thread and waits for its result.
    template <class Fn>
    auto call(Fn fn) -> decltype(fn()) {
        // Shared because std::function needs a copyable target and a promise can only be moved.
        // `fn` must return a value, as set_value is given its result.
        auto promise = std::make_shared<std::promise<decltype(fn())>>();
        auto result = promise->get_future();
        // `fn` can be taken by reference, as the caller stays in get() until it has run. The
        // promise is held by value, so it is still there while set_value finishes. Calling this
        // from a job would wait for itself for ever.
        send([promise, &fn] { promise->set_value(fn()); });
        return result.get();
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Awake with nothing queued can only mean stopping.
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // Unlocked while the job runs, so the main thread can go on sending and a job may send
            // another without deadlock.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;  // last, so it starts once the queue exists
};
#endif

// The network's side: what is pending and what the user does with an ad on screen. Touched
// only on the network thread.
class Desk {
  public:
    using Post = std::function<void(const Report&)>;

    void setPost(Post post) { post_ = std::move(post); }
    // Applies to later requests only: a load already pending keeps the due time and outcome it was
    // given.
    void setAuto(bool on, bool fill, double latency) {
        auto_ = on;
        fill_ = fill;
        latency_ = latency;
    }
    void setTestMode(bool on) { testMode_ = on; }
    void setFaults(const SimulatedAdNetwork::Faults& f) { faults_ = f; }

    void request(int ad, AdKind kind, const std::string& unit, double now) {
        // Starts untimed: such a load waits until complete() answers it or its ad is dropped.
        Load load{ad, kind, unit, 0, false, false};
        if (auto_ && !faults_.neverAnswer) {
            load.timed = true;
            // The outcome is settled now, not when due. With a latency of 0.5, a load asked for at
            // 10.0 is due at 10.5. In test mode a sample unit fills even when filling is turned
            // off.
            load.due = now + latency_;
            load.fill = fill_ || (testMode_ && SimulatedAdNetwork::isSampleUnit(unit));
        }
        pending_.push_back(std::move(load));
    }

    // The frame at game time `now`: answers what is due and lets the ad on screen report its
    // next step. True while anything waits for a later frame.
    bool advance(double now) {
        // Due loads leave pending_ before any is answered, so the list is already settled when the
        // reports go out.
        std::vector<Load> due;
        for (auto it = pending_.begin(); it != pending_.end();) {
            // The small slack absorbs rounding in summed frame times: a load due at 10.5 is
            // answered at 10.4999999995 rather than a frame later.
            if (it->timed && now >= it->due - 1e-9) {
                due.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        // Due order can differ from request order when the latency was lowered: asked at 10.0 with
        // 2 s is due at 12.0, asked at 10.5 with 0.5 s at 11.0. Equal times keep request order.
        std::stable_sort(due.begin(), due.end(),
                         [](const Load& a, const Load& b) { return a.due < b.due; });
        for (const Load& load : due)
            answer(load.ad, load.fill, SimulatedAdNetwork::kNoFill);
        // Remembered so that a command at this same game time does not send a second report for
        // the frame.
        if (release()) releasedAt_ = now;
        // Untimed loads do not count, since no later frame would answer them and the tick would
        // run for nothing.
        return !sequence_.empty() ||
               std::any_of(pending_.begin(), pending_.end(), [](const Load& l) { return l.timed; });
    }

    // Answers the oldest load of this kind, timed or not, since pending_ is in request order.
    bool complete(AdKind kind, bool loaded, const std::string& message, std::string& error) {
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [kind](const Load& l) { return l.kind == kind; });
        if (it == pending_.end()) {
            error = std::string("no ") + adKindName(kind) + " load is pending";
            return false;
        }
        // Copied first, because erase makes the iterator invalid.
        const int ad = it->ad;
        pending_.erase(it);
        answer(ad, loaded, message);
        return true;
    }

    // Queues the opening steps only; advance() or a command sends them. The new Screen also clears
    // the rewarded and closing marks of the ad before.
    void shown(int ad, AdKind kind) {
        screen_ = Screen{ad, kind};
        sequence_.push_back({ad, What::Opening, {}, {}});
        if (kind == AdKind::Rewarded) sequence_.push_back({ad, What::Started, {}, {}});
    }

    // `now` is the game time of a command between frames; in a frame, nothing (the frame's
    // tick sends the first report).
    bool user(bool watch, std::optional<double> now, std::string& error) {
        if (!screen_) {
            error = "no full-screen ad is on screen";
            return false;
        }
        if (screen_->closing) {
            error = "the ad on screen is already closing";
            return false;
        }
        // Watching a rewarded video queues Rewarded and then Closed, so right after shown() the
        // sequence is Opening, Started, Rewarded, Closed, over as many releases. For an
        // interstitial, or a video already rewarded, watching only closes.
        if (watch && screen_->kind == AdKind::Rewarded && !screen_->rewarded) {
            screen_->rewarded = true;
            sequence_.push_back(
                {screen_->ad, What::Rewarded, {}, SimulatedAdNetwork::watchedReward()});
            // The ad stays up with its reward given and closing still false, so a later close can
            // end it.
            if (faults_.rewardWithoutClose) {
                releaseNow(now);
                return true;
            }
        }
        // Refuses a second close while the Closed report waits its turn; screen_ itself is cleared
        // only in release().
        screen_->closing = true;
        sequence_.push_back({screen_->ad, What::Closed, {}, {}});
        releaseNow(now);
        return true;
    }

    // The ad stays on screen and its marks do not change, so play can go on to a watch or close
    // afterwards.
    bool leaveScreen(AdKind kind, std::optional<double> now, std::string& error) {
        if (!screen_ || screen_->kind != kind) {
            error = std::string("no ") + adKindName(kind) + " is on screen";
            return false;
        }
        sequence_.push_back({screen_->ad, What::Left, {}, {}});
        releaseNow(now);
        return true;
    }

    // Posted at once: a banner has no opening or closing steps for it to keep in order with.
    void leaveBanner(int ad) { post_({ad, What::Left, {}, {}}); }

    // The video on screen played to its end.
    void grantReward() {
        // Quietly does nothing when the reward was already given by a watch command or the ad is
        // closing, so one show gives one reward at most.
        if (!screen_ || screen_->kind != AdKind::Rewarded || screen_->rewarded || screen_->closing)
            return;
        screen_->rewarded = true;
        sequence_.push_back({screen_->ad, What::Rewarded, {}, SimulatedAdNetwork::watchedReward()});
    }

    // An ad object was dropped: nothing more is said about it.
    void dropped(int ad) {
        // Reports already posted to the engine cannot be taken back here; Core::deliver drops
        // them, as the id is gone from its map.
        std::erase_if(pending_, [ad](const Load& l) { return l.ad == ad; });
        std::erase_if(sequence_, [ad](const Report& r) { return r.ad == ad; });
        if (screen_ && screen_->ad == ad) screen_.reset();
    }

    std::vector<AdKind> pending() const {
        std::vector<AdKind> kinds;
        for (const Load& l : pending_)
            kinds.push_back(l.kind);
        return kinds;
    }

  private:
    // `due` and `fill` have a meaning only when `timed` is set.
    struct Load {
        int ad;
        AdKind kind;
        std::string unit;
        double due;
        bool timed, fill;
    };
    // The network's own view of the ad that is up. It ends when Closed is sent, a little before
    // Core::onScreen, which ends when that report is delivered.
    struct Screen {
        int ad;
        AdKind kind;
        bool rewarded = false, closing = false;
    };

    // Posted directly instead of through sequence_, so the answer to a load never waits behind the
    // steps of an ad on screen.
    void answer(int ad, bool loaded, const std::string& message) {
        const Report r{ad, loaded ? What::Loaded : What::Failed, loaded ? "" : message, {}};
        post_(r);
        if (faults_.answerTwice) post_(r);
    }

    // The next report of the ad on screen, at most one for each frame.
    bool release() {
        if (sequence_.empty()) return false;
        // A copy, since pop_front destroys the element.
        const Report r = sequence_.front();
        sequence_.pop_front();
        // Cleared before the report goes out, so the network is ready for another show by the time
        // the game hears of the close.
        if (r.what == What::Closed && screen_ && screen_->ad == r.ad) screen_.reset();
        post_(r);
        return true;
    }
    // The automation acts between frames: its first report comes with the next frame unless
    // the last frame (at `now`) already sent one for it.
    void releaseNow(std::optional<double> now) {
        // With a report sent at 3.0, a command at 3.0 leaves its own for the next frame. If the
        // last went out at 2.9, the command sends one now and marks 3.0, so a second command at
        // 3.0 waits. release() must stay last in the condition, as it takes a report off the
        // queue.
        if (now && releasedAt_ != *now && release()) releasedAt_ = *now;
    }

    Post post_;
    bool auto_ = false, fill_ = true, testMode_ = true;
    double latency_ = 0.5;
    SimulatedAdNetwork::Faults faults_;
    std::deque<Load> pending_;
    std::optional<Screen> screen_;
    std::deque<Report> sequence_;
    double releasedAt_ = -1;
};

}  // namespace

class SimulatedAd;

// The main thread's side: the live ad objects and what is on screen.
struct SimulatedAdNetwork::Core : std::enable_shared_from_this<Core> {
    EventSink* events = nullptr;
    Engine* engine = nullptr;
    std::thread::id mainThread;
    // Not owned: each ad enters itself on construction and is taken out when it is dropped or
    // destroyed.
    std::map<int, SimulatedAd*> ads;
    // Ids only grow and are not reused, so a late report cannot reach a newer ad, and the order of
    // `ads` is the order of creation, which leave() relies on.
    int lastId = 0;
    struct OnScreen {
        int ad;
        AdKind kind;
    };
    // Set as soon as Show is accepted, before the network has heard of it, and cleared when Closed
    // is delivered or the ad is dropped.
    std::optional<OnScreen> onScreen;
    bool tickPosted = false;
    bool liveUser = false;
    Weak<TestAdOverlay> overlay;
    // The main thread's copies of the network's settings, read without asking the other thread.
    // Their defaults must agree with those in Desk.
    bool autoFill = true;
    double autoLatency = 0.5;

    Desk desk;      // network thread only
    Worker worker;  // last: joined before the rest goes

    // Does nothing without a sink, so callers need not check.
    void record(const char* op, AdKind kind, const std::string& unit,
                const std::map<std::string, std::string>& extras = {}) {
        if (!events) return;
        nlohmann::json e = {{"type", "ad"},
                            {"op", op},
                            {"kind", adKindName(kind)},
                            {"unit", unit},
                            {"extras", extras}};
        if (extras.empty()) e["extras"] = nlohmann::json::object();
        events->record(std::move(e));
    }

    // One tick a frame while the network has something to do; the tick runs with the
    // frame's reports, after the animations.
    void scheduleTick() {
        // Repeated calls before the tick runs come to one tick. Before attach there is no engine
        // to post to, and the call does nothing.
        if (tickPosted || !engine) return;
        tickPosted = true;
        // Held weakly, as the engine may still have the tick queued when the network is gone.
        engine->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->tick();
        });
    }
    void tick() {
        // Cleared first, or scheduleTick() below would think a tick is still on its way and the
        // chain would stop.
        tickPosted = false;
        const double now = engine->time();
        // Waiting for the answer fixes the timing: jobs sent earlier have run, and the reports due
        // in this frame are posted before the tick returns.
        if (worker.call([this, now] { return desk.advance(now); })) scheduleTick();
    }

    double now() const { return engine ? engine->time() : 0; }
    // The time of a command made between frames; none inside a frame.
    std::optional<double> commandTime() const {
        // Also nothing before attach, and then no command sends a report early.
        if (!engine || engine->inFrame()) return std::nullopt;
        return engine->time();
    }
    void deliver(const Report& r);

    // With mayCreate false the result may be null, so callers check it.
    TestAdOverlay* drawing(bool mayCreate) {
        if (!overlay && mayCreate && engine) {
            auto& o = TestAdOverlay::create(*engine);
            o.onClose = [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    std::string error;
                    // The error is let go: pressing close on an ad that is already closing needs
                    // no answer.
                    self->worker.call(
                        [&] { return self->desk.user(false, self->commandTime(), error); });
                    self->scheduleTick();
                }
            };
            o.onRewardDue = [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    // Sent without waiting, as there is no result. The queue keeps order, so the
                    // reward is in place before the tick scheduled next asks for reports.
                    self->worker.send([core = self.get()] { core->desk.grantReward(); });
                    self->scheduleTick();
                }
            };
            overlay = &o;
        }
        return overlay.get();
    }
    // Shows the banner strip while any banner is loaded and not hidden. Dropping an ad never
    // makes the overlay: the tree may be going away.
    void refreshBanner(bool mayCreate);
};

// What the three kinds of ad share: an id the network's reports name, the load state and
// the events that record the calls.
class SimulatedAd {
  public:
    // Registers the ad at once, so the id is known to Core before the first load can be answered.
    SimulatedAd(const std::shared_ptr<SimulatedAdNetwork::Core>& core, AdKind kind,
                std::string unit)
        : core_(core), kind_(kind), unit_(std::move(unit)) {
        id_ = ++core->lastId;
        core->ads[id_] = this;
    }
    // Removal from Core::ads is left to the derived destructors: here the derived part is already
    // gone, and an entry still in the map would point to half an object.
    virtual ~SimulatedAd() = default;

    virtual void handle(const Report& r) = 0;
    virtual bool bannerOnScreen() const { return false; }
    AdKind kind() const { return kind_; }

  protected:
    void load(const AdRequest& request, const std::string& unit) {
        auto core = live();
        if (!core) return;
        // A new load forgets the ad loaded before; IsLoaded stays false until the answer arrives.
        loaded_ = false;
        core->record("request", kind_, unit, request.extras());
        // The job takes a bare pointer on purpose. Core joins the worker before its other members
        // go, so the pointer holds, while a shared_ptr here could make the network thread release
        // the last reference and join itself. The time is read now, on the main thread.
        core->worker.send([core = core.get(), id = id_, kind = kind_, unit, now = core->now()] {
            core->desk.request(id, kind, unit, now);
        });
        core->scheduleTick();
    }

    // A full-screen ad goes up only when loaded and nothing else is up.
    void showFullScreen() {
        auto core = live();
        // A refused show leaves no event and keeps the loaded state, so the game can try again
        // once the other ad has closed.
        if (!core || !loaded_ || core->onScreen) return;
        // One load pays for one show; the next needs a new load.
        loaded_ = false;
        core->onScreen = SimulatedAdNetwork::Core::OnScreen{id_, kind_};
        core->record("show", kind_, unit_);
        // The overlay is made on first need, and liveUser is handed over at this moment, so a
        // later change waits for the next show.
        if (auto* o = core->drawing(true)) o->showFullScreen(kind_, core->liveUser);
        core->worker.send(
            [core = core.get(), id = id_, kind = kind_] { core->desk.shown(id, kind); });
        core->scheduleTick();
    }

    // Takes the ad out of the network: later calls do nothing, reports on the way are dropped.
    void drop() {
        // A second drop ends here, so Destroy followed by the destructor records a single
        // "destroy".
        auto core = live();
        if (!core) return;
        dropped_ = true;
        core->ads.erase(id_);
        // Frees the screen for another ad without waiting for a Closed report, which will no
        // longer come for this one.
        if (core->onScreen && core->onScreen->ad == id_) {
            core->onScreen.reset();
            if (auto* o = core->drawing(false)) o->hideFullScreen();
        }
        // After the erase above, so the strip stays only if another banner still wants it.
        if (kind_ == AdKind::Banner) core->refreshBanner(false);
        core->record("destroy", kind_, unit_);
        core->worker.send([core = core.get(), id = id_] { core->desk.dropped(id); });
    }
    // A destructor may not throw: should recording the drop fail (memory), the ad still goes.
    void dropOnDestruction() noexcept {
        try {
            drop();
        } catch (...) {
            dropped_ = true;
        }
    }

    // Null once the ad is dropped or the network is gone, which turns every call into nothing. The
    // returned pointer keeps Core alive while the caller works with it.
    std::shared_ptr<SimulatedAdNetwork::Core> live() const {
        return dropped_ ? nullptr : core_.lock();
    }

    // The common part of a report: the load state, and the end of a full-screen show.
    void settle(const Report& r) {
        // Runs before the callbacks are raised, so a handler that asks IsLoaded or calls Show
        // already sees the new state.
        if (r.what == What::Loaded) loaded_ = true;
        if (r.what == What::Failed) loaded_ = false;
        if (r.what == What::Closed) {
            auto core = live();
            // The id is checked so that a late Closed cannot take down an ad that went up since.
            if (core && core->onScreen && core->onScreen->ad == id_) {
                core->onScreen.reset();
                if (auto* o = core->drawing(false)) o->hideFullScreen();
            }
        }
    }

    // Weak, because the game owns its banners and interstitials and may keep them longer than the
    // network.
    std::weak_ptr<SimulatedAdNetwork::Core> core_;
    AdKind kind_;
    std::string unit_;
    int id_ = 0;
    bool loaded_ = false;
    bool dropped_ = false;
};

// All banners share one strip, so hiding one leaves it up while another is loaded and not hidden.
void SimulatedAdNetwork::Core::refreshBanner(bool mayCreate) {
    bool shown = false;
    for (const auto& [id, ad] : ads)
        if (ad->bannerOnScreen()) shown = true;
    // An overlay is not created merely to be told that there is nothing to show.
    if (auto* o = drawing(mayCreate && shown)) o->setBanner(shown);
}

void SimulatedAdNetwork::Core::deliver(const Report& r) {
    assert(std::this_thread::get_id() == mainThread && "ad reports run on the main thread");
    // An id that is no longer here belongs to a dropped ad, and its report ends without a
    // callback.
    auto it = ads.find(r.ad);
    if (it != ads.end()) it->second->handle(r);
}

namespace {

// Raises the callback of one report; the event set is that of the ad's interface.
template <class Ad>
void raise(Ad& ad, const Report& r) {
    // For ads without the started and rewarded events both branches are empty, not clones.
    // NOLINTBEGIN(bugprone-branch-clone)
    switch (r.what) {
        case What::Loaded:
            ad.OnAdLoaded.raise();
            break;
        case What::Failed:
            ad.OnAdFailedToLoad.raise(AdFailedToLoadEventArgs{r.message});
            break;
        case What::Opening:
            ad.OnAdOpening.raise();
            break;
        case What::Closed:
            ad.OnAdClosed.raise();
            break;
        case What::Left:
            ad.OnAdLeavingApplication.raise();
            break;
        case What::Started:
            // The test is made when the template is compiled, so an interface without this event
            // still builds and the report passes silently.
            if constexpr (requires { ad.OnAdStarted; }) ad.OnAdStarted.raise();
            break;
        case What::Rewarded:
            if constexpr (requires { ad.OnAdRewarded; }) ad.OnAdRewarded.raise(r.reward);
            break;
    }
    // NOLINTEND(bugprone-branch-clone)
}

// Banners stand apart from the full-screen rule: several can be loaded together, and onScreen does
// not concern them.
class SimulatedBanner : public BannerView, public SimulatedAd {
  public:
    SimulatedBanner(const std::shared_ptr<SimulatedAdNetwork::Core>& core, std::string unit)
        : SimulatedAd(core, AdKind::Banner, std::move(unit)) {}
    // Called here, while the banner is still whole, and not from the base destructor.
    ~SimulatedBanner() override { dropOnDestruction(); }

    void LoadAd(const AdRequest& request) override { load(request, unit_); }
    // Works before the load is answered too: it only clears hidden_, and the strip appears when
    // Loaded arrives.
    void Show() override {
        if (auto core = live()) {
            hidden_ = false;
            core->record("show", kind_, unit_);
            core->refreshBanner(true);
        }
    }
    void Hide() override {
        if (auto core = live()) {
            hidden_ = true;
            core->record("hide", kind_, unit_);
            core->refreshBanner(true);
        }
    }
    void Destroy() override { drop(); }

    // What a user can tap: loaded, not hidden.
    bool bannerOnScreen() const override { return loaded_ && !hidden_ && !dropped_; }

    void handle(const Report& r) override {
        settle(r);
        // The strip is brought up to date before the callbacks, so a handler finds the screen
        // matching the report.
        if (auto core = live()) core->refreshBanner(true);
        raise(static_cast<BannerView&>(*this), r);
    }

  private:
    // Starts false, so a banner appears as soon as it is loaded, without a call to Show.
    bool hidden_ = false;
};

class SimulatedInterstitial : public InterstitialAd, public SimulatedAd {
  public:
    SimulatedInterstitial(const std::shared_ptr<SimulatedAdNetwork::Core>& core, std::string unit)
        : SimulatedAd(core, AdKind::Interstitial, std::move(unit)) {}
    ~SimulatedInterstitial() override { dropOnDestruction(); }

    void LoadAd(const AdRequest& request) override { load(request, unit_); }
    // False again after Show, which uses up the load.
    bool IsLoaded() const override { return loaded_ && !dropped_; }
    void Show() override { showFullScreen(); }
    void Destroy() override { drop(); }

    void handle(const Report& r) override {
        settle(r);
        raise(static_cast<InterstitialAd&>(*this), r);
    }
};

// One object serves every rewarded video of the game: it belongs to the network, has no Destroy,
// and is given its unit with each load.
class SimulatedRewardedVideo : public RewardBasedVideoAd, public SimulatedAd {
  public:
    explicit SimulatedRewardedVideo(const std::shared_ptr<SimulatedAdNetwork::Core>& core)
        : SimulatedAd(core, AdKind::Rewarded, "") {}
    // Goes with the network, which records no event for it.
    ~SimulatedRewardedVideo() override {
        if (auto core = live()) core->ads.erase(id_);
    }

    void LoadAd(const AdRequest& request, const std::string& adUnitId) override {
        if (!live()) return;
        // Kept so that the later "show" event names the unit last asked for; the constructor has
        // none to give.
        unit_ = adUnitId;
        load(request, adUnitId);
    }
    bool IsLoaded() const override { return loaded_; }
    void Show() override { showFullScreen(); }

    void handle(const Report& r) override {
        settle(r);
        raise(static_cast<RewardBasedVideoAd&>(*this), r);
    }
};

}  // namespace

// Compares the whole unit text, so a longer unit that merely begins like a sample does not count.
bool SimulatedAdNetwork::isSampleUnit(const std::string& unit) {
    static const char* const samples[] = {kSampleBannerUnit, kSampleInterstitialUnit,
                                          kSampleRewardedUnit,
                                          "ca-app-pub-3940256099942544/8691691433"};
    return std::any_of(std::begin(samples), std::end(samples),
                       [&](const char* s) { return unit == s; });
}

// Making the Core also starts the network thread in a native build, so settings can be sent before
// attach.
SimulatedAdNetwork::SimulatedAdNetwork(EventSink* events) : core_(std::make_shared<Core>()) {
    core_->events = events;
}

// The thread is joined with the core, after the jobs already sent have run.
SimulatedAdNetwork::~SimulatedAdNetwork() = default;

void SimulatedAdNetwork::attach(Engine& engine) {
    core_->engine = &engine;
    // The game beneath a full-screen ad takes no keys, as it takes no taps.
    engine.input().keysCaptured = [this] { return showing().has_value(); };
    // Call attach on the thread that runs the engine's posted work: deliver() checks against this
    // one.
    core_->mainThread = std::this_thread::get_id();
    core_->worker.send([core = core_.get(), weak = std::weak_ptr<Core>(core_), engine = &engine] {
        // Desk calls this on the network thread, and Engine::post carries the report over to the
        // main loop. The report is copied, since Desk's own is a local; the weak pointer covers a
        // network gone by the time it runs.
        core->desk.setPost([weak, engine](const Report& r) {
            engine->post([weak, r] {
                if (auto self = weak.lock()) self->deliver(r);
            });
        });
    });
}

// Absent settings mean: test mode left as it is, automatic answers off, filling on and a latency
// of 0.5 seconds.
void SimulatedAdNetwork::configure(const Settings& settings, Log* log) {
    if (settings.has("testAds")) setTestMode(settings.getBool("testAds"));
    const bool on = settings.has("adNetworkAuto") && settings.getBool("adNetworkAuto");
    const bool fill = !settings.has("adNetworkFill") || settings.getBool("adNetworkFill");
    double latency =
        settings.has("adNetworkLatency") ? settings.getNumber("adNetworkLatency") : 0.5;
    // A due time made from NaN or infinity would never be reached, so the load would stay
    // unanswered and the tick would repeat without end.
    if (!std::isfinite(latency) || latency < 0) {
        if (log) log->write("ad network: adNetworkLatency must be 0 or more seconds; using 0");
        latency = 0;
    }
    core_->autoFill = fill;
    core_->autoLatency = latency;
    core_->worker.send(
        [core = core_.get(), on, fill, latency] { core->desk.setAuto(on, fill, latency); });
}

// Takes the values as they are; configure and handleAdsCommand check theirs beforehand.
void SimulatedAdNetwork::setAuto(bool fill, double latency) {
    core_->autoFill = fill;
    core_->autoLatency = latency;
    core_->worker.send(
        [core = core_.get(), fill, latency] { core->desk.setAuto(true, fill, latency); });
}

// Passes fill and latency along unchanged, so a later "auto" command without arguments resumes
// with them. Loads already timed are still answered when due.
void SimulatedAdNetwork::setManual() {
    core_->worker.send([core = core_.get(), fill = core_->autoFill, latency = core_->autoLatency] {
        core->desk.setAuto(false, fill, latency);
    });
}

bool SimulatedAdNetwork::autoFill() const {
    return core_->autoFill;
}

double SimulatedAdNetwork::autoLatency() const {
    return core_->autoLatency;
}

void SimulatedAdNetwork::setLiveUser(bool on) {
    core_->liveUser = on;
}

void SimulatedAdNetwork::setTestMode(bool on) {
    core_->worker.send([core = core_.get(), on] { core->desk.setTestMode(on); });
}

// neverAnswer is looked at when a load is requested, the other faults when an answer or reward is
// given, so a change can still affect loads already pending.
void SimulatedAdNetwork::setFaults(const Faults& faults) {
    core_->worker.send([core = core_.get(), faults] { core->desk.setFaults(faults); });
}

// Needs no tick: the answer is posted straight to the engine.
bool SimulatedAdNetwork::complete(AdKind kind, bool loaded, const std::string& message,
                                  std::string& error) {
    return core_->worker.call([&] { return core_->desk.complete(kind, loaded, message, error); });
}

// commandTime() reads the engine from inside the job, which works because the main thread stands
// still in call() meanwhile. The tick then sends whatever steps remain, one a frame.
bool SimulatedAdNetwork::userWatch(std::string& error) {
    const bool ok =
        core_->worker.call([&] { return core_->desk.user(true, core_->commandTime(), error); });
    core_->scheduleTick();
    return ok;
}

bool SimulatedAdNetwork::userClose(std::string& error) {
    const bool ok =
        core_->worker.call([&] { return core_->desk.user(false, core_->commandTime(), error); });
    core_->scheduleTick();
    return ok;
}

bool SimulatedAdNetwork::leave(AdKind kind, std::string& error) {
    if (kind != AdKind::Banner) {
        const bool ok = core_->worker.call(
            [&] { return core_->desk.leaveScreen(kind, core_->commandTime(), error); });
        core_->scheduleTick();
        return ok;
    }
    // The newest banner on screen is the one under the user's finger.
    for (auto it = core_->ads.rbegin(); it != core_->ads.rend(); ++it) {
        if (it->second->bannerOnScreen()) {
            // The 0 is there only because call() needs a value to pass back; waiting makes sure
            // the report is posted before this returns.
            core_->worker.call([&] {
                core_->desk.leaveBanner(it->first);
                return 0;
            });
            return true;
        }
    }
    error = "no banner is on screen";
    return false;
}

// Asked on the network thread, so loads requested just before are counted.
std::vector<AdKind> SimulatedAdNetwork::pending() const {
    return core_->worker.call([this] { return core_->desk.pending(); });
}

std::optional<AdKind> SimulatedAdNetwork::showing() const {
    if (!core_->onScreen) return std::nullopt;
    return core_->onScreen->kind;
}

// Size and position are not used: the overlay draws the same strip for every banner.
std::unique_ptr<BannerView> SimulatedAdNetwork::createBannerView(const std::string& adUnitId,
                                                                 AdSize, AdPosition) {
    return std::make_unique<SimulatedBanner>(core_, adUnitId);
}

std::unique_ptr<InterstitialAd> SimulatedAdNetwork::createInterstitialAd(
    const std::string& adUnitId) {
    return std::make_unique<SimulatedInterstitial>(core_, adUnitId);
}

// Made on first use and the same object from then on, so handlers attached to it stay in place.
RewardBasedVideoAd& SimulatedAdNetwork::rewardBasedVideo() {
    if (!rewarded_) rewarded_ = std::make_unique<SimulatedRewardedVideo>(core_);
    return *rewarded_;
}

namespace {

// Gives a shared null for an absent key, so leaving an argument out and writing null mean the
// same. A command that is no object has no keys either and ends in the "action" error.
const nlohmann::json& member(const nlohmann::json& cmd, const char* key) {
    static const nlohmann::json none;
    auto it = cmd.find(key);
    return it == cmd.end() ? none : *it;
}

bool kindArg(const nlohmann::json& cmd, AdKind& kind, std::string& error) {
    const auto& k = member(cmd, "kind");
    if (k.is_string() && parseAdKind(k.get<std::string>(), kind)) return true;
    error = "\"kind\" must be \"banner\", \"interstitial\" or \"rewarded\"";
    return false;
}

}  // namespace

// Arguments are checked before the network is touched, so a malformed command changes nothing, and
// `answer` is filled only on success.
bool handleAdsCommand(SimulatedAdNetwork& network, const nlohmann::json& cmd,
                      nlohmann::json& answer, std::string& error) {
    const auto& action = member(cmd, "action");
    const std::string a = action.is_string() ? action.get<std::string>() : "";
    bool ok = false;
    if (a == "auto") {
        const auto& fill = member(cmd, "fill");
        const auto& latency = member(cmd, "latency");
        if (!fill.is_null() && !fill.is_boolean()) {
            error = "\"fill\" must be true or false";
            return false;
        }
        // is_number has to come first, as get<double> throws on a text.
        if (!latency.is_null() && (!latency.is_number() || !std::isfinite(latency.get<double>()) ||
                                   latency.get<double>() < 0)) {
            error = "\"latency\" must be a number of seconds, 0 or more";
            return false;
        }
        // An omitted argument keeps its last value: {"action": "auto", "latency": 2} changes the
        // delay to 2 seconds and leaves filling as it was.
        network.setAuto(fill.is_null() ? network.autoFill() : fill.get<bool>(),
                        latency.is_null() ? network.autoLatency() : latency.get<double>());
        ok = true;
    } else if (a == "complete") {
        AdKind kind;
        if (!kindArg(cmd, kind, error)) return false;
        const auto& result = member(cmd, "result");
        // An absent "result" is null, which equals neither text, so it is refused as well.
        if (result != "loaded" && result != "failed") {
            error = "\"result\" must be \"loaded\" or \"failed\"";
            return false;
        }
        const auto& message = member(cmd, "message");
        if (!message.is_null() && !message.is_string()) {
            error = "\"message\" must be text";
            return false;
        }
        ok = network.complete(
            kind, result == "loaded",
            message.is_string() ? message.get<std::string>() : SimulatedAdNetwork::kNoFill, error);
    } else if (a == "user") {
        const auto& what = member(cmd, "do");
        if (what == "watch") {
            ok = network.userWatch(error);
        } else if (what == "close") {
            ok = network.userClose(error);
        } else {
            error = "\"do\" must be \"watch\" or \"close\"";
            return false;
        }
    } else if (a == "leave") {
        AdKind kind;
        if (!kindArg(cmd, kind, error)) return false;
        ok = network.leave(kind, error);
    } else {
        error = "\"action\" must be \"auto\", \"complete\", \"user\" or \"leave\"";
        return false;
    }
    // The network has already put the reason in `error`.
    if (!ok) return false;
    nlohmann::json pending = nlohmann::json::array();
    for (AdKind k : network.pending())
        pending.push_back(adKindName(k));
    answer["pending"] = std::move(pending);
    // After a successful close this can still name the ad, since it counts as showing until its
    // Closed report is delivered.
    const auto showing = network.showing();
    answer["showing"] = showing ? nlohmann::json(adKindName(*showing)) : nlohmann::json(nullptr);
    return true;
}

}  // namespace tintaro
