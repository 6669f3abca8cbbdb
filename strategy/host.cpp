#include "host.hpp"

namespace tolvane {

using pyref::take;

namespace {

template <class... Args>
OwnedRef run(const Host& host, const char* op_name, Args... args) {
    OwnedRef f = host.op(op_name);
    return pyref::call(f.get(), args...);
}

}  // namespace

OwnedRef Host::op(const char* op_name) const {
    OwnedRef ostrel = ns_.bound(B_Ostrel);
    return attr(ostrel.get(), name(op_name));
}

OwnedRef Host::max_bets() const { return run(*this, "max_bets", casino_, table_); }

bool Host::is_light() const {
    OwnedRef answer = run(*this, "is_light", casino_, table_);
    return pyref::truth(answer.get());
}

void Host::mute() const { run(*this, "mute", casino_, table_); }

void Host::speak_message() const { run(*this, "speak_message"); }

bool Host::can_I_bet() const {
    OwnedRef answer = run(*this, "can_I_bet", casino_, table_);
    return pyref::truth(answer.get());
}

bool Host::bet_time_closed() const {
    OwnedRef answer = run(*this, "bet_time_closed", casino_, table_);
    return pyref::truth(answer.get());
}

OwnedRef Host::result_check() const {
    OwnedRef f = op("result_check");
    OwnedRef one = take(PyLong_FromLong(1));
    return pyref::call(f.get(), casino_, table_, one.get());
}

void Host::click_at_repeat(PyObject* initial_balance) const {
    run(*this, "click_at_repeat", casino_, table_, initial_balance, version_);
}

void Host::click_at_double(PyObject* initial_balance) const {
    run(*this, "click_at_double", casino_, table_, initial_balance, version_);
}

void Host::click_at_base_unit(PyObject* chip, PyObject* balance, PyObject* initial_balance) const {
    run(*this, "click_at_base_unit", casino_, table_, currency_, chip, balance, initial_balance, version_);
}

void Host::click_on_twelve(PyObject* dozen) const { run(*this, "click_on_twelve", casino_, table_, dozen); }

void Host::click_on_cheval(PyObject* a, PyObject* b) const {
    run(*this, "click_on_cheval", casino_, table_, a, b);
}

void Host::save_balance(PyObject* values) const { run(*this, "save_balance", values); }

void Host::save_data(PyObject* record) const { run(*this, "save_data", record); }

void Host::sleep(PyObject* seconds) const {
    OwnedRef time = ns_.bound(B_time);
    call_attr(time.get(), name("sleep"), seconds);
}

void Host::sleep(double seconds) const {
    OwnedRef time = ns_.bound(B_time);
    OwnedRef f = attr(time.get(), name("sleep"));
    OwnedRef value = take(PyFloat_FromDouble(seconds));
    pyref::call(f.get(), value.get());
}

}  // namespace tolvane
