#include "settings.hpp"

#include "entries.hpp"
#include "number.hpp"
#include "py_with.hpp"

#include <initializer_list>

namespace tolvane {

using pyref::item;
using pyref::take;
using pyref::text;
using pyref::to_int;

namespace {

constexpr const char* kSettingKeys[6] = {
    "Tolvane_first_dozen_bet_before_switch", "Tolvane_second_dozen_bet_before_switch",
    "Tolvane_switch_after",                  "Tolvane_first_dozen_bet_after_switch",
    "Tolvane_second_dozen_bet_after_switch", "option_menu_mode",
};

// open(path, mode), with `open` looked up now.
OwnedRef open_file(const Namespace& ns, PyObject* path, const char* mode) {
    OwnedRef open = ns.global_ref(Id::open);
    OwnedRef mode_text = text(mode);
    return pyref::call(open.get(), path, mode_text.get());
}

// os.path.join(first, second), `os` looked up now.
OwnedRef path_join(const Namespace& ns, PyObject* first, PyObject* second) {
    OwnedRef os = ns.bound(B_os);
    OwnedRef path = attr(os.get(), Id::path);
    OwnedRef join = attr(path.get(), Id::join);
    return pyref::call(join.get(), first, second);
}

}  // namespace

OwnedRef read_data_from_file(const Namespace& ns, PyObject* file_path) {
    OwnedRef os = ns.bound(B_os);
    OwnedRef status = call_attr(os.get(), Id::stat, file_path);
    OwnedRef size = attr(status.get(), Id::st_size);
    OwnedRef zero = take(PyLong_FromLong(0));
    if (py_eq(size.get(), zero.get())) return OwnedRef::dup(Py_None);
    // with open(file_path, "r") as file:
    //     data = json.load(file)
    // return data
    OwnedRef manager = open_file(ns, file_path, "r");
    return pyref::with_assigned(manager.get(), "data", [&](PyObject* file) {
        OwnedRef json = ns.bound(B_json);
        return call_attr(json.get(), Id::load, file);
    });
}

OwnedRef process_data(PyObject* data) {
    OwnedRef values[6];
    for (int i = 0; i < 6; ++i) {
        OwnedRef key = text(kSettingKeys[i]);
        values[i] = call_attr(data, Id::get, key.get());
    }
    OwnedRef tuple = take(PyTuple_New(6));
    for (int i = 0; i < 6; ++i) pyref::check(PyTuple_SetItem(tuple.get(), i, values[i].release()));
    return tuple;
}

OwnedRef call_read_data_from_file(const Namespace& ns, PyObject* file_path) {
    return by_name(ns, F_read_data_from_file, [&] { return read_data_from_file(ns, file_path); }, AsObject{},
                   file_path);
}

OwnedRef call_process_data(const Namespace& ns, PyObject* data) {
    return by_name(ns, F_process_data, [&] { return process_data(data); }, AsObject{}, data);
}

OwnedRef settings_from_saved_form(const Namespace& ns) {
    OwnedRef user_data_path;
    {
        // os.path.join(os.getenv("APPDATA"), "Pellora_Roulette"): the join is
        // looked up before the variable is read.
        OwnedRef os = ns.bound(B_os);
        OwnedRef path = attr(os.get(), Id::path);
        OwnedRef join = attr(path.get(), Id::join);
        OwnedRef os_again = ns.bound(B_os);
        OwnedRef variable = text("APPDATA");
        OwnedRef appdata = call_attr(os_again.get(), Id::getenv, variable.get());
        OwnedRef folder = text("Pellora_Roulette");
        user_data_path = pyref::call(join.get(), appdata.get(), folder.get());
    }
    {
        OwnedRef os = ns.bound(B_os);
        OwnedRef makedirs = attr(os.get(), Id::makedirs);
        OwnedRef kwnames = take(PyTuple_Pack(1, name(Id::exist_ok)));
        PyObject* argv[] = {nullptr, user_data_path.get(), Py_True};
        take(PyObject_Vectorcall(makedirs.get(), argv + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
    }
    OwnedRef file_name = text("form_data.txt");
    OwnedRef file_path = path_join(ns, user_data_path.get(), file_name.get());

    OwnedRef data = call_read_data_from_file(ns, file_path.get());
    // Emptied only after a successful first read: the host's form is consumed.
    OwnedRef emptying = open_file(ns, file_path.get(), "w");
    pyref::with(emptying.get(), [](PyObject*) {});
    pyref::Interruptible<> polling;
    while (py_eq(data.get(), Py_None)) {
        polling.tick();
        data = call_read_data_from_file(ns, file_path.get());
    }

    OwnedRef settings = call_process_data(ns, data.get());
    OwnedRef first_before = to_int(item(settings.get(), 0).get());
    OwnedRef second_before = to_int(item(settings.get(), 1).get());
    OwnedRef switch_after, first_after, second_after;
    OwnedRef count = item(settings.get(), 2);
    OwnedRef blank = text(" ");
    OwnedRef empty = text("");
    if (py_eq(count.get(), Py_False) || py_eq(count.get(), blank.get()) || py_eq(count.get(), empty.get()) ||
        py_eq(count.get(), Py_None)) {
        switch_after = take(PyLong_FromLong(0));
        first_after = take(PyLong_FromLong(0));
        second_after = take(PyLong_FromLong(0));
    } else {
        switch_after = to_int(count.get());
        first_after = to_int(item(settings.get(), 3).get());
        second_after = to_int(item(settings.get(), 4).get());
    }
    OwnedRef mode = item(settings.get(), 5);
    OwnedRef number = take(PyList_New(0));
    for (PyObject* o : {first_before.get(), second_before.get(), switch_after.get(), first_after.get(),
                        second_after.get(), mode.get()}) {
        pyref::check(PyList_Append(number.get(), o));
    }
    return number;
}

PyObject* py_read_data_from_file(PyObject* self, PyObject* arg) {
    return pyref::guard([&] { return read_data_from_file(Namespace(self), arg); });
}

PyObject* py_process_data(PyObject*, PyObject* arg) {
    return pyref::guard([&] { return process_data(arg); });
}

}  // namespace tolvane
