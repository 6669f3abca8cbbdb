"""The cross-built Windows wheel: what it holds, and that each module is an
x64 DLL that exports only its init function and needs nothing on a user's
machine beyond python3.dll, the system and the C runtime. `make test-windows`
builds it and points TOLVANE_WINDOWS_WHEELHOUSE at it."""

import base64
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import zipfile

import pytest

from wheel_stubs import WHEEL_STUBS

WHEELHOUSE = os.environ.get("TOLVANE_WINDOWS_WHEELHOUSE")
if not WHEELHOUSE:
    pytest.skip("Windows wheel checks run in `make test-windows`", allow_module_level=True)
# Module name: its place in the wheel.
MODULES = {
    "Tolvane": "Tolvane.pyd",
    "Add_strategy_Tolvane": "Add_strategy_Tolvane.pyd",
    "_exact": "tolvane_analysis/_exact.pyd",
}
TOP_LEVEL = {"Tolvane.pyd", "Add_strategy_Tolvane.pyd"}
SYSTEM_DLLS = {"python3.dll", "kernel32.dll", "msvcrt.dll"}


@pytest.fixture(scope="module")
def wheel():
    wheels = list(pathlib.Path(WHEELHOUSE).glob("*.whl"))
    assert len(wheels) == 1, wheels
    with zipfile.ZipFile(wheels[0]) as zf:
        assert zf.testzip() is None
        yield wheels[0].name, {name: zf.read(name) for name in zf.namelist()}


def dist_info(files, name):
    (path,) = [p for p in files if re.fullmatch(r"[^/]+\.dist-info/" + name, p)]
    return files[path].decode()


def test_wheel_name_tag_and_contents(wheel):
    name, files = wheel
    assert name == "tolvane_strategy-0.1.0-cp312-abi3-win_amd64.whl"
    meta = dist_info(files, "WHEEL")
    assert "Tag: cp312-abi3-win_amd64\n" in meta and "Root-Is-Purelib: false\n" in meta
    assert "Wheel-Version: 1.0\n" in meta
    top = {p for p in files if "/" not in p}
    assert top == TOP_LEVEL | {stub for stub in WHEEL_STUBS if "/" not in stub}
    assert "tolvane_pyinstaller/__init__.py" in files
    assert {"tolvane_analysis/__init__.py", "tolvane_analysis/__main__.py",
            "tolvane_analysis/_exact.pyd"} <= set(files)
    assert {"tolvane_pyinstaller/hook-Tolvane.py",
            "tolvane_pyinstaller/hook-Add_strategy_Tolvane.py"} <= set(files)
    assert "hook-dirs = tolvane_pyinstaller:get_hook_dirs" in dist_info(files, "entry_points.txt")
    for stub, source in WHEEL_STUBS.items():
        assert files.get(stub) == source.read_bytes(), stub
    metadata = dist_info(files, "METADATA")
    assert "Name: tolvane-strategy\n" in metadata and "Requires-Python: >=3.12\n" in metadata


def test_record_lists_every_file_with_its_digest_and_size(wheel):
    _, files = wheel
    rows = [line.split(",") for line in dist_info(files, "RECORD").splitlines()]
    listed = {path: (digest, size) for path, digest, size in rows}
    assert set(listed) == set(files)
    for path, data in files.items():
        digest, size = listed[path]
        if path.endswith(".dist-info/RECORD"):
            assert (digest, size) == ("", "")
            continue
        expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert digest == f"sha256={expected}" and size == str(len(data)), path


def test_pip_installs_it_for_windows_cpython_312_and_later(wheel, tmp_path):
    (path,) = pathlib.Path(WHEELHOUSE).glob("*.whl")
    for version in ("3.12", "3.13"):
        target = tmp_path / version
        done = subprocess.run(
            [sys.executable, "-m", "pip", "install", "-q", "--no-deps", "--no-index",
             "--platform", "win_amd64", "--implementation", "cp", "--python-version", version,
             "--only-binary=:all:", "--target", str(target), str(path)],
            capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        assert {p.name for p in target.glob("*.pyd")} == TOP_LEVEL
        assert (target / "tolvane_pyinstaller" / "hook-Tolvane.py").is_file()
        assert (target / "tolvane_analysis" / "_exact.pyd").is_file()


@pytest.fixture(scope="module")
def pe_files(wheel):
    pefile = pytest.importorskip("pefile")
    _, files = wheel
    return {m: pefile.PE(data=files[path]) for m, path in MODULES.items()}


@pytest.mark.parametrize("module", MODULES)
def test_module_is_an_x64_dll(pe_files, module):
    import pefile

    pe = pe_files[module]
    assert pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
    assert pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    assert pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"]


@pytest.mark.parametrize("module", MODULES)
def test_module_exports_only_its_init_function(pe_files, module):
    exports = [s.name.decode() for s in pe_files[module].DIRECTORY_ENTRY_EXPORT.symbols]
    assert exports == [f"PyInit_{module}"]


@pytest.mark.parametrize("module", MODULES)
def test_module_imports_the_stable_abi_dll_and_the_system_only(pe_files, module):
    dlls = {entry.dll.decode().lower(): entry for entry in pe_files[module].DIRECTORY_ENTRY_IMPORT}
    assert "python3.dll" in dlls
    assert not [d for d in dlls if re.fullmatch(r"python3\d+\.dll", d)]
    others = set(dlls) - SYSTEM_DLLS
    assert all(d.startswith("api-ms-win-crt-") for d in others), others
    # The interpreter's symbols all come from python3.dll, by name.
    names = [imp.name.decode() for imp in dlls["python3.dll"].imports]
    assert "PyModuleDef_Init" in names and all(n.startswith(("Py", "_Py")) for n in names)


@pytest.fixture(scope="module")
def stable_abi_def(wheel):
    """The module-definition file the cross build linked against."""
    path = pathlib.Path(WHEELHOUSE).parent / "windows" / "python3.def"
    if not path.exists():
        pytest.skip(f"no {path}")
    return path.read_text()


def test_import_library_covers_the_stable_abi_and_marks_data(stable_abi_def):
    lines = stable_abi_def.splitlines()
    assert lines[:2] == ["LIBRARY python3.dll", "EXPORTS"]
    entries = dict(line.split() if " DATA" in line else (line.strip(), "")
                   for line in lines[2:])
    for data in ("PyExc_TypeError", "_Py_NoneStruct", "PyFloat_Type", "PyExc_WindowsError"):
        assert entries[data] == "DATA", data
    for function in ("PyObject_Type", "PyModuleDef_Init", "PyErr_SetFromWindowsErr"):
        assert entries[function] == "", function
    # Outside the stable ABI, or POSIX-only.
    for absent in ("PyUnicode_AsUTF8", "PyList_GetItemRef", "_PyObject_GetState",
                   "PyOS_AfterFork_Child"):
        assert absent not in entries, absent
