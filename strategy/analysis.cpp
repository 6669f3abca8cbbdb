// Offline analysis: simulated sessions against the host's wheel, the chance
// of reaching the goal over many of them, and the best base unit.
//
// A session plays live play's round as the simulated session plays it
// (SimulatedPlay, rules/live.hpp), in two number kinds: FastNum, plain
// doubles for ints below 2**53 and floats, which hands over to NumKind
// mid-spin when a value leaves its range. NumKind alone,
// with Num's inline int and float paths, measured 119-135 ns per spin against
// 97-109 ns for the pair (make bench, near-free wheel): Num carries an object
// slot and picks its kind at every operation.
#include "entries.hpp"
#include "host.hpp"
#include "py_args.hpp"
#include "rules/live.hpp"
#include "staking.hpp"

namespace tolvane {

using pyref::take;

namespace {

// One winning number from the host's wheel simulator, looked up afresh.
OwnedRef spin_wheel(const Namespace& ns) {
    OwnedRef wheel = attr(ns.global(loaded.bound[B_Percentages]), Id::spin_wheel);
    return take(PyObject_Vectorcall(wheel.get(), nullptr, 0, nullptr));
}

// The rule functions a simulated spin calls, by name in the module, with the
// session's dozens known here: the simulated start's 1 and 2, which the round
// passes back, as constants. As call_get_dozen, call_profit_on_step,
// call_bet_amount_per_step and call_winning_numbers.
struct SessionCalls {
    const Namespace& ns;

    // While the name holds the module's function the dozen stays a plain
    // int: going through by_name and a Num result here added about 50
    // instructions per spin, a fifth of the session's own work (callgrind).
    TOLVANE_ALWAYS_INLINE bool dozen_won(const Num& result, std::int64_t, std::int64_t) const {
        if (PyObject* other = ns.replacement(F_get_dozen)) return bet_on(call_bound<Num>(other, AsNum{}, result));
        return result.is_int() ? bet_on(dozen_of(result.int_value())) : bet_on(get_dozen(result));
    }
    template <class Step>
    TOLVANE_ALWAYS_INLINE Num profit_on_step(const Num& result, std::int64_t, std::int64_t, const Covered& covered,
                                             const Step& step) const {
        if (PyObject* other = ns.replacement(F_profit_on_step)) {
            return call_bound<Num>(other, AsNum{}, result, kFirstDozen, kSecondDozen, covered, step);
        }
        return tolvane::profit_on_step(ns, result, kFirstDozen, kSecondDozen, covered, step);
    }
    template <class Step>
    TOLVANE_ALWAYS_INLINE Num bet_amount_per_step(const Step& step) const {
        if (PyObject* other = ns.replacement(F_bet_amount_per_step)) return call_bound<Num>(other, AsNum{}, step);
        return tolvane::bet_amount_per_step(ns, step);
    }
    // `covered = winning_numbers(step, 1, 2)`, the rows written in place.
    template <class Step>
    TOLVANE_ALWAYS_INLINE void cover(const Step& step, std::int64_t, std::int64_t, Covered& covered) const {
        if (PyObject* other = ns.replacement(F_winning_numbers)) {
            covered = call_bound<Covered>(other, AsCovered{}, step, kFirstDozen, kSecondDozen);
        } else if (is_moderate(step)) {
            covered.assign_rows(kSessionRows, int_value(step));
        } else {
            covered = tolvane::winning_numbers(as_num(step), Num::of(kFirstDozen), Num::of(kSecondDozen));
        }
    }
};

using GeneralState = SimulatedState<NumKind, Covered>;
using FastState = SimulatedState<FastNum, Covered>;

// The session's loop, in either kind.
template <class K>
bool play(SimulatedState<K, Covered>& s, const SessionCalls& calls) {
    pyref::Interruptible<256> loop;
    while (live::playing<K>(s, calls)) {
        loop.tick();
        live::pay<K>(s, calls);
        const OwnedRef spun = spin_wheel(calls.ns);
        live::settle<K>(s, calls, Num::from(spun.get()));
    }
    return live::outcome<K>(s) == Outcome::Won;
}

// The fast state of a general one; LeavesKind if a value does not fit.
// Every field is named in the bindings below, so a field added to the
// round's state fails to compile here until both copies carry it. The
// simulated play never reads the table's limit or the losses in a row.
FastState fast_of(const GeneralState& g) {
    const auto& [base_unit, initial_balance, initial_balance_1, balance, max_loss, goal, max_dozen, bet_amount,
                 reset_bet, step, cons_losses, straight_up_numbers, first_dozen, second_dozen,
                 first_dozen_before_switch, second_dozen_before_switch, first_dozen_after_switch,
                 second_dozen_after_switch, switch_after, mode, repeat, repeat_after_win] = g;
    (void)max_dozen, (void)cons_losses;
    (void)reset_bet;  // the general kind works it out when a reset needs it
    const FastValue fast_base_unit = FastNum::from(base_unit);
    return FastState{fast_base_unit,
                     FastNum::from(initial_balance),
                     FastNum::from(initial_balance_1),
                     FastNum::from(balance),
                     FastNum::from(max_loss),
                     FastNum::from(goal),
                     FastValue{},
                     FastNum::from(bet_amount),
                     live::reset_stake_of<FastNum>(fast_base_unit),
                     FastNum::step_from(step),
                     FastNum::no_steps(),
                     straight_up_numbers,
                     first_dozen,
                     second_dozen,
                     first_dozen_before_switch,
                     second_dozen_before_switch,
                     first_dozen_after_switch,
                     second_dozen_after_switch,
                     switch_after,
                     mode,
                     repeat,
                     repeat_after_win};
}

// Writes the fast state back where the general session goes on: what a
// spin of the simulated play changes; the rest never changes during a session.
void write_back(const FastState& f, GeneralState& g) {
    const auto& [base_unit, initial_balance, initial_balance_1, balance, max_loss, goal, max_dozen, bet_amount,
                 reset_bet, step, cons_losses, straight_up_numbers, first_dozen, second_dozen,
                 first_dozen_before_switch, second_dozen_before_switch, first_dozen_after_switch,
                 second_dozen_after_switch, switch_after, mode, repeat, repeat_after_win] = f;
    (void)base_unit, (void)initial_balance, (void)max_loss, (void)goal, (void)max_dozen, (void)reset_bet,
        (void)cons_losses, (void)first_dozen, (void)second_dozen, (void)first_dozen_before_switch,
        (void)second_dozen_before_switch, (void)first_dozen_after_switch, (void)second_dozen_after_switch,
        (void)switch_after, (void)mode;
    g.initial_balance_1 = FastNum::to_num(initial_balance_1);
    g.balance = FastNum::to_num(balance);
    g.bet_amount = FastNum::to_num(bet_amount);
    g.step = Num::of(step);
    g.straight_up_numbers = straight_up_numbers;
    g.repeat = repeat;
    g.repeat_after_win = repeat_after_win;
}

// The session in doubles while its values allow, then in general. The hand-over
// is thrown at most once a session, where it leaves the fast kind; until then
// it costs the spins nothing, where a returned status would be tested after
// every money operation of the shared rules.
bool play_fast(GeneralState& g, const SessionCalls& calls) {
    FastState f;
    try {
        f = fast_of(g);
    } catch (const LeavesKind&) {
        return play(g, calls);
    }
    try {
        return play(f, calls);
    } catch (const LeavesKind&) {
        // Between spins: the general session runs the test again.
        write_back(f, g);
    } catch (const HandOver& h) {
        write_back(f, g);
        live::resume<NumKind>(g, calls, h.phase, h.units);
    }
    return play(g, calls);
}

bool simulate(const Namespace& ns, const Num& base_unit, const Num& initial_balance,
              const Num& goal, const Num& max_loss) {
    require_positive_base_unit("Tolvane_Simulator", base_unit);
    GeneralState s = live::simulated_start<NumKind, Covered>(base_unit, initial_balance, goal, max_loss);
    return play_fast(s, SessionCalls{ns});
}

OwnedRef answer(bool yes) { return OwnedRef::dup(name(yes ? Id::yes : Id::no)); }

void print_line(const Namespace& ns, const char* text) {
    OwnedRef print = ns.global_ref(Id::print);
    OwnedRef line = take(PyUnicode_FromString(text));
    pyref::call(print.get(), line.get());
}

// A session's four money arguments: as passed, for a replaced simulator, and
// as numbers, for the module's own.
struct SessionArgs {
    SessionArgs(PyObject* base_unit_in, PyObject* initial_balance_in, PyObject* goal_in, PyObject* max_loss_in)
        : passed{base_unit_in, initial_balance_in, goal_in, max_loss_in},
          base_unit(Num::from(base_unit_in)),
          initial_balance(Num::from(initial_balance_in)),
          goal(Num::from(goal_in)),
          max_loss(Num::from(max_loss_in)) {}

    PyObject* passed[4];
    Num base_unit, initial_balance, goal, max_loss;
};

// Whether one simulated session reached its goal, through the bound name.
bool session_reached_goal(const Namespace& ns, const SessionArgs& args) {
    return by_name(
        ns, F_Tolvane_Simulator,
        [&] { return simulate(ns, args.base_unit, args.initial_balance, args.goal, args.max_loss); },
        [](OwnedRef answer) { return py_compare(answer.get(), name(Id::yes), Py_EQ); }, args.passed[0],
        args.passed[1], args.passed[2], args.passed[3]);
}

constexpr std::int64_t kRepetition = 10000;

OwnedRef estimate(const Namespace& ns, const SessionArgs& args, PyObject* already_checked) {
    if (!pyref::truth(already_checked)) print_line(ns, "Please wait while calculating the probability ...");
    std::int64_t result = 0;
    pyref::Interruptible<64> loop;
    for (std::int64_t i = 0; i < kRepetition; ++i) {
        loop.tick();
        result += session_reached_goal(ns, args);
    }
    // Both operands are exact doubles, so one IEEE division is Python's int / int.
    const double percent = static_cast<double>(result * 100) / static_cast<double>(kRepetition);
    return take(PyFloat_FromDouble(round2(percent)));
}

// Tolvane_Percentage(candidate, initial_balance, goal, max_loss, username, True), by name.
OwnedRef estimate_by_name(const Namespace& ns, PyObject* candidate, PyObject* initial_balance, PyObject* goal,
                          PyObject* max_loss, PyObject* username) {
    return by_name(
        ns, F_Tolvane_Percentage,
        [&] { return estimate(ns, SessionArgs(candidate, initial_balance, goal, max_loss), Py_True); }, AsObject{},
        candidate, initial_balance, goal, max_loss, username, Py_True);
}

OwnedRef optimal_base_unit(const Namespace& ns, PyObject* casino, PyObject* table, PyObject* currency,
                           PyObject* initial_balance, PyObject* goal, PyObject* max_loss,
                           PyObject* username) {
    print_line(ns, "Please wait while calculating the optimal base unit ...");
    OwnedRef percentages = take(PyList_New(0));
    OwnedRef base_units = HostQuery(ns, casino, table, currency).get_base_units();
    OwnedRef it = take(PyObject_GetIter(base_units.get()));
    OwnedRef zero = take(PyLong_FromLong(0));
    pyref::Interruptible<> loop;
    while (OwnedRef candidate = OwnedRef::steal(PyIter_Next(it.get()))) {
        loop.tick();
        const bool suitable = py_compare(candidate.get(), goal, Py_LE) &&
                              py_compare(candidate.get(), initial_balance, Py_LE) &&
                              py_compare(candidate.get(), max_loss, Py_LE);
        if (suitable) {
            OwnedRef estimate_value = estimate_by_name(ns, candidate.get(), initial_balance, goal, max_loss, username);
            pyref::check(PyList_Append(percentages.get(), estimate_value.get()));
        } else {
            pyref::check(PyList_Append(percentages.get(), zero.get()));
        }
    }
    if (PyErr_Occurred()) pyref::raise();
    OwnedRef max = ns.global_ref(Id::max);
    OwnedRef max_percentage = pyref::call(max.get(), percentages.get());
    OwnedRef index = call_attr(percentages.get(), Id::index, max_percentage.get());
    OwnedRef best = take(PyObject_GetItem(base_units.get(), index.get()));
    return take(PyTuple_Pack(2, best.get(), max_percentage.get()));
}

}  // namespace

PyObject* py_Tolvane_Simulator(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto [base_unit, initial_balance, goal, max_loss] = pyref::bind(params::Tolvane_Simulator, args, nargs, kwnames);
        const Namespace ns(self);
        return answer(simulate(ns, Num::from(base_unit), Num::from(initial_balance), Num::from(goal),
                               Num::from(max_loss)));
    });
}

PyObject* py_Tolvane_Percentage(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto [base_unit, initial_balance, goal, max_loss, username, already_checked] =
            pyref::bind(params::Tolvane_Percentage, args, nargs, kwnames);
        (void)username;  // accepted and not used
        return estimate(Namespace(self), SessionArgs(base_unit, initial_balance, goal, max_loss), already_checked);
    });
}

PyObject* py_Tolvane_Optimal_Base_Unit(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
    return pyref::guard([&] {
        auto [casino, table, currency, initial_balance, goal, max_loss, username] =
            pyref::bind(params::Tolvane_Optimal_Base_Unit, args, nargs, kwnames);
        return optimal_base_unit(Namespace(self), casino, table, currency, initial_balance, goal, max_loss,
                                 username);
    });
}

}  // namespace tolvane
