// The host operations and pauses of live play, one method each. A call
// looks up the bound `Ostrel` (or `time`) and the operation first and then
// works out its arguments, as `Ostrel.op(...)` in Python would: arguments
// that need work of their own are passed as callables.
#pragma once

#include "bindings.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tolvane {

// A pause's length as time.sleep gets it: a whole number of seconds as an
// int, any other length as a float.
struct Pause {
    static constexpr Pause whole(std::int64_t seconds) noexcept { return {static_cast<double>(seconds), true}; }
    static constexpr Pause of(double seconds) noexcept { return {seconds, false}; }

    double seconds;
    bool is_int;
};

// The host's questions that belong to no session: asked for a casino, a
// table and a currency, never with a version.
class HostQuery {
public:
    HostQuery(const Namespace& ns, PyObject* casino, PyObject* table, PyObject* currency)
        : ns_(ns), casino_(casino), table_(table), currency_(currency) {}

    OwnedRef get_base_units() const { return run(Id::get_base_units, casino_, table_, currency_); }

    PyObject* casino() const noexcept { return casino_; }

protected:
    // `Ostrel.<op>`, looked up now.
    OwnedRef op(Id id) const;

    template <class... Args>
    OwnedRef run(Id id, Args... args) const {
        OwnedRef f = op(id);
        return pyref::call(f.get(), args...);
    }

    const Namespace& ns_;
    PyObject* casino_;
    PyObject* table_;
    PyObject* currency_;
};

// The host of one live session. The operations that take the host's version
// pass the session's own, which is therefore always an object.
class Host : public HostQuery {
public:
    Host(const Namespace& ns, PyObject* casino, PyObject* table, PyObject* currency, PyObject* version)
        : HostQuery(ns, casino, table, currency), version_(version) {}
    Host(const Namespace&, PyObject*, PyObject*, PyObject*, std::nullptr_t) = delete;

    OwnedRef max_bets() const { return run(Id::max_bets, casino_, table_); }
    bool is_light() const { return answer(Id::is_light); }
    void mute() const { run(Id::mute, casino_, table_); }
    void speak_message() const { run(Id::speak_message); }
    bool can_I_bet() const { return answer(Id::can_I_bet); }
    bool bet_time_closed() const { return answer(Id::bet_time_closed); }
    OwnedRef result_check() const;

    // click_at(*point()), point() giving the two coordinates.
    template <class Point>
    void click_at(Point&& point) const {
        OwnedRef f = op(Id::click_at);
        auto [x, y] = point();
        pyref::call(f.get(), x.get(), y.get());
    }
    void click_at_repeat(PyObject* initial_balance) const {
        run(Id::click_at_repeat, casino_, table_, initial_balance, version_);
    }
    void click_at_double(PyObject* initial_balance) const {
        run(Id::click_at_double, casino_, table_, initial_balance, version_);
    }
    // The chip breakdown of amount(), a money amount.
    template <class Amount>
    OwnedRef find_best_combination(Amount&& amount) const {
        OwnedRef f = op(Id::find_best_combination);
        OwnedRef money = amount();
        return pyref::call(f.get(), casino_, table_, currency_, money.get(), version_);
    }
    // The placement plan for splits() giving the number of splits and their total.
    template <class Splits>
    OwnedRef optimize_bet_placement(Splits&& splits) const {
        OwnedRef f = op(Id::optimize_bet_placement);
        auto [count, total] = splits();
        return pyref::call(f.get(), casino_, table_, currency_, count.get(), total.get(), version_);
    }
    template <class Chip>
    void click_at_base_unit(Chip&& chip, PyObject* balance, PyObject* initial_balance) const {
        OwnedRef f = op(Id::click_at_base_unit);
        OwnedRef value = chip();
        pyref::call(f.get(), casino_, table_, currency_, value.get(), balance, initial_balance, version_);
    }
    void click_on_twelve(PyObject* dozen) const { run(Id::click_on_twelve, casino_, table_, dozen); }
    // click_on_cheval(casino, table, split[0], split[1])
    void click_on_cheval(PyObject* split) const;
    // format_time(seconds()), the seconds worked out after the look-up.
    template <class Seconds>
    OwnedRef format_time(Seconds&& seconds) const {
        OwnedRef f = op(Id::format_time);
        OwnedRef value = seconds();
        return pyref::call(f.get(), value.get());
    }
    void save_balance(PyObject* values) const { run(Id::save_balance, values); }
    void save_data(PyObject* record) const { run(Id::save_data, record); }
    void send_email(PyObject* to_addr, PyObject* result, PyObject* base_unit, PyObject* initial_balance,
                    PyObject* balance, PyObject* goal, PyObject* total_time, PyObject* strategy,
                    PyObject* sender) const;

    // time.sleep(seconds)
    void sleep(Pause pause) const;

private:
    bool answer(Id id) const {
        OwnedRef a = run(id, casino_, table_);
        return pyref::truth(a.get());
    }

    PyObject* version_;
};

}  // namespace tolvane
