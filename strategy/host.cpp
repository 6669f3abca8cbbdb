#include "host.hpp"

namespace tolvane {

using pyref::take;

OwnedRef HostQuery::op(Id id) const {
    OwnedRef ostrel = ns_.bound(B_Ostrel);
    return attr(ostrel.get(), id);
}

OwnedRef Host::result_check() const {
    OwnedRef f = op(Id::result_check);
    OwnedRef one = take(PyLong_FromLong(1));
    return pyref::call(f.get(), casino_, table_, one.get());
}

void Host::click_on_cheval(PyObject* split) const {
    OwnedRef f = op(Id::click_on_cheval);
    OwnedRef zero = take(PyLong_FromLong(0));
    OwnedRef a = take(PyObject_GetItem(split, zero.get()));
    OwnedRef one = take(PyLong_FromLong(1));
    OwnedRef b = take(PyObject_GetItem(split, one.get()));
    pyref::call(f.get(), casino_, table_, a.get(), b.get());
}

void Host::send_email(PyObject* to_addr, PyObject* result, PyObject* base_unit, PyObject* initial_balance,
                      PyObject* balance, PyObject* goal, PyObject* total_time, PyObject* strategy,
                      PyObject* sender) const {
    OwnedRef f = op(Id::send_email);
    OwnedRef kwnames = take(PyTuple_Pack(1, name(Id::from_addr)));
    PyObject* argv[] = {nullptr, casino_,  table_,     to_addr,  result, currency_, base_unit,
                        initial_balance, balance, goal, total_time, strategy, sender};
    take(PyObject_Vectorcall(f.get(), argv + 1, 11 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
}

void Host::sleep(Pause pause) const {
    OwnedRef time = ns_.bound(B_time);
    OwnedRef f = attr(time.get(), Id::sleep);
    OwnedRef seconds = take(pause.is_int ? PyLong_FromLongLong(static_cast<long long>(pause.seconds))
                                         : PyFloat_FromDouble(pause.seconds));
    pyref::call(f.get(), seconds.get());
}

}  // namespace tolvane
