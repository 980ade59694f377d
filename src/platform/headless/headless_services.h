#pragma once

#include "platform/scene/engine.h"
#include "platform/services/services.h"
#include "platform/storage/preferences.h"

namespace tintaro {

// Platform services of the headless game: side effects become protocol events.
class RecordingLinks : public LinkOpener {
  public:
    explicit RecordingLinks(EventSink& events) : events_(events) {}
    void open(const std::string& url) override {
        events_.record({{"type", "open_url"}, {"url", url}});
    }

  private:
    EventSink& events_;
};

class RecordingShare : public ShareSheet {
  public:
    explicit RecordingShare(EventSink& events) : events_(events) {}
    void share(const std::string& file, const std::string& subject,
               const std::string& text) override {
        events_.record({{"type", "share"}, {"file", file}, {"subject", subject}, {"text", text}});
    }

  private:
    EventSink& events_;
};

// The game's own quit: recorded and flushed, while the session goes on answering.
class HeadlessApp : public AppControl {
  public:
    HeadlessApp(EventSink& events, Preferences& prefs) : events_(events), prefs_(prefs) {}
    void quit() override {
        events_.record({{"type", "quit"}});
        prefs_.onQuit();
    }

  private:
    EventSink& events_;
    Preferences& prefs_;
};

// Captures go through the engine, which draws them at the end of the frame that asked.
class EngineCapture : public ScreenCapture {
  public:
    void attach(Engine& engine) { engine_ = &engine; }
    // Run before each capture, e.g. to make the renderer on first use.
    std::function<void()> beforeCapture;
    void captureAfterFrame(const std::string& file, std::function<void(bool)> done) override {
        if (beforeCapture) beforeCapture();
        if (!engine_) {
            if (done) done(false);
            return;
        }
        engine_->requestCapture(
            engine_->services().data ? engine_->services().data->pathOf(file) : file,
            std::move(done));
    }

  private:
    Engine* engine_ = nullptr;
};

}  // namespace tintaro
