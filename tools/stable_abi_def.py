"""Writes a module-definition file for python3.dll: the symbols of the stable
ABI as this interpreter's own test suite lists them for Windows, data symbols
marked DATA.

The list is test.test_stable_abi_ctypes.SYMBOL_NAMES, evaluated with the
Windows feature macros that file records (a release build, so no reference
debugging and, on x64, no stack check). A symbol is data when the headers
declare it with PyAPI_DATA.

Usage: stable_abi_def.py INCLUDE_DIR OUTPUT.def
"""

import ast
import importlib.util
import pathlib
import re
import sys
import types

DATA_DECL = re.compile(r"PyAPI_DATA\((?:[^()]|\([^()]*\))*\)\s*([^;]*);")


def windows_feature_macros(source):
    for node in ast.parse(source).body:
        if isinstance(node, ast.Assign) and any(
                isinstance(t, ast.Name) and t.id == "WINDOWS_FEATURE_MACROS" for t in node.targets):
            macros = ast.literal_eval(node.value)
            break
    else:
        raise SystemExit("no WINDOWS_FEATURE_MACROS in the stable ABI test")
    if set(macros) != {"HAVE_FORK", "MS_WINDOWS", "PY_HAVE_THREAD_NATIVE_ID", "Py_REF_DEBUG",
                       "USE_STACKCHECK"}:
        raise SystemExit(f"unexpected feature macros {sorted(macros)}: review this script")
    # The 'maybe' ones depend on the build: a release x64 build has neither.
    macros.update(Py_REF_DEBUG=False, USE_STACKCHECK=False)
    return macros


def stable_abi_symbols():
    spec = importlib.util.find_spec("test.test_stable_abi_ctypes")
    if spec is None:
        raise SystemExit("this interpreter has no test.test_stable_abi_ctypes")
    source = pathlib.Path(spec.origin).read_text(encoding="utf-8")
    macros = windows_feature_macros(source)
    fake = types.ModuleType("_testcapi")
    fake.get_feature_macros = lambda: dict(macros)
    saved = sys.modules.get("_testcapi")
    sys.modules["_testcapi"] = fake
    try:
        namespace = {"__name__": "stable_abi_list"}
        exec(compile(source, spec.origin, "exec"), namespace)
    finally:
        if saved is None:
            del sys.modules["_testcapi"]
        else:
            sys.modules["_testcapi"] = saved
    return namespace["SYMBOL_NAMES"]


def data_symbols(include_dir):
    names = set()
    for header in pathlib.Path(include_dir).rglob("*.h"):
        for match in DATA_DECL.finditer(header.read_text(encoding="utf-8", errors="replace")):
            for declarator in match.group(1).split(","):
                name = re.search(r"(\w+)\s*(?:\[[^\]]*\])?\s*$", declarator.strip())
                if name:
                    names.add(name.group(1))
    return names


def main(include_dir, output):
    symbols = stable_abi_symbols()
    if len(symbols) != len(set(symbols)) or len(symbols) < 800:
        raise SystemExit(f"implausible stable ABI list ({len(symbols)} names)")
    data = data_symbols(include_dir)
    lines = ["LIBRARY python3.dll", "EXPORTS"]
    lines += [f"    {name} DATA" if name in data else f"    {name}" for name in sorted(symbols)]
    pathlib.Path(output).write_text("\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
