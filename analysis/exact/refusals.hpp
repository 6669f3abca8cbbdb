// The solves' refusals as the Python errors the package documents, in the
// words of the session refused.
#pragma once

#include "budget.hpp"
#include "cents.hpp"
#include "py_refs.hpp"
#include "solver.hpp"

#include <cstdint>
#include <cstdio>

namespace tolvane::exact {

struct Refused {
    const char* out_of_range;  // the whole message
    const char* session;       // "the session", "the live session"
    const char* round;         // what a state plays: "spin", "round"
    const char* never_ends;    // why the session never ends, up to who would play for ever
};

template <class Body>
pyref::OwnedRef solving(const Refused& words, std::int64_t max_states, Body&& body) {
    using pyref::take;
    try {
        return body();
    } catch (const OutOfExactRange&) {
        pyref::raise(PyExc_ValueError, words.out_of_range);
    } catch (const TooManyStates& e) {
        PyErr_Format(PyExc_ValueError, "%s has %s%lld states that play a %s, and max_states is %lld: "
                     "raise max_states to solve it",
                     words.session, e.complete ? "" : "more than ", static_cast<long long>(e.needed), words.round,
                     static_cast<long long>(max_states));
        pyref::raise();
    } catch (const TooManySteps& e) {
        PyErr_Format(PyExc_ValueError,
                     "%s's stakes stay within its loss limit for more than %zu steps of the "
                     "progression (a base unit this small against the balance): too many to solve",
                     words.session, e.limit);
        pyref::raise();
    } catch (const OverBudget& e) {
        if (!e.complete) {
            PyErr_Format(PyExc_ValueError, "%s would hold more than the %s memory budget of a solve at once "
                         "(its states at one high-water mark alone)", words.session, kMemoryBudgetText);
            pyref::raise();
        }
        // Whole MiB up to 10 GiB, tenths of a GiB past that.
        const double mib = e.bytes / 1048576.0;
        char held[64];
        std::snprintf(held, sizeof held, mib < 10240.0 ? "%.0f MiB" : "%.1f GiB", mib < 10240.0 ? mib : mib / 1024.0);
        PyErr_Format(PyExc_ValueError, "%s would hold %s at once, more than the %s memory budget of a solve",
                     words.session, held, kMemoryBudgetText);
        pyref::raise();
    } catch (const NeverEnds&) {
        PyErr_Format(PyExc_ValueError, "%s never ends: %s would play for ever", words.session, words.never_ends);
        pyref::raise();
    } catch (const GridFault&) {
        PyErr_Format(PyExc_RuntimeError,
                     "the grid solve met a state off its grid: an amount of %s that is not whole cents below "
                     "2**35, a round that moves it otherwise than the grid's steps, or pairs that return "
                     "differently; solve it by the search",
                     words.session);
        pyref::raise();
    } catch (const GridMismatch& e) {
        PyErr_Format(PyExc_AssertionError, "the grid's step differs from the %s at balance %R, step %lld, number %d",
                     words.round, take(PyFloat_FromDouble(e.balance)).get(), static_cast<long long>(e.step),
                     e.number);
        pyref::raise();
    }
}

}  // namespace tolvane::exact
