// The solves' work off the calling thread. A Job is what one call's worker
// threads and its calling thread share: a flag that stops the workers at
// their next tick, the entries done and the states done so far for the
// calling thread to report, and the spreading of several solves over
// workers. Nothing here touches Python: the calling thread's side of the
// wait is waiting.hpp.
#pragma once

#include "budget.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane::exact {

// Thrown at a worker's next tick once its work is no longer wanted.
struct StopRequested {};

class Job {
public:
    // The solvers' tick on a worker: two loads, and on.
    void tick() const {
        if (stop_.load(std::memory_order_relaxed) || position_ > failed_at_.load(std::memory_order_relaxed)) {
            throw StopRequested{};
        }
    }
    std::function<void()> ticker() const {
        return [this] { tick(); };
    }

    // From the calling thread: every worker ends at its next tick.
    void stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

    // From a worker: entry `i` is done, or `states` more states are.
    void done(std::size_t i) {
        const std::lock_guard lock(mutex_);
        done_.push_back(i);
    }
    void solved(std::int64_t states) noexcept { states_done_.fetch_add(states, std::memory_order_relaxed); }
    void expect(std::int64_t states) noexcept { states_total_.fetch_add(states, std::memory_order_relaxed); }

    // For the calling thread: the entries done since the last call, and the states done of those expected.
    std::vector<std::size_t> take_done() {
        const std::lock_guard lock(mutex_);
        return std::exchange(done_, {});
    }
    std::int64_t states_done() const noexcept { return states_done_.load(std::memory_order_relaxed); }
    std::int64_t states_expected() const noexcept { return states_total_.load(std::memory_order_relaxed); }
    // Set by the calling thread once the work has ended well: every state expected is solved.
    void mark_ended() noexcept { ended_well_ = true; }
    bool ended() const noexcept { return ended_well_; }

    // The first worker's end, for the calling thread to wait on.
    void finish() {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        ended_.notify_all();
    }
    bool wait_for(std::chrono::milliseconds most) {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, most, [this] { return finished_; });
    }

    // On the first worker: task(0) to task(tasks - 1), on `threads` workers
    // at most (this one among them). A task that fails stops those after it
    // in order of position (the task's index, or what it last passed to
    // at()), which are not needed; the error of the least position is
    // rethrown once all have ended, so that any count of threads fails as
    // one thread taking the tasks in order would.
    void spread(std::size_t tasks, unsigned threads, const std::function<void(std::size_t)>& task) {
        std::atomic<std::size_t> next{0};
        std::exception_ptr first;
        std::size_t first_at = kNone;
        const auto work = [&] {
            run_here();
            for (std::size_t i; (i = next.fetch_add(1)) < tasks;) {
                position_ = i;
                try {
                    tick();
                    task(i);
                } catch (const StopRequested&) {
                    if (stop_.load()) return;
                } catch (...) {
                    const std::lock_guard lock(mutex_);
                    if (position_ < first_at) {
                        first_at = position_;
                        first = std::current_exception();
                        failed_at_.store(first_at);
                    }
                }
            }
        };
        std::vector<std::thread> helpers;
        const std::size_t more = std::min<std::size_t>(threads, tasks) - (tasks > 0 ? 1 : 0);
        try {
            for (std::size_t t = 0; t < more; ++t) helpers.emplace_back(work);
        } catch (...) {
            stop();
            for (std::thread& h : helpers) h.join();
            throw;
        }
        work();
        for (std::thread& h : helpers) h.join();
        position_ = 0;
        if (stop_.load()) throw StopRequested{};
        if (first) std::rethrow_exception(first);
    }
    // Solves under way on several workers hold no more than the memory
    // budget together: one that would pass it waits for others to end (a
    // solve alone always runs: its own refusal keeps it within the budget).
    class Holding {
    public:
        Holding(Job& job, double bytes) : job_(job), bytes_(bytes) {
            std::unique_lock lock(job_.mutex_);
            while (job_.held_ > 0 && job_.held_ + bytes_ > static_cast<double>(kMemoryBudget)) {
                job_.room_.wait_for(lock, std::chrono::milliseconds(5));
                job_.tick();
            }
            job_.held_ += bytes_;
        }
        ~Holding() {
            const std::lock_guard lock(job_.mutex_);
            job_.held_ -= bytes_;
            job_.room_.notify_all();
        }
        Holding(const Holding&) = delete;
        Holding& operator=(const Holding&) = delete;

    private:
        Job& job_;
        double bytes_;
    };

    // Within a task: the position of the work it starts now.
    static void at(std::size_t position) { position_ = position; }

    // The worker this runs on reports to its job, where it has one: a solve
    // counts the states it will solve before work, and those solved as it goes.
    void run_here() noexcept { current_ = this; }
    static void count_expected(std::int64_t states) {
        if (current_ != nullptr) current_->expect(states);
    }
    static void count_solved(std::int64_t states) {
        if (current_ != nullptr) current_->solved(states);
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    static inline thread_local std::size_t position_ = 0;
    static inline thread_local Job* current_ = nullptr;

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> failed_at_{kNone};
    std::atomic<std::int64_t> states_done_{0}, states_total_{0};
    std::mutex mutex_;
    std::condition_variable ended_, room_;
    double held_ = 0;
    bool finished_ = false;
    bool ended_well_ = false;
    std::vector<std::size_t> done_;
};

// `v` as `size` copies of `value`, laid out a tick at a time: a wide
// mark's take a hundred megabytes, and touching them all at once keeps the
// workers from their ticks for a tenth of a second.
template <class T>
void lay_out(std::vector<T>& v, std::size_t size, const T& value, const std::function<void()>& tick) {
    constexpr std::size_t kPerTick = std::max<std::size_t>(1, (std::size_t{1} << 16) / sizeof(T));
    v.clear();
    v.reserve(size);
    while (v.size() < size) {
        v.resize(std::min(size, v.size() + kPerTick), value);
        tick();
    }
}

// The workers a call may use: every core the process may run on, told by
// the package (threads=); at least one.
inline unsigned workers_of(std::int64_t threads) {
    return static_cast<unsigned>(std::clamp<std::int64_t>(threads, 1, 1024));
}

}  // namespace tolvane::exact
