"""What the host must survive: loops that only a signal can end, inputs that
would never end, file objects with unusual context managers, names rebound
while they are in use, huge ints, and an interpreter that is finalized and
started again in the same process."""

import ast
import builtins
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import sysconfig
import textwrap
import types

import pytest

import Tolvane
import reference_model

HERE = pathlib.Path(__file__).resolve().parent
HOST_SIM = HERE.parent / "host_sim"


def child_env():
    env = dict(os.environ)
    module_dir = str(pathlib.Path(Tolvane.__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([module_dir, str(HOST_SIM), str(HERE), str(HERE / "oracles"), env.get("PYTHONPATH", "")])
    return env


# ---- loops that run no bytecode of their own ----------------------------------------

# Each runs for hours unless interrupted; every callable it reaches is written
# in C, so only the module's own signal checks can end it, and only the
# module's own GIL hand-over lets another Python thread run meanwhile. The
# endless call is each one's last statement.
ENDLESS = {
    # A replaced gain, or an amount whose comparisons are not plain, is
    # walked step by step.
    "conservative_step, replaced gain": """
        Tolvane.min_profit_net_on_step = abs
        Tolvane.conservative_step(0.01, 10**30)""",
    "conservative_step, Decimal amount": """
        import decimal
        Tolvane.conservative_step(0.01, decimal.Decimal(10**30))""",
    "simulator": "Tolvane.Tolvane_Simulator(1, 100, 10**12, 50)",
    "estimate": "Tolvane.Tolvane_Percentage(1, 100, 10**12, 50, None, True)",
    "search": """
        Tolvane.Ostrel = types.SimpleNamespace(get_base_units=lambda *a: [1])
        Tolvane.Tolvane_Optimal_Base_Unit("c", "t", "EUR", 100, 10**12, 50, None)""",
    "live chip clicks": """
        sleeps = types.SimpleNamespace(sleep=abs, time=lambda: 0.0)
        Tolvane.time = sleeps
        Tolvane.pyautogui = types.SimpleNamespace(size=lambda: (800, 600))
        Tolvane.Ostrel = types.SimpleNamespace(
            max_bets=lambda c, t: [0, 0, 0, 0, 0, 1000], is_light=lambda c, t: False,
            can_I_bet=lambda c, t: True, click_at=lambda x, y: None,
            find_best_combination=lambda *a: {1: 10**18},
            click_at_base_unit=lambda *a: None, click_on_twelve=slice)
        Tolvane.Tolvane_Strategy("c", "t", "EUR", 1, 100, 20, 50, [1, 2, 0, 0, 0, "Agressive"],
                                 "to", "v", False)""",
    # The light-table wait polls a built-in.
    "live polling": """
        import time
        Tolvane.time = types.SimpleNamespace(sleep=abs, time=time.time)
        Tolvane.Ostrel = types.SimpleNamespace(
            max_bets=lambda c, t: [0, 0, 0, 0, 0, 500], is_light=max,
            mute=lambda c, t: None, speak_message=lambda: None)
        Tolvane.Tolvane_Strategy("c", "t", "EUR", 1, 100, 20, 50, [1, 2, 0, 0, 0, "Agressive"],
                                 "to", "v", False)""",
}


INTERRUPTED = """
import _thread, contextlib, itertools, signal, sys, threading, time, types
import Tolvane
import interrupts

class Interrupted(Exception):
    pass

def stop(signum, frame):
    raise Interrupted

def interrupt_from_a_thread(main=threading.get_ident()):
    # Seeing the main thread at the endless call from here, again and again,
    # proves the loop let go of the GIL while it ran.
    seen = 0
    while seen < 3:
        if sys._current_frames()[main].f_lineno == {line}:
            seen += 1
        time.sleep(0)  # a yield: the main thread takes the GIL back
    _thread.interrupt_main()

# A wheel in C: it runs no bytecode, so the interpreter never checks.
Tolvane.Percentages = types.SimpleNamespace(spin_wheel=itertools.repeat(13).__next__)
if {by_thread}:
    signal.signal(signal.SIGINT, stop)
    threading.Thread(target=interrupt_from_a_thread, daemon=True).start()
    armed = contextlib.nullcontext()
else:
    armed = interrupts.after(0.3, stop)
try:
    with armed:
{call}
except Interrupted:
    print("interrupted")
"""


def interrupted_child(call, by_thread):
    body = textwrap.indent(textwrap.dedent(call).strip(), " " * 8)
    code = INTERRUPTED.format(call=body, by_thread=by_thread, line=0)
    # The line of the endless call: the last statement inside the with.
    (guarded,) = [node for node in ast.walk(ast.parse(code)) if isinstance(node, ast.With)]
    return INTERRUPTED.format(call=body, by_thread=by_thread, line=guarded.body[-1].lineno)


# On Windows the signal comes as a console's Ctrl-C does (see interrupts.py).
@pytest.mark.parametrize("by_thread", [False, True], ids=["signal", "interrupt_main from a thread"])
@pytest.mark.parametrize("call", list(ENDLESS.values()), ids=list(ENDLESS))
def test_an_endless_loop_ends_on_a_signal(call, by_thread):
    proc = subprocess.run([sys.executable, "-c", interrupted_child(call, by_thread)], env=child_env(),
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip().endswith("interrupted")


# ---- a module that does not load -----------------------------------------------------

LOAD = """
import importlib.util, sys
spec = importlib.util.spec_from_file_location("Tolvane", sys.argv[1])
try:
    importlib.util.module_from_spec(spec)
except ImportError as exc:
    print(exc)
"""


def test_a_module_cut_short_fails_the_smoke_test_with_the_loaders_message(tmp_path):
    origin = pathlib.Path(Tolvane.__file__)
    # Shorter than its headers: Linux's loader maps a file cut further on
    # and the process dies of the first page missing, before any message.
    (tmp_path / origin.name).write_bytes(origin.read_bytes()[:512])
    # The loader's message, from a process of its own: a file cut short is
    # never loaded into this one.
    loader = subprocess.run([sys.executable, "-c", LOAD, str(tmp_path / origin.name)],
                            capture_output=True, text=True, timeout=120)
    message = loader.stdout.strip()
    assert message, loader.stderr
    smoke = subprocess.run([sys.executable, str(HERE / "smoke.py"), str(tmp_path)], env=child_env(),
                           capture_output=True, text=True, timeout=120)
    assert smoke.returncode == 1
    assert smoke.stderr.strip() == f"smoke test failed: Tolvane does not load: {message}"


INF = float("inf")


# Only an int base unit can never reach +inf: its gains stay ints. A float
# base unit's gain overflows to inf (inf > inf is false), or, for a unit below
# about 1, the int gain's conversion to float raises first: the walk's answer.
@pytest.mark.parametrize("base_unit, delta, expected", [
    (1, INF, ValueError), (True, INF, ValueError), (10**30, INF, ValueError),
    (1e308, INF, 1), (1e307, INF, 6), (1e300, INF, 3824888), (0.5, INF, OverflowError),
    (1, -INF, 1), (1, float("nan"), 1), (1, 10.0, 3),
])
def test_only_an_amount_no_step_can_reach_is_refused(base_unit, delta, expected):
    if isinstance(expected, int):
        assert Tolvane.conservative_step(base_unit, delta) == expected
    else:
        with pytest.raises(expected):
            Tolvane.conservative_step(base_unit, delta)


def test_an_infinite_amount_ends_where_the_walk_ends():
    assert Tolvane.conservative_step(1e307, INF) == walk(1e307, INF)


def walk(base_unit, delta):
    return reference_model.conservative_step(base_unit, delta)


def gain(base_unit, step):
    return round(base_unit * reference_model.min_profit_net_on_step(step), 2)


# Answers past the first 64 steps, where a search whose steps nobody can
# observe is bisected instead of walked.
@pytest.mark.parametrize("base_unit, delta", [(1, 47 * 57), (1, 47 * 56 + 0.5), (0.01, 1234.567), (0.03, 999.99),
                                              (3, 10**5), (0.7, 7.7 * 1000), (2, 10**5 + 1)])
def test_a_long_search_gives_the_walks_answer(base_unit, delta):
    expected = walk(base_unit, delta)
    got = Tolvane.conservative_step(base_unit, delta)
    assert (got, type(got)) == (expected, int) and expected > 64


@pytest.mark.parametrize("base_unit, delta", [(1, 2**53), (0.1, 2**40), (0.01, 10**30), (1, 10**400),
                                              (0.3, 1e300)])
def test_a_search_too_long_to_walk_gives_the_least_step_that_reaches_the_amount(base_unit, delta):
    step = Tolvane.conservative_step(base_unit, delta)
    assert gain(base_unit, step - 1) < delta <= gain(base_unit, step)


@pytest.mark.parametrize("base_unit, delta", [(5e-324, 5), (0.01, 10**400), (1e-300, 1e300)])
def test_a_search_that_would_outgrow_floats_raises_as_the_walk_would_at_that_step(base_unit, delta):
    # The walk raises at the first step whose gain overflows a float, as
    # base_unit * min_profit_net_on_step(step) does for so large a step.
    with pytest.raises(OverflowError) as python:
        base_unit * reference_model.min_profit_net_on_step(10**400)
    with pytest.raises(OverflowError) as got:
        Tolvane.conservative_step(base_unit, delta)
    assert str(got.value) == str(python.value)


def test_a_replaced_gain_is_asked_at_every_step(monkeypatch):
    asked = []
    monkeypatch.setattr(Tolvane, "min_profit_net_on_step",
                        lambda step: asked.append(step) or reference_model.min_profit_net_on_step(step))
    assert Tolvane.conservative_step(1, 47 * 100) == 108
    assert asked == list(range(1, 109))


# ---- huge dozens ----------------------------------------------------------------------

def dozen_order(first, second):
    hi, lo = (first, second) if first > second else (second, first)
    return list(range(hi, lo - 1, -1))


@pytest.mark.parametrize("first, second", [(10**400, 1), (1, -10**400), (-10**400, 2), (2**63, 1),
                                           (3, -(2**63) + 2), (2**62, -(2**62))])
@pytest.mark.parametrize("function", ["winning_numbers", "winning_pairs"])
def test_a_dozen_range_past_an_index_fails_as_building_it_does(function, first, second):
    with pytest.raises(OverflowError) as expected:
        dozen_order(first, second)
    with pytest.raises(OverflowError) as got:
        getattr(Tolvane, function)(2, first, second)
    assert str(got.value) == str(expected.value)


@pytest.mark.parametrize("first, second, missing", [(3, -(2**40), 0), (2**62 - 1, 1, 2**62 - 1), (5, 2, 5)])
def test_a_dozen_range_that_fits_an_index_fails_on_its_first_dozen_without_rows(first, second, missing):
    # Building a range of 2**40 dozens would exhaust memory first; the rows
    # are looked up dozen by dozen instead.
    with pytest.raises(KeyError) as got:
        Tolvane.winning_numbers(2, first, second)
    assert got.value.args == (missing,)


# ---- with open(...) -----------------------------------------------------------------

class Manager:
    """A file's context manager whose special methods can be left out,
    put on the instance only, or made to raise or suppress."""

    def __init__(self, log, path, *, exit_raises=False, suppress=False):
        self.log, self.file = log, builtins.open(path)
        self.exit_raises, self.suppress = exit_raises, suppress

    def close(self):
        self.log.append("close")
        self.file.close()


def manager_class(enter=True, exit=True):
    attrs = {}
    if enter:
        def __enter__(self):
            self.log.append("enter")
            return self.file
        attrs["__enter__"] = __enter__
    if exit:
        def __exit__(self, kind, value, tb):
            self.log.append(("exit", kind, sys.exception() is value if value else None))
            self.file.close()
            if self.exit_raises:
                raise RuntimeError("exit failed")
            return self.suppress
        attrs["__exit__"] = __exit__
    return type("Manager", (Manager,), attrs)


def read_twin(file_path):
    """The read as Python code, with the same `open` in its globals."""
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as file:
        data = json.load(file)
    return data


def outcome(fn, *args):
    try:
        return ("ok", fn(*args))
    except Exception as exc:  # compared, with its context
        ctx = exc.__context__
        return ("raised", type(exc), str(exc), type(ctx) if ctx else None)


@pytest.mark.parametrize("content", ["{}", "not json"])
@pytest.mark.parametrize("kind, options", [
    (dict(), {}),
    (dict(enter=False), {}),
    (dict(exit=False), {}),
    (dict(), dict(exit_raises=True)),
    (dict(), dict(suppress=True)),
    (dict(), dict(suppress=True, exit_raises=True)),
])
def test_reading_runs_the_with_statement_as_python_does(tmp_path, monkeypatch, content, kind, options):
    path = tmp_path / "form_data.txt"
    path.write_text(content)
    cls = manager_class(**kind)
    results = []
    for reader, namespace in ((Tolvane.read_data_from_file, Tolvane), (read_twin, sys.modules[__name__])):
        log = []
        monkeypatch.setattr(namespace, "open", lambda *a: cls(log, *a[:1], **options), raising=False)
        results.append((outcome(reader, str(path)), log))
        monkeypatch.undo()
    assert results[0] == results[1]


def test_special_methods_are_taken_from_the_type_not_the_instance(tmp_path, monkeypatch):
    path = tmp_path / "form_data.txt"
    path.write_text("{}")
    plain = manager_class(enter=False, exit=False)

    def with_instance_methods(*args):
        m = plain([], *args[:1])
        m.__enter__ = lambda: m.file
        m.__exit__ = lambda *exc: None
        return m

    monkeypatch.setattr(Tolvane, "open", with_instance_methods, raising=False)
    with pytest.raises(TypeError, match="does not support the context manager protocol"):
        Tolvane.read_data_from_file(str(path))


def test_the_settings_file_is_emptied_by_its_context_manager_not_by_close(tmp_path, monkeypatch):
    appdata = tmp_path / "appdata"
    (appdata / "Pellora_Roulette").mkdir(parents=True)
    settings = appdata / "Pellora_Roulette" / "form_data.txt"
    settings.write_text('{"Tolvane_first_dozen_bet_before_switch": "1"}')
    monkeypatch.setenv("APPDATA", str(appdata))
    log = []

    class Emptying:
        def __init__(self, path, mode):
            log.append(("open", mode))
            self.file = builtins.open(path, mode)

        def __enter__(self):
            log.append("enter")
            return self.file

        def __exit__(self, *exc):
            log.append("exit")
            self.file.close()

        def close(self):
            log.append("close")

    monkeypatch.setattr(Tolvane, "open", Emptying, raising=False)
    monkeypatch.setattr(Tolvane, "read_data_from_file", lambda p: {
        "Tolvane_first_dozen_bet_before_switch": "1", "Tolvane_second_dozen_bet_before_switch": "2"})
    monkeypatch.setattr(Tolvane, "Ostrel", types.SimpleNamespace(max_bets=lambda *a: 1 / 0))
    with pytest.raises(ZeroDivisionError):  # the settings are read before the host is asked
        Tolvane.Tolvane_Strategy("c", "t", "EUR", 1, 100, 20, 50, 0, "to", "v", False)
    assert log == [("open", "w"), "enter", "exit"]
    assert settings.read_text() == ""


# ---- names rebound while in use -----------------------------------------------------

def test_os_is_looked_up_again_for_each_use_while_the_path_is_built(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    seen = []

    class Os:
        def __init__(self, label, then=None):
            self.label, self.then = label, then

        def __getattr__(self, attr):
            seen.append((self.label, attr))
            if self.then is not None:  # reading os.path rebinds the name
                Tolvane.os = self.then
            return getattr(os, attr)

    monkeypatch.setattr(Tolvane, "os", Os("first", then=Os("second")))
    monkeypatch.setattr(Tolvane, "read_data_from_file", lambda p: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        Tolvane.Tolvane_Strategy("c", "t", "EUR", 1, 100, 20, 50, 0, "to", "v", False)
    # os.path.join(os.getenv(...), ...): the second `os` is read after the first's path.
    assert seen[:3] == [("first", "path"), ("second", "getenv"), ("second", "makedirs")]


def test_a_wheel_module_that_unbinds_itself_while_looked_up(monkeypatch):
    class Vanishing:
        def __getattr__(self, attr):
            del Tolvane.Percentages  # the module held the only reference
            return lambda: 13

    monkeypatch.setattr(Tolvane, "Percentages", Vanishing())
    with pytest.raises(NameError, match="'Percentages' is not defined"):
        Tolvane.Tolvane_Simulator(1, 100, 20, 50)


# ---- an interpreter finalized and started again -------------------------------------

EMBEDDING_HOST = r"""
#include <Python.h>
#include <stdio.h>

static int run(const char* code) {
    int failed = PyRun_SimpleString(code) != 0;
    if (failed) fprintf(stderr, "failed: %s\n", code);
    return failed;
}

int main(void) {
    for (int round = 0; round < 3; ++round) {
        Py_Initialize();
        if (run("import Tolvane, sys\n"
                "assert not hasattr(Tolvane, 'left_by_earlier'), 'a dead module came back'\n"
                "Tolvane.left_by_earlier = True\n"
                "assert Tolvane.get_dozen(13) == 2 and Tolvane.winning_numbers(2, 1, 2) == [22, 23, 24]\n"
                "Tolvane.Percentages.seed(1)\n"
                "print(Tolvane.Tolvane_Simulator(1, 100, 10, 50), Tolvane.conservative_step(1, 26))\n"
                "del sys.modules['Tolvane']\n"
                "import Tolvane as again\n"
                "assert again.left_by_earlier\n")) return 1;
        if (Py_FinalizeEx() != 0) return 2;
    }
    return 0;
}
"""


@pytest.mark.skipif(sys.platform == "win32" or shutil.which("cc") is None, reason="needs a C compiler")
def test_an_interpreter_started_again_in_the_process_loads_a_working_module(tmp_path):
    source = tmp_path / "host.c"
    source.write_text(EMBEDDING_HOST)
    program = tmp_path / "host"
    libdir = sysconfig.get_config_var("LIBDIR")
    version = sysconfig.get_config_var("LDVERSION")
    subprocess.run(["cc", str(source), "-o", str(program), f"-I{sysconfig.get_paths()['include']}",
                    f"-L{libdir}", f"-Wl,-rpath,{libdir}", f"-lpython{version}"], check=True)
    # The interpreter's own C datetime does not survive being started again in
    # 3.12 (it aborts on its own); the pure-Python one stands in for it.
    shadow = tmp_path / "shadow"
    shadow.mkdir()
    (shadow / "datetime.py").write_text("from _pydatetime import *\n")
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join([str(shadow), env["PYTHONPATH"]])
    proc = subprocess.run([str(program)], env=env, capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.split("\n")[:3]
    assert len(set(lines)) == 1 and lines[0].endswith(" 8"), proc.stdout
