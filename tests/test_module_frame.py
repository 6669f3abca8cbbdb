"""Loading, binding and calling convention of the strategy module. Loading is
process-wide state, so each scenario runs in a fresh interpreter."""

import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import Tolvane

HOST_SIM = pathlib.Path(__file__).resolve().parent.parent / "host_sim"

ENTRY_FUNCTIONS = [
    "read_data_from_file", "process_data", "get_dozen", "get_column", "get_number_splits",
    "winning_numbers", "winning_pairs", "amount_per_dozen", "amount_per_split",
    "bet_amount_per_step", "profit_on_step", "min_profit_net_on_step", "conservative_step",
    "Tolvane_Strategy", "Tolvane_Simulator", "Tolvane_Percentage", "Tolvane_Optimal_Base_Unit",
]
BOUND = ["Ostrel", "time", "datetime", "os", "Percentages", "pyautogui", "json", "Live_Graph"]

# Stand-ins that record each import, so a test can tell whether loading ran again.
COUNTING_HOST = {
    name: f"import builtins\nbuiltins.__dict__.setdefault('host_imports', []).append({name!r})\n"
    for name in ("Ostrel", "Percentages", "pyautogui", "Live_Graph")
}


def _holds_host_module(entry):
    return any(pathlib.Path(entry, f"{name}.py").exists() for name in COUNTING_HOST)


def run_python(code, path):
    env = dict(os.environ)
    # Only the given folders may supply host modules.
    inherited = [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p and not _holds_host_module(p)]
    env["PYTHONPATH"] = os.pathsep.join([str(p) for p in path] + inherited)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


@pytest.fixture
def host_dir(tmp_path):
    for name, body in COUNTING_HOST.items():
        (tmp_path / f"{name}.py").write_text(body)
    return tmp_path


def test_namespace_holds_bound_modules_then_functions_in_order():
    import datetime, json, time
    # Other tests rebind names on the shared module, so read a fresh one.
    names = run_python("""
        import Tolvane
        print(*[n for n in vars(Tolvane) if not n.startswith("__")])
    """, [HOST_SIM]).split()
    assert names == BOUND + ENTRY_FUNCTIONS
    assert Tolvane.datetime is datetime.datetime
    assert Tolvane.time is time and Tolvane.json is json and Tolvane.os is os
    assert Tolvane.__doc__ is None
    for name in ENTRY_FUNCTIONS:
        assert getattr(Tolvane, name).__doc__ is None
        assert getattr(Tolvane, name).__module__ == "Tolvane"


# The host's view of each entry function, written as plain Python: what
# inspect must show of the built ones.
def read_data_from_file(file_path, /): ...
def process_data(data, /): ...
def get_dozen(result, /): ...
def get_column(result, /): ...
def get_number_splits(step, /): ...
def winning_numbers(step, first_dozen, second_dozen): ...
def winning_pairs(step, first_dozen, second_dozen): ...
def amount_per_dozen(step, /): ...
def amount_per_split(step, /): ...
def bet_amount_per_step(step, /): ...
def profit_on_step(result, first_dozen, second_dozen, winning_numbers, step): ...
def min_profit_net_on_step(step, /): ...
def conservative_step(base_unit, delta): ...
def Tolvane_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr,
                     version, liveStats): ...
def Tolvane_Simulator(base_unit, initial_balance, goal, max_loss): ...
def Tolvane_Percentage(base_unit, initial_balance, goal, max_loss, username, already_checked): ...
def Tolvane_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss, username): ...


@pytest.mark.parametrize("name", ENTRY_FUNCTIONS)
def test_signature_is_what_the_function_written_in_python_shows(name):
    import inspect
    assert inspect.signature(getattr(Tolvane, name)) == inspect.signature(globals()[name])


def test_reimport_after_removal_returns_same_module_without_loading_again(host_dir):
    out = run_python("""
        import builtins, sys
        import Tolvane
        first, ostrel, get_dozen = Tolvane, Tolvane.Ostrel, Tolvane.get_dozen
        del sys.modules["Tolvane"], sys.modules["Ostrel"]
        import Tolvane
        assert Tolvane is first
        assert Tolvane.Ostrel is ostrel and Tolvane.get_dozen is get_dozen
        assert "Ostrel" not in sys.modules
        import importlib
        assert importlib.import_module("Tolvane") is first
        print(builtins.host_imports)
    """, [host_dir])
    assert out.strip() == "['Ostrel', 'Percentages', 'pyautogui', 'Live_Graph']"


@pytest.mark.parametrize("missing", ["Ostrel", "Percentages", "pyautogui", "Live_Graph"])
def test_failed_load_leaves_nothing_and_a_later_import_starts_over(host_dir, missing):
    (host_dir / f"{missing}.py").unlink()
    out = run_python(f"""
        import builtins, importlib, pathlib, sys
        try:
            import Tolvane
        except ModuleNotFoundError as exc:
            assert exc.name == {missing!r}, exc
        else:
            raise AssertionError("loaded without {missing}")
        assert "Tolvane" not in sys.modules
        before = list(getattr(builtins, "host_imports", []))
        pathlib.Path({str(host_dir)!r}, "{missing}.py").write_text({COUNTING_HOST[missing]!r})
        importlib.invalidate_caches()
        import Tolvane
        assert Tolvane.{missing} is sys.modules[{missing!r}]
        assert callable(Tolvane.Tolvane_Optimal_Base_Unit)
        print(before, builtins.host_imports)
    """, [host_dir])
    order = ["Ostrel", "Percentages", "pyautogui", "Live_Graph"]
    before = order[:order.index(missing)]
    # The retry runs the import statements again from the first; modules that
    # did load stay in sys.modules, so each module file still ran once.
    assert out.strip() == f"{before} {order}"


def test_a_load_that_fails_before_binding_anything_is_retried_whole():
    # The built-in round is taken while the module's own state is built,
    # before any import: a failure there must not leave that state half made.
    out = run_python("""
        import builtins, decimal
        real_round = builtins.round
        del builtins.round
        try:
            import Tolvane
        except AttributeError:
            pass
        else:
            raise AssertionError("loaded without round")
        builtins.round = real_round
        import Tolvane
        print(Tolvane.conservative_step(decimal.Decimal("0.7"), decimal.Decimal("7.7")),
              Tolvane.get_column(10**400), Tolvane.winning_numbers(2, 3, 1))
    """, [HOST_SIM])
    assert out.split() == ["3", "0", "[34,", "35,", "36]"]


def test_second_interpreter_is_refused():
    out = run_python("""
        import Tolvane
        code = "\\n".join([
            "try:",
            "    import Tolvane",
            "except ImportError as e:",
            "    print('refused:', e)",
            "else:",
            "    print('loaded twice')",
        ])
        try:
            import _interpreters as interp
            configs = ["isolated", "legacy"]
            create = lambda c: interp.create(c)
        except ImportError:
            import _xxsubinterpreters as interp
            configs = [True, False]
            create = lambda c: interp.create(isolated=c)
        for config in configs:
            i = create(config)
            interp.run_string(i, code)
            interp.destroy(i)
        print("main still works:", Tolvane.get_dozen(13))
    """, [HOST_SIM])
    refused = "refused: Interpreter change detected - this module can only be loaded into one interpreter per process."
    assert out.splitlines() == [refused, refused, "main still works: 2"]


def _python_twin(name, params):
    namespace = {}
    exec(f"def {name}({', '.join(params)}): pass", namespace)
    return namespace[name]


MULTI = {
    "winning_numbers": ["step", "first_dozen", "second_dozen"],
    "winning_pairs": ["step", "first_dozen", "second_dozen"],
    "profit_on_step": ["result", "first_dozen", "second_dozen", "winning_numbers", "step"],
    "conservative_step": ["base_unit", "delta"],
    "Tolvane_Strategy": ["casino", "table", "currency", "base_unit", "initial_balance", "goal",
                         "max_loss", "number", "to_addr", "version", "liveStats"],
    "Tolvane_Simulator": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Tolvane_Percentage": ["base_unit", "initial_balance", "goal", "max_loss", "username",
                           "already_checked"],
    "Tolvane_Optimal_Base_Unit": ["casino", "table", "currency", "initial_balance", "goal",
                                  "max_loss", "username"],
}


def _bad_calls(params):
    n = len(params)
    yield (), {}
    yield tuple(range(n - 1)), {}
    yield tuple(range(n + 1)), {}
    yield tuple(range(n)), {"bogus": 1}
    yield tuple(range(n)), {params[0]: 1}
    yield (), {params[-1]: 1}
    yield (1,), {params[0]: 1, "bogus": 2}
    yield tuple(range(n + 2)), {"bogus": 1}
    yield tuple(range(n - 1)), {params[-1][:-1] + "x": 1}  # near miss: 3.13 suggests the name


@pytest.mark.parametrize("name", sorted(MULTI))
def test_bad_calls_raise_what_a_python_function_raises(name):
    twin = _python_twin(name, MULTI[name])
    func = getattr(Tolvane, name)
    for args, kwargs in _bad_calls(MULTI[name]):
        with pytest.raises(TypeError) as expected:
            twin(*args, **kwargs)
        with pytest.raises(TypeError) as got:
            func(*args, **kwargs)
        assert str(got.value) == str(expected.value), (args, kwargs)


@pytest.mark.parametrize("name", [n for n in ENTRY_FUNCTIONS if n not in MULTI])
def test_one_argument_functions_take_exactly_one_positional(name):
    func = getattr(Tolvane, name)
    with pytest.raises(TypeError, match=r"takes exactly one argument \(2 given\)"):
        func(5, 6)
    with pytest.raises(TypeError, match=r"takes exactly one argument \(0 given\)"):
        func()
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        func(result=5)


def test_keywords_bind_by_name():
    assert Tolvane.winning_numbers(step=3, first_dozen=1, second_dozen=2) == [22, 23, 24, 19, 20, 21]
    assert Tolvane.winning_pairs(3, second_dozen=1, first_dozen=2) == [(22, 23), (23, 24), (19, 20), (20, 21)]
    assert Tolvane.profit_on_step(step=2, winning_numbers=[22, 23, 24], second_dozen=2,
                                  first_dozen=1, result=23) == 66
    assert Tolvane.conservative_step(delta=100, base_unit=2) == 10
