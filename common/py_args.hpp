// Argument binding for METH_FASTCALL | METH_KEYWORDS entry functions that
// behave, to the caller, like a plain Python function `def f(a, b, ...)`:
// every parameter by position or by name, all required, and the same
// TypeError messages in the same order of checks as the interpreter's own.
#pragma once

#include "py_refs.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace pyref {

template <std::size_t N>
struct Signature {
    const char* name;
    std::array<const char*, N> params;
};

namespace detail {

inline std::string quoted(const char* s) { return std::string("'") + s + "'"; }

// The parameter name the interpreter itself would suggest for a mistyped
// keyword. Interpreters from 3.13 on suggest one, through the same routine
// they expose as _suggestions; older ones have no such module and suggest
// nothing. Any failure here only means no suggestion.
template <std::size_t N>
OwnedRef keyword_suggestion(const std::array<const char*, N>& params, PyObject* key) {
    OwnedRef module = OwnedRef::steal(PyImport_ImportModule("_suggestions"));
    if (!module) {
        PyErr_Clear();
        return {};
    }
    OwnedRef names = OwnedRef::steal(PyList_New(0));
    if (!names) {
        PyErr_Clear();
        return {};
    }
    for (const char* p : params) {
        OwnedRef s = OwnedRef::steal(PyUnicode_FromString(p));
        if (!s || PyList_Append(names.get(), s.get()) < 0) {
            PyErr_Clear();
            return {};
        }
    }
    OwnedRef suggestion =
        OwnedRef::steal(PyObject_CallMethod(module.get(), "_generate_suggestions", "OO", names.get(), key));
    if (!suggestion || !PyUnicode_Check(suggestion.get())) {
        PyErr_Clear();
        return {};
    }
    return suggestion;
}

}  // namespace detail

// Binds the vectorcall arguments to the N parameters; the results are
// borrowed from the caller's argument array.
template <std::size_t N>
std::array<PyObject*, N> bind(const Signature<N>& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    std::array<PyObject*, N> out{};
    const Py_ssize_t npos = nargs < static_cast<Py_ssize_t>(N) ? nargs : static_cast<Py_ssize_t>(N);
    for (Py_ssize_t i = 0; i < npos; ++i) out[static_cast<std::size_t>(i)] = args[i];

    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_Size(kwnames);
        if (nkw < 0) raise();
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GetItem(kwnames, k);
            if (key == nullptr) raise();
            std::size_t slot = N;
            for (std::size_t i = 0; i < N; ++i) {
                if (PyUnicode_CompareWithASCIIString(key, sig.params[i]) == 0) {
                    slot = i;
                    break;
                }
            }
            if (slot == N) {
                OwnedRef suggestion = detail::keyword_suggestion(sig.params, key);
                if (suggestion) {
                    PyErr_Format(PyExc_TypeError,
                                 "%s() got an unexpected keyword argument '%U'. Did you mean '%U'?",
                                 sig.name, key, suggestion.get());
                } else {
                    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                                 sig.name, key);
                }
                raise();
            }
            if (out[slot] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'",
                             sig.name, sig.params[slot]);
                raise();
            }
            out[slot] = args[nargs + k];
        }
    }

    if (nargs > static_cast<Py_ssize_t>(N)) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd were given",
                     sig.name, N, N == 1 ? "" : "s", nargs);
        raise();
    }

    std::size_t missing = 0;
    for (PyObject* o : out) missing += o == nullptr;
    if (missing != 0) {
        std::string names;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (out[i] != nullptr) continue;
            ++seen;
            if (seen > 1) {
                if (missing == 2) names += " and ";
                else if (seen == missing) names += ", and ";
                else names += ", ";
            }
            names += detail::quoted(sig.params[i]);
        }
        PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                     sig.name, missing, missing == 1 ? "" : "s", names.c_str());
        raise();
    }
    return out;
}

// The text signature inspect reads from a docstring, with nothing after it,
// so that __doc__ stays None: `name(a, b)`, a single parameter positional-only
// as METH_O takes it.
template <const auto& sig>
const char* text_signature() {
    static const std::string text = [] {
        std::string s = std::string(sig.name) + "(";
        for (std::size_t i = 0; i < sig.params.size(); ++i) s += std::string(i ? ", " : "") + sig.params[i];
        return s + (sig.params.size() == 1 ? ", /" : "") + ")\n--\n\n";
    }();
    return text.c_str();
}

}  // namespace pyref
