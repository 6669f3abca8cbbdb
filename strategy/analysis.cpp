// Offline analysis: simulated sessions against the host's wheel, the chance
// of reaching the goal over many of them, and the best base unit.
//
// A session is written twice: Session over Num, for every number type, and
// FastSession over plain doubles, for ints below 2**53 and floats, which
// hands over to Session mid-spin when a value leaves its range. Session
// alone, with Num's inline int and float paths, measured 119-135 ns per
// spin against 97-109 ns for the pair (make bench, near-free wheel): Num
// carries an object slot and picks its kind at every operation.
#include "entries.hpp"
#include "host.hpp"
#include "py_args.hpp"
#include "staking.hpp"

#include <cmath>

namespace tolvane {

using pyref::take;

namespace {

Num I(std::int64_t v) noexcept { return Num::of(v); }

// The dozens a simulated session bets on.
constexpr std::int64_t kFirstDozen = 1;
constexpr std::int64_t kSecondDozen = 2;

// Whether a dozen is one of the two the session bets on.
inline bool bet_on(std::int64_t dozen) noexcept { return dozen == kFirstDozen || dozen == kSecondDozen; }
inline bool bet_on(const Num& dozen) { return eq(dozen, I(kFirstDozen)) || eq(dozen, I(kSecondDozen)); }

// One winning number from the host's wheel simulator, looked up afresh.
OwnedRef spin_wheel(const Namespace& ns) {
    OwnedRef wheel = attr(ns.global(S.bound[B_Percentages]), Id::spin_wheel);
    return take(PyObject_Vectorcall(wheel.get(), nullptr, 0, nullptr));
}

// One simulated session in the interpreter's number semantics, step by step
// as the rules give them. The fast session below hands over to it, at the
// point it has reached, whenever a value leaves the range it handles.
struct Session {
    const Namespace& ns;
    Num base_unit;
    Num initial_balance;
    Num initial_balance_1;
    Num balance;
    Num max_loss;
    Num goal;
    Num bet_amount;
    Num step = I(1);
    Covered straight_up_numbers;

    Session(const Namespace& ns_in, const Num& base_unit_in, const Num& initial_balance_in,
            const Num& goal_in, const Num& max_loss_in)
        : ns(ns_in),
          base_unit(base_unit_in),
          initial_balance(round2(initial_balance_in)),
          initial_balance_1(initial_balance),
          balance(round2(initial_balance)),
          max_loss(round2(max_loss_in)),
          goal(round2(goal_in)),
          bet_amount(mul(I(10), base_unit)) {}

    bool more() const {
        return ge(balance, add(sub(initial_balance, max_loss), bet_amount)) &&
               lt(balance, add(initial_balance, goal));
    }
    void pay() { balance = round2(sub(balance, bet_amount)); }
    // Everything after the spin.
    void settle(const Num& result) {
        if (bet_on(call_get_dozen(ns, result))) {
            win(call_profit_on_step(ns, result, I(kFirstDozen), I(kSecondDozen), straight_up_numbers, step));
        } else {
            step = add(step, I(1));
            lose(call_bet_amount_per_step(ns, step));
        }
        cover();
    }
    void win(const Num& gross) {
        balance = round2(add(balance, money_gain(base_unit, gross)));
        if (ge(balance, initial_balance_1)) {
            initial_balance_1 = balance;
            step = I(1);
            bet_amount = money_stake(I(10), base_unit);
        }
    }
    void lose(const Num& units) { bet_amount = money_stake(units, base_unit); }
    void cover() { straight_up_numbers = call_winning_numbers(ns, step, I(kFirstDozen), I(kSecondDozen)); }
    bool reached() const { return ge(balance, add(initial_balance, goal)); }

    bool play() {
        pyref::Interruptible<256> loop;
        while (more()) {
            loop.tick();
            pay();
            const OwnedRef spun = spin_wheel(ns);
            settle(Num::from(spun.get()));
        }
        return reached();
    }
};

// A money value of the fast session: a double, and whether the interpreter
// would hold it as an int. Ints are kept below 2**53 in magnitude, where a
// double holds them exactly and int arithmetic gives what double arithmetic
// gives; mixed with a float, Python converts the int exactly, as here.
struct Money {
    double v;
    bool is_int;
};

constexpr double kExactInts = 9007199254740992.0;  // 2**53

// False when an int result might not be exact any more.
inline bool fits(const Money& m) noexcept { return !m.is_int || std::fabs(m.v) < kExactInts; }

inline Money plus(Money a, Money b) noexcept { return {a.v + b.v, a.is_int && b.is_int}; }
inline Money minus(Money a, Money b) noexcept { return {a.v - b.v, a.is_int && b.is_int}; }
inline Money times(Money a, Money b) noexcept { return {a.v * b.v, a.is_int && b.is_int}; }
inline Money rounded(Money a) noexcept { return a.is_int ? a : Money{round2(a.v), false}; }

bool to_money(const Num& n, Money* out) noexcept {
    if (n.is_float()) {
        *out = {n.float_value(), false};
        return true;
    }
    if (n.is_int()) {
        *out = {static_cast<double>(n.int_value()), true};
        return fits(*out);
    }
    return false;
}

Num to_num(const Money& m) {
    return m.is_int ? Num::of(static_cast<std::int64_t>(m.v)) : Num::of(m.v);
}

// The same session for ints below 2**53 and floats, in plain doubles. It
// makes the same calls, by name, at the same points; when a value falls
// outside its range it writes its state back and the Session goes on from
// there.
class FastSession {
public:
    explicit FastSession(Session& s) : s_(s) {}

    // False if the session's values are not all of the kinds handled here.
    bool load() {
        if (!s_.step.is_int() || !to_money(s_.base_unit, &base_unit_)) return false;
        // Worked out once: a pure function of the base unit.
        reset_bet_ = rounded(times(Money{10.0, true}, base_unit_));
        step_ = s_.step.int_value();
        return fits(reset_bet_) && to_money(s_.initial_balance, &initial_balance_) &&
               to_money(s_.initial_balance_1, &initial_balance_1_) && to_money(s_.balance, &balance_) &&
               to_money(s_.max_loss, &max_loss_) && to_money(s_.goal, &goal_) &&
               to_money(s_.bet_amount, &bet_amount_);
    }

    bool play() {
        const Namespace& ns = s_.ns;
        pyref::Interruptible<256> loop;
        for (;;) {
            loop.tick();
            // All pure, so worked out before the test; any int that might be
            // inexact hands the session over before anything is done.
            const Money limit = minus(initial_balance_, max_loss_);
            const Money stop_loss = plus(limit, bet_amount_);
            const Money target = plus(initial_balance_, goal_);
            const Money paid = rounded(minus(balance_, bet_amount_));
            if (!(fits(limit) && fits(stop_loss) && fits(target) && fits(paid))) return hand_over().play();
            if (!(balance_.v >= stop_loss.v && balance_.v < target.v)) break;
            balance_ = paid;

            const OwnedRef spun = spin_wheel(ns);
            const Num result = Num::from(spun.get());
            // While the names hold the module's functions the spin stays on
            // plain ints: going through by_name and a Num result here added
            // about 50 instructions per spin, a fifth of the session's own
            // work (callgrind).
            bool won;
            if (PyObject* other = ns.replacement(F_get_dozen)) {
                won = bet_on(call_bound<Num>(other, AsNum{}, result));
            } else {
                won = result.is_int() ? bet_on(dozen_of(result.int_value())) : bet_on(get_dozen(result));
            }
            const Covered& covered = s_.straight_up_numbers;
            if (won) {
                std::int64_t units;
                PyObject* other = ns.replacement(F_profit_on_step);
                if (!other && result.is_int() && covered.is_virtual() &&
                    detail::own_profit_units(ns, result.int_value(), kFirstDozen, kSecondDozen, covered, step_,
                                             &units)) {
                    if (!win({static_cast<double>(units), true})) return resume_win(Num::of(units));
                } else {
                    const Num gross =
                        other ? call_bound<Num>(other, AsNum{}, result, kFirstDozen, kSecondDozen, covered, step_)
                              : profit_on_step(ns, result, I(kFirstDozen), I(kSecondDozen), covered, I(step_));
                    Money m;
                    if (!(to_money(gross, &m) && win(m))) return resume_win(gross);
                }
            } else {
                ++step_;
                std::int64_t units;
                PyObject* other = ns.replacement(F_bet_amount_per_step);
                if (!other && detail::own_bet_units(ns, step_, &units)) {
                    if (!lose({static_cast<double>(units), true})) return resume_loss(Num::of(units));
                } else {
                    const Num stake_units =
                        other ? call_bound<Num>(other, AsNum{}, step_) : bet_amount_per_step(ns, I(step_));
                    Money m;
                    if (!(to_money(stake_units, &m) && lose(m))) return resume_loss(stake_units);
                }
            }
            if (PyObject* other = ns.replacement(F_winning_numbers)) {
                s_.straight_up_numbers = call_bound<Covered>(other, AsCovered{}, step_, kFirstDozen, kSecondDozen);
            } else {
                s_.straight_up_numbers = covered_rows_fast(step_, kFirstDozen, kSecondDozen);
            }
        }
        return hand_over().reached();
    }

private:
    // The rest of a won spin, given its gross return; false (and nothing
    // changed) if an int would not stay exact.
    bool win(Money units) {
        const Money won = rounded(times(base_unit_, units));
        const Money balance = rounded(plus(balance_, won));
        if (!(fits(won) && fits(balance))) return false;
        balance_ = balance;
        if (balance_.v >= initial_balance_1_.v) {
            initial_balance_1_ = balance_;
            step_ = 1;
            bet_amount_ = reset_bet_;
        }
        return true;
    }
    // The stake of the step just reached after a loss, given its units.
    bool lose(Money units) {
        const Money bet = rounded(times(units, base_unit_));
        if (!fits(bet)) return false;
        bet_amount_ = bet;
        return true;
    }

    Session& hand_over() {
        s_.initial_balance_1 = to_num(initial_balance_1_);
        s_.balance = to_num(balance_);
        s_.bet_amount = to_num(bet_amount_);
        s_.step = I(step_);
        return s_;
    }
    // The won spin's return came back in a form the doubles do not hold.
    bool resume_win(const Num& gross) {
        hand_over().win(gross);
        s_.cover();
        return s_.play();
    }
    // Likewise for the stake of the step just reached after a loss.
    bool resume_loss(const Num& units) {
        hand_over().lose(units);
        s_.cover();
        return s_.play();
    }

    Session& s_;
    // The values that never change after set-up are only read here.
    Money base_unit_{}, initial_balance_{}, max_loss_{}, goal_{}, reset_bet_{};
    Money initial_balance_1_{}, balance_{}, bet_amount_{};
    std::int64_t step_ = 1;
};

bool simulate(const Namespace& ns, const Num& base_unit, const Num& initial_balance,
              const Num& goal, const Num& max_loss) {
    require_stakeable_base_unit("Tolvane_Simulator", base_unit);
    Session session(ns, base_unit, initial_balance, goal, max_loss);
    FastSession fast(session);
    return fast.load() ? fast.play() : session.play();
}

OwnedRef answer(bool yes) { return OwnedRef::dup(name(yes ? Id::yes : Id::no)); }

void print_line(const Namespace& ns, const char* text) {
    OwnedRef print = ns.global_ref(Id::print);
    OwnedRef line = take(PyUnicode_FromString(text));
    pyref::call(print.get(), line.get());
}

struct Money4 {
    Num base_unit, initial_balance, goal, max_loss;
};

// Whether one simulated session reached its goal, through the bound name.
bool session_reached_goal(const Namespace& ns, const Money4& m, PyObject* const* raw) {
    return by_name(
        ns, F_Tolvane_Simulator, [&] { return simulate(ns, m.base_unit, m.initial_balance, m.goal, m.max_loss); },
        [](OwnedRef answer) { return py_compare(answer.get(), name(Id::yes), Py_EQ); }, raw[0], raw[1], raw[2],
        raw[3]);
}

constexpr std::int64_t kRepetition = 10000;

OwnedRef estimate(const Namespace& ns, PyObject* const* raw, PyObject* already_checked) {
    if (!pyref::truth(already_checked)) print_line(ns, "Please wait while calculating the probability ...");
    const Money4 m{Num::from(raw[0]), Num::from(raw[1]), Num::from(raw[2]), Num::from(raw[3])};
    std::int64_t result = 0;
    pyref::Interruptible<64> loop;
    for (std::int64_t i = 0; i < kRepetition; ++i) {
        loop.tick();
        result += session_reached_goal(ns, m, raw);
    }
    // Both operands are exact doubles, so one IEEE division is Python's int / int.
    const double percent = static_cast<double>(result * 100) / static_cast<double>(kRepetition);
    return take(PyFloat_FromDouble(round2(percent)));
}

OwnedRef estimate_by_name(const Namespace& ns, PyObject* const* raw, PyObject* already_checked) {
    return by_name(ns, F_Tolvane_Percentage, [&] { return estimate(ns, raw, already_checked); }, AsObject{}, raw[0],
                   raw[1], raw[2], raw[3], raw[4], already_checked);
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
            PyObject* raw[5] = {candidate.get(), initial_balance, goal, max_loss, username};
            OwnedRef estimate_value = estimate_by_name(ns, raw, Py_True);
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

const pyref::Signature<4> kSimulator{"Tolvane_Simulator", {"base_unit", "initial_balance", "goal", "max_loss"}};
const pyref::Signature<6> kPercentage{
    "Tolvane_Percentage", {"base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked"}};
const pyref::Signature<7> kOptimal{
    "Tolvane_Optimal_Base_Unit",
    {"casino", "table", "currency", "initial_balance", "goal", "max_loss", "username"}};

}  // namespace

PyObject* py_Tolvane_Simulator(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto a = pyref::bind(kSimulator, args, nargs, kwnames);
        const Namespace ns(self);
        return answer(simulate(ns, Num::from(a[0]), Num::from(a[1]), Num::from(a[2]), Num::from(a[3])));
    });
}

PyObject* py_Tolvane_Percentage(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        auto a = pyref::bind(kPercentage, args, nargs, kwnames);
        return estimate(Namespace(self), a.data(), a[5]);
    });
}

PyObject* py_Tolvane_Optimal_Base_Unit(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
    return pyref::guard([&] {
        auto a = pyref::bind(kOptimal, args, nargs, kwnames);
        return optimal_base_unit(Namespace(self), a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    });
}

}  // namespace tolvane
