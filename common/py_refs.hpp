// Reference ownership over the CPython C API.
//
// Rules of use:
//  * OwnedRef holds one strong reference and releases it when destroyed.
//    Build it with OwnedRef::steal() from a new reference (what most API calls
//    return) or OwnedRef::dup() from a borrowed one. It never holds a
//    reference it did not get one of these two ways.
//  * Raw PyObject* in the logic is always borrowed: valid only while some
//    OwnedRef, a container or the caller's frame keeps the object alive.
//    Before calling out to Python (which can drop a container's items), turn
//    a borrowed pointer you still need into an OwnedRef.
//  * PyErrOccurred means "a Python exception is set". Throw it right where an
//    API call reports failure (see check()/take()); every entry function
//    catches it at its edge (guard()) and returns NULL.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "inline.hpp"

#include <new>
#include <utility>

namespace pyref {

struct PyErrOccurred {};

[[noreturn]] inline void raise() { throw PyErrOccurred{}; }

[[noreturn]] inline void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyErrOccurred{};
}

class OwnedRef {
public:
    OwnedRef() noexcept = default;
    OwnedRef(const OwnedRef& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
    OwnedRef(OwnedRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    OwnedRef& operator=(OwnedRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~OwnedRef() { Py_XDECREF(p_); }

    static OwnedRef steal(PyObject* p) noexcept { return OwnedRef(p); }
    static OwnedRef dup(PyObject* p) noexcept {
        Py_XINCREF(p);
        return OwnedRef(p);
    }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller (an entry function's result, or an
    // API call that steals).
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }

private:
    explicit OwnedRef(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// A new reference from an API call; NULL means an exception is set.
inline OwnedRef take(PyObject* p) {
    if (p == nullptr) raise();
    return OwnedRef::steal(p);
}

// For API calls returning -1 (or another negative value) on error.
inline int check(int status) {
    if (status < 0) raise();
    return status;
}

inline bool truth(PyObject* o) { return check(PyObject_IsTrue(o)) != 0; }

template <class... Args>
OwnedRef call(PyObject* callable, Args... args) {
    PyObject* argv[] = {nullptr, args...};
    return take(PyObject_Vectorcall(callable, argv + 1,
                                    sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

inline OwnedRef getattr(PyObject* o, PyObject* name) { return take(PyObject_GetAttr(o, name)); }
inline OwnedRef getattr(PyObject* o, const char* name) { return take(PyObject_GetAttrString(o, name)); }

inline OwnedRef intern(const char* s) { return take(PyUnicode_InternFromString(s)); }

inline OwnedRef text(const char* s) { return take(PyUnicode_FromString(s)); }

// seq[index], with an int index as Python code would subscript it.
inline OwnedRef item(PyObject* seq, long long index) {
    OwnedRef i = take(PyLong_FromLongLong(index));
    return take(PyObject_GetItem(seq, i.get()));
}

// int(x): the built-in's own conversions and errors (text, floats, None).
inline OwnedRef to_int(PyObject* x) {
    PyObject* args[] = {x};
    return take(PyObject_Vectorcall(reinterpret_cast<PyObject*>(&PyLong_Type), args, 1, nullptr));
}

// For loops that run no bytecode of their own: they do what the interpreter
// does between the iterations of a Python loop. Every `Every` passes they
// check for signals, so Ctrl-C and other handlers can end them, and they call
// an empty Python function: the start of a Python function is where the
// interpreter honours another thread's request for the GIL, and that release
// waits until the requester has taken it. So the host's other Python threads
// (its window, a timer calling _thread.interrupt_main()) run beside the loop
// as often as beside Python code, on busy cores too, while every callable the
// loop reaches is written in C. While no thread asks, the call costs about
// 0.04% of an estimate under callgrind.
// Why not release and take back the GIL now and then: a waiting thread asks
// for the GIL only once its wait of one switch interval has ended, and only
// a release after that request waits for the hand-over. An earlier release
// wakes the waiter to find the GIL taken again, and it starts a new wait; on
// busy cores the waiter runs late, and its request with it. Beside a ticker
// thread waking every millisecond (tests/oracles/gil_gaps.py, 2 cores, 4 busy
// processes), the longest gaps beside C-wheel estimates were 200 to 260 ms
// with a release every two switch intervals, against 40 to 70 ms beside the
// same estimates in plain Python; with the empty call, 44 to 90 ms against
// 42 to 85 ms.
template <unsigned Every = 1>
class Interruptible {
    static_assert(Every > 0 && (Every & (Every - 1)) == 0, "a power of two");

public:
    TOLVANE_ALWAYS_INLINE void tick() {
        if ((++passes_ & (Every - 1)) != 0) return;
        checkpoint();
    }

private:
    TOLVANE_NOINLINE void checkpoint() {
        check(PyErr_CheckSignals());
        if (!pause_) pause_ = empty_function();
        take(PyObject_CallNoArgs(pause_.get()));
    }

    // Compiled once per thread, kept in the thread's dict.
    static OwnedRef empty_function() {
        static constexpr const char* kKey = "tolvane.long_loop_pause";
        PyObject* cache = PyThreadState_GetDict();  // borrowed; NULL sets no exception
        if (cache != nullptr) {
            if (PyObject* cached = PyDict_GetItemString(cache, kKey)) return OwnedRef::dup(cached);
        }
        OwnedRef code = take(Py_CompileString("lambda: None", "<long loop>", Py_eval_input));
        OwnedRef globals = take(PyDict_New());
        OwnedRef function = take(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
        if (cache != nullptr) check(PyDict_SetItemString(cache, kKey, function.get()));
        return function;
    }

    unsigned passes_ = 0;
    OwnedRef pause_;
};

// Runs an entry function's body, turning C++ failures into a set Python
// exception and a NULL result.
template <class Body>
PyObject* guard(Body&& body) noexcept {
    try {
        return body().release();
    } catch (const PyErrOccurred&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
        return nullptr;
    }
}

template <class Body>
int guard_status(Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const PyErrOccurred&) {
        return -1;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
        return -1;
    }
}

}  // namespace pyref
