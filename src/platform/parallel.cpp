#include "platform/parallel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

namespace tintaro {

namespace detail {

struct Batch {
    std::function<void(std::size_t)> job;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    unsigned helpers = 0;  // kept threads that may still join, under the pool's lock
    std::mutex lock;
    std::condition_variable allDone;
    std::size_t done = 0;  // under lock

    // Takes indices until none are left.
    void work() {
        std::size_t mine = 0;
        for (std::size_t i = next++; i < count; i = next++, ++mine)
            job(i);
        if (mine == 0) return;
        const std::lock_guard guard(lock);
        done += mine;
        if (done == count) allDone.notify_all();
    }
};

}  // namespace detail

namespace {

class Pool {
  public:
    // Never torn down: its threads wait for work until the process ends, so an exit from
    // anywhere (a job still running included) cannot wait on them.
    static Pool& shared() {
        static Pool* pool = new Pool;
        return *pool;
    }

    void offer(const std::shared_ptr<detail::Batch>& b) {
        const unsigned helpers = b->helpers;
        {
            const std::lock_guard guard(lock_);
            if (!started_) {
                started_ = true;
                try {
                    for (unsigned i = 1; i < coresUpTo(8); ++i)
                        threads_.emplace_back([this] { serve(); });
                } catch (const std::system_error&) {
                    // No more threads to be had: the callers do the rest of the work themselves.
                }
            }
            if (threads_.empty()) return;
            open_.push_back(b);
        }
        for (unsigned i = 0; i < helpers; ++i)
            wake_.notify_one();
    }

    void withdraw(const std::shared_ptr<detail::Batch>& b) {
        const std::lock_guard guard(lock_);
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (*it == b) {
                open_.erase(it);
                return;
            }
    }

  private:
    void serve() {
        for (;;) {
            std::shared_ptr<detail::Batch> b;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [&] { return !open_.empty(); });
                b = open_.front();
                if (--b->helpers == 0) open_.pop_front();
            }
            b->work();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<detail::Batch>> open_;
    std::vector<std::thread> threads_;
    bool started_ = false;
};

}  // namespace

Spread::Spread(std::size_t count, unsigned most, std::function<void(std::size_t)> job)
    : batch_(std::make_shared<detail::Batch>()) {
    batch_->job = std::move(job);
    batch_->count = count;
    batch_->helpers = unsigned(std::min<std::size_t>(coresUpTo(most) - 1, count));
    offered_ = batch_->helpers > 0;
    if (offered_) Pool::shared().offer(batch_);
}

Spread::~Spread() {
    finish();
}

void Spread::finish() {
    if (!batch_) return;
    batch_->work();
    if (offered_) Pool::shared().withdraw(batch_);
    std::unique_lock guard(batch_->lock);
    batch_->allDone.wait(guard, [&] { return batch_->done == batch_->count; });
    guard.unlock();
    batch_.reset();
}

}  // namespace tintaro
