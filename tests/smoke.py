"""The installed wheel as the host uses it, before the suite runs on it: both
modules load from where pip put them, the installer patches a form found in
sys._MEIPASS, and an estimate runs on the seeded stand-in wheel. A module that
does not load fails here with the loader's own message.

    smoke.py [FOLDER]   the modules from FOLDER instead of site-packages
"""

import importlib
import pathlib
import shutil
import sys
import sysconfig
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FORM = HERE.parent / "host_sim" / "form"
MODULES = ("Tolvane", "Add_strategy_Tolvane")


def fail(message):
    print(f"smoke test failed: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) > 1:
        folder = pathlib.Path(sys.argv[1]).resolve()
        sys.path.insert(0, str(folder))
    else:
        folder = pathlib.Path(sysconfig.get_paths()["platlib"]).resolve()
    sys.path.append(str(HERE.parent / "host_sim"))  # the stand-in host, never ahead of the modules
    with tempfile.TemporaryDirectory() as unpacked:
        for name in ("index.html", "scripts.js", "style.css"):
            shutil.copy(FORM / name, unpacked)
        sys._MEIPASS = unpacked
        loaded = {}
        for name in MODULES:
            try:
                loaded[name] = importlib.import_module(name)
            except ImportError as exc:
                fail(f"{name} does not load: {exc}")
            where = pathlib.Path(loaded[name].__file__).resolve().parent
            if where != folder:
                fail(f"{name} was loaded from {where}, not {folder}")
        installer = loaded["Add_strategy_Tolvane"]
        if pathlib.Path(installer.base_path) != pathlib.Path(unpacked):
            fail(f"the installer worked in {installer.base_path}, not in sys._MEIPASS")
        texts = "".join((pathlib.Path(unpacked) / n).read_text() for n in ("index.html", "scripts.js"))
        missing = [n for n in ("code1", "code2", "code3", "code4") if getattr(installer, n) not in texts]
        if missing:
            fail(f"the form in sys._MEIPASS lacks {', '.join(missing)}")

    import Percentages

    estimates = []
    for _ in range(2):
        Percentages.seed(7)
        estimates.append(loaded["Tolvane"].Tolvane_Percentage(1, 100, 20, 50, None, True))
    if not (type(estimates[0]) is float and 0 <= estimates[0] <= 100 and estimates[0] == estimates[1]):
        fail(f"estimates on the same seeded wheel: {estimates}")
    print(f"smoke test passed: {', '.join(MODULES)} from {folder}, estimate {estimates[0]}, "
          f"form patched in sys._MEIPASS ({sys.platform}, {sys.version.split()[0]})")


if __name__ == "__main__":
    main()
