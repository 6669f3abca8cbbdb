#include "insertion.hpp"
#include "installer_blocks.hpp"

#include <cstddef>
#include <string>

namespace {

using installer::insert_block;
using installer::Placement;
using pyref::call;
using pyref::check;
using pyref::OwnedRef;
using pyref::take;

OwnedRef text(const std::string& s) {
    return take(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

template <std::size_t N>
OwnedRef block(const unsigned char (&bytes)[N]) {
    return take(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(bytes),
                                     static_cast<Py_ssize_t>(N), "strict"));
}

void add(PyObject* module, const char* name, const OwnedRef& value) {
    check(PyModule_AddObjectRef(module, name, value.get()));
}

// The import does the whole job; attributes are added in the order the host sees them.
int exec_module(PyObject* module) {
    return pyref::guard_status([module] {
        OwnedRef os = take(PyImport_ImportModule("os"));
        OwnedRef sys = take(PyImport_ImportModule("sys"));
        add(module, "os", os);
        add(module, "sys", sys);
        check(PyModule_AddFunctions(module, installer::insertion_functions));

        OwnedRef code1 = block(installer::blocks::code1);
        OwnedRef code2 = block(installer::blocks::code2);
        OwnedRef code3 = block(installer::blocks::code3);
        OwnedRef code4 = block(installer::blocks::code4);
        add(module, "code1", code1);
        add(module, "code2", code2);
        add(module, "code3", code3);
        add(module, "code4", code4);

        OwnedRef os_path = pyref::getattr(os.get(), "path");
        OwnedRef own_file = call(pyref::getattr(os_path.get(), "abspath").get(), pyref::getattr(module, "__file__").get());
        OwnedRef own_folder = call(pyref::getattr(os_path.get(), "dirname").get(), own_file.get());
        // A single-file build unpacks the form beside itself into _MEIPASS.
        // Only a missing attribute falls back; any other error ends the import.
        OwnedRef base_path = OwnedRef::steal(PyObject_GetAttrString(sys.get(), "_MEIPASS"));
        if (!base_path) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) pyref::raise();
            PyErr_Clear();
            base_path = own_folder;
        }
        add(module, "base_path", base_path);
        OwnedRef join = pyref::getattr(os_path.get(), "join");
        OwnedRef html = call(join.get(), base_path.get(), text("index.html").get());
        OwnedRef js = call(join.get(), base_path.get(), text("scripts.js").get());
        add(module, "file_path_html", html);
        add(module, "file_path_js", js);

        // Each insertion reports its own failure and the next one runs regardless.
        insert_block(html.get(), code1.get(), text("<option value=\"Quessa\">Quessa</option> ").get(),
                     Placement::after_line);
        insert_block(html.get(), code2.get(),
                     text(std::string(40, ' ') +
                          "<input type=\"number\" id=\"Brindel_center_input\" name=\"Brindel_center\""
                          " placeholder=\"Your lucky number\" min=\"1\" max=\"36\">")
                         .get(),
                     Placement::after_two_lines);
        insert_block(js.get(), code3.get(), text("togglePemberOptions();").get(),
                     Placement::after_line);
        insert_block(js.get(), code4.get(), text("BrindelInput.value = \"\";").get(),
                     Placement::after_three_lines);
    });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Add_strategy_Tolvane",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Tolvane() { return PyModuleDef_Init(&module_def); }
