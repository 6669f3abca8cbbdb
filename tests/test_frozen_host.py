"""Both modules inside a host frozen by a real PyInstaller into one file, with
the sample form bundled: the package's hooks must bring in every module the
two import when they load, so the freeze gets no hidden-import flags."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

from installer_child import FORM, ROOT, on_disk
from test_installer import form_texts, patched_form

pytest.importorskip("PyInstaller", reason="the freeze extra is installed for 3.12 only")
pytestmark = pytest.mark.frozen
FREEZE_DIR = ROOT / "build" / "frozen"
SEED = 7
ESTIMATE_ARGS = [1, 100, 20, 50, None, True]


@pytest.fixture(scope="session")
def frozen_host():
    work = FREEZE_DIR / f"py{sys.version_info.major}{sys.version_info.minor}"
    work.mkdir(parents=True, exist_ok=True)
    data = [f"{FORM / name}{os.pathsep}." for name in ("index.html", "scripts.js", "style.css")]
    env = dict(os.environ, PYINSTALLER_CONFIG_DIR=str(work / "config"))
    done = subprocess.run(
        [sys.executable, "-m", "PyInstaller", "--onefile", "--noconfirm", "--log-level", "WARN",
         "--name", "frozen_host", "--paths", str(ROOT / "host_sim"),
         *(arg for item in data for arg in ("--add-data", item)),
         "--distpath", str(work / "dist"), "--workpath", str(work / "work"),
         "--specpath", str(work), str(pathlib.Path(__file__).with_name("frozen_host.py"))],
        capture_output=True, text=True, cwd=work, env=env, timeout=900)
    assert done.returncode == 0, done.stderr[-4000:]
    exe = work / "dist" / ("frozen_host.exe" if os.name == "nt" else "frozen_host")
    assert exe.is_file()
    return exe


@pytest.fixture(scope="session")
def report(frozen_host, tmp_path_factory):
    # Outside the source tree, so nothing can be found there by accident.
    run = subprocess.run([str(frozen_host), str(SEED), json.dumps(ESTIMATE_ARGS)],
                         capture_output=True, text=True, timeout=300,
                         cwd=tmp_path_factory.mktemp("frozen_run"),
                         env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    assert run.returncode == 0, run.stderr[-4000:]
    return json.loads(run.stdout)


def test_both_modules_load_from_the_unpack_folder(report):
    assert report["frozen"] is True
    meipass = pathlib.Path(report["meipass"])
    for module in report["modules"]:
        assert pathlib.Path(module).parent == meipass, module
    assert report["base_path"] == report["meipass"]


def test_installer_patched_the_bundled_form(report):
    expected = patched_form(form_texts(FORM))
    for name, text in report["form"].items():
        assert text.encode() == on_disk(expected[name]), name


def test_estimate_equals_the_unfrozen_one(report):
    import Percentages
    import Tolvane

    Percentages.seed(SEED)
    assert report["estimate"] == Tolvane.Tolvane_Percentage(*ESTIMATE_ARGS)
