"""The types a host developer's tools see: the modules' stubs agree with the
built modules (mypy's stubtest), a client written as the README shows passes
mypy --strict and misuse fails it, the analysis package passes mypy --strict,
and the installed wheel carries the stubs where mypy and editors look.

With the wheel installed the stubs come from it (PEP 561); where the modules
come from a build folder, from the tree (MYPYPATH)."""

import importlib.metadata
import importlib.util
import os
import re
import subprocess
import sys

import pytest

from wheel_stubs import PACKAGE, ROOT, STUBS, WHEEL_STUBS

HERE = ROOT / "tests"
MODULES = ("Tolvane", "Add_strategy_Tolvane", "tolvane_analysis._exact")
FROM_BUILD = bool(os.environ.get("TOLVANE_EXPECT_BUILD_DIR"))


def why_no_mypy():
    if importlib.util.find_spec("mypy") is None:
        return "mypy is a test extra: not installed here"
    if os.environ.get("TOLVANE_SANITIZED"):
        return "the type checks read the modules as the plain runs do; the sanitized run is for their memory"
    if sys.platform == "win32":
        # Wine's Windows interpreter may lack what the compiled mypy calls.
        probe = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", os.devnull, "-c", "x: int = 1"],
                               capture_output=True, text=True, timeout=300)
        if probe.returncode != 0:
            return f"mypy does not run under this Windows interpreter: {(probe.stdout + probe.stderr)[-300:]}"
    return None


NO_MYPY = why_no_mypy()
needs_mypy = pytest.mark.skipif(NO_MYPY is not None, reason=NO_MYPY or "")

# Runs mypy's entry point `tool` in a fresh interpreter. sys._MEIPASS points
# the installer's import at an empty folder, so stubtest's import of it
# patches nothing.
RUNNER = """
import sys
sys._MEIPASS = sys.argv.pop(1)
tool = sys.argv.pop(1)
if tool == "stubtest":
    from mypy.stubtest import main
    sys.exit(main())
from mypy.main import main
main(args=sys.argv[1:])
"""


def mypy(tool, args, cwd, *, stub_path=()):
    """`tool` run in `cwd`, which also holds its cache: the tree's stubs and
    the wheel's never meet in one."""
    env = dict(os.environ)
    # The strategy module imports the host's modules at load: the stand-ins.
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), str(ROOT / "host_sim")]))
    env.pop("MYPYPATH", None)
    if stub_path:
        env["MYPYPATH"] = os.pathsep.join(map(str, stub_path))
    empty = cwd / "form"
    empty.mkdir(exist_ok=True)
    return subprocess.run([sys.executable, "-c", RUNNER, str(empty), tool, *args], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=600)


def stub_path():
    # The wheel's stubs mypy finds on its own; a build folder's are the tree's.
    return (STUBS, PACKAGE.parent) if FROM_BUILD else ()


def reported(proc):
    return proc.stdout + proc.stderr


@needs_mypy
def test_stubs_agree_with_the_built_modules(tmp_path):
    proc = mypy("stubtest", [*MODULES], tmp_path, stub_path=stub_path())
    assert proc.returncode == 0, reported(proc)
    assert not any((tmp_path / "form").iterdir())


# Drifts of a stub from the module, each as stubtest names it.
DRIFTS = [
    ("def get_dozen(result: int, /)", "def get_dozen(value: int, /)", "Tolvane.get_dozen"),
    ("def get_column(result: int, /)", "def get_column(result: int)", "Tolvane.get_column"),
    ("def conservative_step(base_unit: _Money, delta: _Money)", "def conservative_step(base_unit: _Money)",
     "Tolvane.conservative_step"),
    ("def Tolvane_Simulator(", "def Tolvane_Simulation(", "Tolvane.Tolvane_Simulation"),
]


@pytest.fixture(scope="module")
def drifted(tmp_path_factory):
    """stubtest's report on a copy of the strategy's stub with every drift of DRIFTS in it."""
    folder = tmp_path_factory.mktemp("drifted")
    stubs = folder / "stubs"
    stubs.mkdir()
    text = (STUBS / "Tolvane.pyi").read_text(encoding="utf-8")
    for old, new, _ in DRIFTS:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    (stubs / "Tolvane.pyi").write_text(text, encoding="utf-8")
    return mypy("stubtest", ["Tolvane"], folder, stub_path=(stubs,))


@needs_mypy
@pytest.mark.parametrize("old, new, name", DRIFTS, ids=[d[2] for d in DRIFTS])
def test_stubtest_names_a_drifted_stub(drifted, old, new, name):
    assert drifted.returncode == 1, reported(drifted)
    assert re.search(rf"^error: {re.escape(name)} ", drifted.stdout, re.M), drifted.stdout


@needs_mypy
def test_client_passes_strict_mypy(tmp_path):
    proc = mypy("mypy", ["--strict", str(HERE / "typing_client.py")], tmp_path, stub_path=stub_path())
    assert proc.returncode == 0, reported(proc)


# A caller's mistakes, each with the error mypy gives it through the stubs
# and the package's annotations (as a set: mypy's versions name some apart).
MISUSES = [
    ("Tolvane.get_dozen(result=5)", {"call-arg"}),  # one parameter: positional only
    ('Tolvane.Tolvane_Simulator(1, 100, 4, 40) == "maybe"', {"comparison-overlap"}),
    ('done = Tolvane.Tolvane_Strategy("C", "T", "USD", 1, 100, 4, 40, 0, "a@b.org", 1, False)', {"func-returns-value"}),
    ('Tolvane.Tolvane_Percentage("1", 100, 4, 40, None, True)', {"arg-type"}),
    ('Tolvane.Tolvane_Strategy("C", "T", "USD", 1, 100, 4, 40, 1, "a@b.org", 1, False)', {"arg-type"}),  # 0 or a list
    ('Add_strategy_Tolvane.add_code_after_line("index.html", Add_strategy_Tolvane.code1)', {"call-arg"}),
    ("tolvane_analysis.exact_chance(1, 100, 4, 40, 10)", {"call-arg", "misc"}),  # max_states by name only
    ('tolvane_analysis.exact_chance(1, 100, "4", 40)', {"arg-type"}),
    ("tolvane_analysis.exact_chance(1, 100, 4, 40).chance.upper()", {"attr-defined"}),
    ("tolvane_analysis.loss_limit_for(0.9, 1, 100, 4).max_loss", {"union-attr"}),  # None when out of reach
    ("tolvane_analysis._exact.solve(1, 100, 4, 40)", {"call-arg"}),
    ('tolvane_analysis.exact_chance(1, 100, 4, 40, wheel="fair")', {"arg-type"}),  # odds, not a name
]


@pytest.fixture(scope="module")
def misuse_report(tmp_path_factory):
    folder = tmp_path_factory.mktemp("misuse")
    lines = [f"import {name}" for name in ("Add_strategy_Tolvane", "Tolvane", "tolvane_analysis",
                                           "tolvane_analysis._exact")]
    first = len(lines) + 1
    (folder / "misuse.py").write_text("\n".join(lines + [code for code, _ in MISUSES]) + "\n", encoding="utf-8")
    proc = mypy("mypy", ["--strict", "--show-error-codes", "misuse.py"], folder, stub_path=stub_path())
    errors = {}
    for line in proc.stdout.splitlines():
        found = re.match(r"misuse\.py:(\d+): error: .*\[([\w-]+)\]$", line)
        if found:
            errors.setdefault(int(found[1]) - first, set()).add(found[2])
    return proc, errors


@needs_mypy
@pytest.mark.parametrize("index", range(len(MISUSES)), ids=[code for code, _ in MISUSES])
def test_misuse_fails_strict_mypy(misuse_report, index):
    proc, errors = misuse_report
    assert MISUSES[index][1] & errors.get(index, set()), reported(proc)
    assert set(errors) <= set(range(len(MISUSES))), reported(proc)  # the imports themselves are clean


@needs_mypy
def test_package_passes_strict_mypy(tmp_path):
    # The package's own source, with the strategy's stub from the wheel or the tree.
    stub_path = (PACKAGE.parent, STUBS) if FROM_BUILD else (PACKAGE.parent,)
    proc = mypy("mypy", ["--strict", "-p", "tolvane_analysis"], tmp_path, stub_path=stub_path)
    assert proc.returncode == 0, reported(proc)


def test_wheel_carries_the_stubs_and_the_marker():
    try:
        dist = importlib.metadata.distribution("tolvane-strategy")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("the wheel is not installed here (the modules come from a build folder)")
    files = {str(f).replace("\\", "/"): f for f in dist.files}
    for name, source in WHEEL_STUBS.items():
        assert name in files, f"{name} is not in the wheel's RECORD"
        assert files[name].locate().read_bytes() == source.read_bytes(), name
