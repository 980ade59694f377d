#pragma once

#include <exception>
#include <utility>

// Older C++ libraries (emscripten 3.1.6's libc++) have the coroutine types only under
// std::experimental; the compiler looks them up there by itself.
#if __has_include(<coroutine>)
#include <coroutine>
namespace tintaro::coro {
using std::coroutine_handle;
using std::suspend_always;
}  // namespace tintaro::coro
#else
#include <experimental/coroutine>
namespace tintaro::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
}  // namespace tintaro::coro
#endif

namespace tintaro {

// What a suspended routine waits for.
struct RoutineWait {
    enum class Kind { None, Seconds, EndOfFrame, NextFrame } kind = Kind::None;
    double seconds = 0;
};

// A stepwise routine: a C++20 coroutine that waits for seconds of game time or for the
// end of the frame. It is owned by the component that starts it.
class Routine {
  public:
    struct promise_type {
        RoutineWait wait;
        Routine get_return_object() {
            return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
        }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool done() const { return !handle_ || handle_.done(); }
    // Runs to the next wait; returns what it waits for.
    RoutineWait resume() {
        if (done()) return {};
        handle_.promise().wait = {};
        handle_.resume();
        return done() ? RoutineWait{} : handle_.promise().wait;
    }

  private:
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

struct WaitAwaiter {
    RoutineWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().wait = wait; }
    void await_resume() const noexcept {}
};

inline WaitAwaiter seconds(double s) {
    return {{RoutineWait::Kind::Seconds, s}};
}
inline WaitAwaiter endOfFrame() {
    return {{RoutineWait::Kind::EndOfFrame, 0}};
}
inline WaitAwaiter nextFrame() {
    return {{RoutineWait::Kind::NextFrame, 0}};
}

}  // namespace tintaro
