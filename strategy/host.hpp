// The host operations and pauses of live play. Each call looks up the bound
// `Ostrel` (or `time`) and the operation at that moment, as `Ostrel.op(...)`
// in Python would, so a host or test that rebinds either is what gets called.
#pragma once

#include "bindings.hpp"

namespace tolvane {

class Host {
public:
    Host(const Namespace& ns, PyObject* casino, PyObject* table, PyObject* currency, PyObject* version)
        : ns_(ns), casino_(casino), table_(table), currency_(currency), version_(version) {}

    // `Ostrel.<op>`, looked up now; for calls whose arguments need work of
    // their own, which Python evaluates after the operation.
    OwnedRef op(const char* op_name) const;

    OwnedRef max_bets() const;
    bool is_light() const;
    void mute() const;
    void speak_message() const;
    bool can_I_bet() const;
    bool bet_time_closed() const;
    OwnedRef result_check() const;
    void click_at_repeat(PyObject* initial_balance) const;
    void click_at_double(PyObject* initial_balance) const;
    void click_at_base_unit(PyObject* chip, PyObject* balance, PyObject* initial_balance) const;
    void click_on_twelve(PyObject* dozen) const;
    void click_on_cheval(PyObject* a, PyObject* b) const;
    void save_balance(PyObject* values) const;
    void save_data(PyObject* record) const;

    // `time.sleep(seconds)`
    void sleep(PyObject* seconds) const;
    void sleep(double seconds) const;

    PyObject* casino() const noexcept { return casino_; }
    PyObject* table() const noexcept { return table_; }
    PyObject* currency() const noexcept { return currency_; }
    PyObject* version() const noexcept { return version_; }

private:
    const Namespace& ns_;
    PyObject* casino_;
    PyObject* table_;
    PyObject* currency_;
    PyObject* version_;
};

}  // namespace tolvane
