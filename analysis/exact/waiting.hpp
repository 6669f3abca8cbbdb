// The calling thread's side of a solve on workers (worker.hpp): it waits
// with the GIL released, so the host's other threads run as beside
// time.sleep, and every kPoll takes the GIL back to check for signals (Ctrl-C
// on the main thread), to ask `cancel.is_set()` and to hand what the workers
// did to Python callbacks, which only ever run here.
#pragma once

#include "py_refs.hpp"
#include "worker.hpp"

#include <chrono>
#include <exception>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>

namespace tolvane::exact {

// Ctrl-C and cancel= end a call within 100 ms on busy cores too: a poll,
// then each worker's next tick (about a millisecond of work apart), each a
// wait for a core there. A poll holds the GIL a few microseconds.
constexpr std::chrono::milliseconds kPoll{5};

// How a call waits: the module (for its Cancelled), the caller's cancel
// object (None: none), and what runs with the GIL at each poll and at the end.
struct Waiting {
    PyObject* module;
    PyObject* cancel;
    std::function<void()> report = {};
};

[[noreturn]] inline void raise_cancelled(PyObject* module) {
    const pyref::OwnedRef type = pyref::getattr(module, "Cancelled");
    pyref::raise(type.get(), "cancelled: the cancel object was set");
}

inline void poll(const Waiting& w) {
    pyref::check(PyErr_CheckSignals());
    if (w.cancel != Py_None) {
        const pyref::OwnedRef is_set = pyref::getattr(w.cancel, "is_set");
        if (pyref::truth(pyref::call(is_set.get()).get())) raise_cancelled(w.module);
    }
    if (w.report) w.report();
}

// What a call reports at each poll: done(index) for each entry done, and
// progress(states solved, states to solve) of the grid solves begun, where it
// has moved; each None for none. Once all is done, progress hears the whole.
inline std::function<void()> reporter(Job& job, PyObject* done, PyObject* progress) {
    return [&job, done, progress, last = std::int64_t{-1}]() mutable {
        for (const std::size_t i : job.take_done()) {
            if (done == Py_None) continue;
            const pyref::OwnedRef index = pyref::take(PyLong_FromSize_t(i));
            pyref::call(done, index.get());
        }
        const std::int64_t total = job.states_expected();
        const std::int64_t solved = job.ended() ? total : std::min(job.states_done(), total);
        if (progress == Py_None || total == 0 || solved == last) return;
        last = solved;
        const pyref::OwnedRef a = pyref::take(PyLong_FromLongLong(solved)), b = pyref::take(PyLong_FromLongLong(total));
        pyref::call(progress, a.get(), b.get());
    };
}

// Runs `work()` on a worker thread, the GIL held by the caller and released
// while it waits; rethrows what `work` threw, once the worker has ended.
// Where a poll raises, the workers are stopped and joined before it does.
template <class Work>
void run_released(Job& job, const Waiting& w, Work&& work) {
    poll(w);
    std::exception_ptr failed;
    std::thread worker([&] {
        job.run_here();
        try {
            work();
        } catch (...) {
            failed = std::current_exception();
        }
        job.finish();
    });
    const auto join = [&] {
        PyThreadState* state = PyEval_SaveThread();
        worker.join();
        PyEval_RestoreThread(state);
    };
    try {
        for (;;) {
            PyThreadState* state = PyEval_SaveThread();
            const bool ended = job.wait_for(kPoll);
            PyEval_RestoreThread(state);
            if (ended) break;
            poll(w);
        }
    } catch (...) {
        job.stop();
        join();
        throw;
    }
    join();
    if (!failed) job.mark_ended();
    if (w.report) w.report();
    if (failed) std::rethrow_exception(failed);
}

}  // namespace tolvane::exact
