// The staking plan: units staked per dozen and per split at each step, what
// a spin pays back, the least net gain of a winning spin, and the least step
// that wins back an amount of money.
#pragma once

#include "table.hpp"

namespace tolvane {

Num amount_per_dozen(const Num& step);
Num amount_per_split(const Num& step);
Num bet_amount_per_step(const Namespace& ns, const Num& step);
Num profit_on_step(const Namespace& ns, const Num& result, const Num& first_dozen,
                   const Num& second_dozen, const Covered& winning_numbers, const Num& step);
Num min_profit_net_on_step(const Namespace& ns, const Num& step);
Num conservative_step(const Namespace& ns, const Num& base_unit, const Num& delta);

Num call_amount_per_dozen(const Namespace& ns, const Num& step);
Num call_amount_per_split(const Namespace& ns, const Num& step);
Num call_bet_amount_per_step(const Namespace& ns, const Num& step);
Num call_profit_on_step(const Namespace& ns, const Num& result, const Num& first_dozen,
                        const Num& second_dozen, const Covered& winning_numbers, const Num& step);
Num call_min_profit_net_on_step(const Namespace& ns, const Num& step);
Num call_conservative_step(const Namespace& ns, const Num& base_unit, const Num& delta);

// A base unit that can stake nothing would make a progression run for ever.
void require_positive_base_unit(const char* function, const Num& base_unit);

PyObject* py_amount_per_dozen(PyObject* self, PyObject* arg);
PyObject* py_amount_per_split(PyObject* self, PyObject* arg);
PyObject* py_bet_amount_per_step(PyObject* self, PyObject* arg);
PyObject* py_profit_on_step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_min_profit_net_on_step(PyObject* self, PyObject* arg);
PyObject* py_conservative_step(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tolvane
