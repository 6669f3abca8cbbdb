// What the module binds and looks up, and the module-wide state that holds
// it. Names are looked up at the moment of each use the way a Python
// function reads its globals, so that a name rebound on the module (a test
// double, a host patch) is what gets called.
#pragma once

#include "inline.hpp"
#include "py_refs.hpp"
#include "rules/calls.hpp"

#include <cstdint>

namespace tolvane {

using pyref::OwnedRef;

// The entry functions, in load order, with their calling convention:
// O takes exactly one positional argument, KW takes its arguments by
// position or by name.
#define TOLVANE_ENTRY_FUNCTIONS(X)   \
    X(read_data_from_file, O)        \
    X(process_data, O)               \
    X(get_dozen, O)                  \
    X(get_column, O)                 \
    X(get_number_splits, O)          \
    X(winning_numbers, KW)           \
    X(winning_pairs, KW)             \
    X(amount_per_dozen, O)           \
    X(amount_per_split, O)           \
    X(bet_amount_per_step, O)        \
    X(profit_on_step, KW)            \
    X(min_profit_net_on_step, O)     \
    X(conservative_step, KW)         \
    X(Tolvane_Strategy, KW)          \
    X(Tolvane_Simulator, KW)         \
    X(Tolvane_Percentage, KW)        \
    X(Tolvane_Optimal_Base_Unit, KW)

// The bound modules, in load order: binding, module imported, and the
// attribute of it that is bound instead (nullptr: the module itself).
#define TOLVANE_BOUND_MODULES(X)               \
    X(Ostrel, "Ostrel", nullptr)               \
    X(time, "time", nullptr)                   \
    X(datetime, "datetime", "datetime")        \
    X(os, "os", nullptr)                       \
    X(Percentages, "Percentages", nullptr)     \
    X(pyautogui, "pyautogui", nullptr)         \
    X(json, "json", nullptr)                   \
    X(Live_Graph, "Live_Graph", nullptr)

// Every other name the logic looks up: builtins, host operations,
// attributes and keywords.
#define TOLVANE_NAMES(X)                                                                       \
    X(print) X(max) X(open) X(round)                                                            \
    X(max_bets) X(is_light) X(mute) X(speak_message) X(can_I_bet) X(bet_time_closed)            \
    X(result_check) X(click_at) X(click_at_repeat) X(click_at_double) X(click_at_base_unit)     \
    X(click_on_twelve) X(click_on_cheval) X(find_best_combination) X(optimize_bet_placement)    \
    X(format_time) X(save_balance) X(save_data) X(send_email) X(get_base_units) X(spin_wheel)   \
    X(LiveGraph) X(update_graph) X(keep_alive) X(run)                                           \
    X(path) X(join) X(getenv) X(makedirs) X(stat) X(st_size) X(load) X(get) X(items) X(sleep)   \
    X(time) X(now) X(strftime) X(size) X(index) X(exist_ok) X(from_addr) X(yes) X(no)

enum Fn : int {
#define TOLVANE_X(fn, convention) F_##fn,
    TOLVANE_ENTRY_FUNCTIONS(TOLVANE_X)
#undef TOLVANE_X
    F_COUNT
};

// The module's function of each rule call.
inline constexpr Fn kRuleFn[] = {
#define TOLVANE_X(name) F_##name,
    TOLVANE_RULE_CALLS(TOLVANE_X)
#undef TOLVANE_X
};
inline constexpr Fn fn_of(Rule r) noexcept { return kRuleFn[static_cast<int>(r)]; }

enum Bound : int {
#define TOLVANE_X(binding, module, attribute) B_##binding,
    TOLVANE_BOUND_MODULES(TOLVANE_X)
#undef TOLVANE_X
    B_COUNT
};

enum class Id : int {
#define TOLVANE_X(id) id,
    TOLVANE_NAMES(TOLVANE_X)
#undef TOLVANE_X
    COUNT
};

inline constexpr const char* kFnNames[F_COUNT] = {
#define TOLVANE_X(fn, convention) #fn,
    TOLVANE_ENTRY_FUNCTIONS(TOLVANE_X)
#undef TOLVANE_X
};

// Everything the module keeps between calls, for the one interpreter that
// loaded it: single objects, then tables indexed by Fn, Bound and Id.
#define TOLVANE_STATE_OBJECTS(X)                                                                           \
    X(module)       /* the loaded module */                                                                \
    X(builtins)     /* the builtins' namespace */                                                          \
    X(round)        /* the built-in round */                                                               \
    X(range_1_37)   /* range(1, 37), get_column's membership test */                                       \
    X(dozen_chunks) /* {dozen: [rows from the highest down]} */                                            \
    X(set_1_3)      /* frozenset({1, 3}) */
#define TOLVANE_STATE_TABLES(X)                                                                            \
    X(fn, F_COUNT)    /* entry function names */                                                           \
    X(own, F_COUNT)   /* the module's own function objects */                                              \
    X(bound, B_COUNT) /* binding names */                                                                  \
    X(names, static_cast<int>(Id::COUNT))

// The state held as `Ref`: OwnedRef while a load builds it, borrowed
// PyObject* once committed. All committed references are strong; the
// interpreter frees those objects itself when it is finalized, so they are
// forgotten then, never released.
template <class Ref>
struct ModuleObjects {
#define TOLVANE_X(member) Ref member{};
    TOLVANE_STATE_OBJECTS(TOLVANE_X)
#undef TOLVANE_X
#define TOLVANE_X(member, count) Ref member[count]{};
    TOLVANE_STATE_TABLES(TOLVANE_X)
#undef TOLVANE_X
};

using ModuleState = ModuleObjects<PyObject*>;

// The committed state: valid while a load has completed in the live
// interpreter (loaded.module set).
extern ModuleState loaded;

inline PyObject* name(Id id) noexcept { return loaded.names[static_cast<int>(id)]; }

// Builds the whole state for `module`, binding its modules and functions on
// the way; commits it only when all of it succeeded. `methods` are the
// entry functions' definitions, in load order.
void load_state(PyObject* module, PyMethodDef* methods);

// The interpreter that holds the loaded module, or -1 while none does.
// Safe to read from any interpreter's thread.
std::int64_t owner_interpreter() noexcept;
std::int64_t current_interpreter() noexcept;

class Namespace {
public:
    explicit Namespace(PyObject* module);

    // The object bound to `key` now: module namespace, then builtins, else
    // NameError. Borrowed: hold it in an OwnedRef before running Python code.
    PyObject* global(PyObject* key) const {
        PyObject* found = PyDict_GetItemWithError(dict_, key);
        return found != nullptr ? found : global_missing(key);
    }
    PyObject* fn(Fn f) const { return global(loaded.fn[f]); }
    // What the name of the module's function `f` holds now when that is not
    // the module's own function (to be called at once), else nullptr.
    PyObject* replacement(Fn f) const {
        PyObject* found = fn(f);
        return found == loaded.own[f] ? nullptr : found;
    }
    bool own(Fn f) const { return replacement(f) == nullptr; }

    OwnedRef global_ref(PyObject* key) const { return OwnedRef::dup(global(key)); }
    OwnedRef global_ref(Id id) const { return global_ref(name(id)); }
    OwnedRef bound(Bound b) const { return global_ref(loaded.bound[b]); }

private:
    // global() for a name the module's namespace does not hold, or an error.
    PyObject* global_missing(PyObject* key) const;

    PyObject* dict_;
};

// The arguments of a by-name call as Python objects, made only when the
// name holds a replacement.
inline OwnedRef as_object(PyObject* o) noexcept { return OwnedRef::dup(o); }
inline OwnedRef as_object(std::int64_t v) { return pyref::take(PyLong_FromLongLong(v)); }

// A by-name call's result as it comes from Python.
struct AsObject {
    OwnedRef operator()(OwnedRef result) const noexcept { return result; }
};

// Calls a replacement found by name, with the arguments as Python objects.
template <class Result, class Convert, class... Args>
TOLVANE_NOINLINE Result call_bound(PyObject* found, const Convert& convert, const Args&... args) {
    OwnedRef callable = OwnedRef::dup(found);
    return convert(pyref::call(callable.get(), as_object(args).get()...));
}

// Python's `f(args...)` for the module's function `f`, looked up now: the
// C++ `own()` while the name still holds the module's own function, else
// the bound object, called with the arguments as Python objects, its result
// turned by `convert` into what `own()` returns.
// Inlined, and the call of a replacement kept out of line, so that the
// own path compiles to the plain C++. A caller that needs its own fast path
// per argument kind asks ns.replacement() and call_bound() itself.
template <class Own, class Convert, class... Args>
TOLVANE_ALWAYS_INLINE auto by_name(const Namespace& ns, Fn f, Own&& own, Convert&& convert,
                                   const Args&... args) -> decltype(own()) {
    if (PyObject* other = ns.replacement(f)) [[unlikely]] return call_bound<decltype(own())>(other, convert, args...);
    return own();
}

// `obj.attr`; for an exact module, a lookup in its dictionary, which gives
// the same answer for every name the module type itself does not define.
// `obj` may be borrowed: it is held while Python code may run.
OwnedRef attr(PyObject* obj, PyObject* attr_name);
inline OwnedRef attr(PyObject* obj, Id id) { return attr(obj, name(id)); }

// `obj.attr(args...)`
template <class... Args>
OwnedRef call_attr(PyObject* obj, Id id, Args... args) {
    OwnedRef f = attr(obj, id);
    return pyref::call(f.get(), args...);
}

}  // namespace tolvane
