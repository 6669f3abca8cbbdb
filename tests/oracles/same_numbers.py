"""Calls whose results every build must give identically, bit for bit: the
Linux build writes its table (`python same_numbers.py OUT.json`) and
test_same_numbers.py compares the Windows build's with it, row by row.

Floats are kept as float.hex(), ints as their digits, exceptions as their type
and message; the installer's files with this platform's line end put back to
a line feed (a text-mode write gives CRLF on Windows, by design)."""

import json
import os
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "host_sim"))

import Percentages  # noqa: E402 - the stand-in host, from the path above
import Tolvane  # noqa: E402
from installer_child import FORM_FILES, copy_form, run_child  # noqa: E402


def encode(value):
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, int):
        return ["int", str(value)]
    if isinstance(value, float):
        return ["float", value.hex()]
    if isinstance(value, (list, tuple)):
        return [type(value).__name__, [encode(v) for v in value]]
    if isinstance(value, dict):
        return ["dict", [[encode(k), encode(v)] for k, v in value.items()]]
    if isinstance(value, str):
        return ["str", value]
    raise TypeError(f"no encoding for {type(value).__name__}")


def outcome(fn, *args):
    try:
        return ["ok", encode(fn(*args))]
    except Exception as exc:  # the exception is the result
        return ["raised", type(exc).__name__, str(exc)]


def seeded(seed, fn, *args):
    def call():
        Percentages.seed(seed)
        return fn(*args)
    return call


ESTIMATES = [(1, 100, 20, 50), (0.1, 100, 20.5, 50), (0.3, 250.75, 100, 125.5), (5, 1000, 300, 900),
             (2, 10**3, 10**2, 2**10), (0.01, 30, 3, 10)]
SESSIONS = [(1, 100, 20, 50), (0.1, 100, 20.5, 50), (0.07, 99.99, 33.3, 66.6), (10, 10**4, 2000, 5000),
            (3, 500, 10**3, 499)]
STEPS = [1, 2, 3, 10, 17, 40, 64, 65, 100, 1000, 10**6, 2**62, 2**63, 10**30, -1, 0]
CONSERVATIVE = [(1, 0), (1, 26), (1, 47 * 57), (0.01, 1234.567), (0.03, 999.99), (0.7, 7.7 * 1000),
                (1, 2**53), (0.1, 2**40), (0.3, 1e300), (5e-324, 5), (0.01, 10**400),
                (1, float("inf")), (1, -float("inf")), (1, float("nan")), (1, -5.5), (3, 10**5 + 0.01)]


def label(args):
    text = repr(args)
    return text if len(text) <= 60 else text[:57] + "..."


def calls():
    """name -> a call without arguments."""
    table = {}
    for seed in (1, 7):
        for args in ESTIMATES:
            table[f"estimate seed {seed} {args}"] = seeded(seed, Tolvane.Tolvane_Percentage, *args, None, True)
        for args in SESSIONS:
            table[f"session seed {seed} {args}"] = seeded(seed, Tolvane.Tolvane_Simulator, *args)
    for step in STEPS:
        for name in ("bet_amount_per_step", "amount_per_dozen", "amount_per_split",
                     "min_profit_net_on_step"):
            table[f"{name}({step})"] = lambda f=getattr(Tolvane, name), s=step: f(s)
    for i, args in enumerate(CONSERVATIVE):
        table[f"conservative_step #{i} {label(args)}"] = lambda a=args: Tolvane.conservative_step(*a)
    for line_end in ("\n", "\r\n"):
        table[f"installed form, line end {line_end!r}"] = lambda e=line_end: installed_form(e)
    return table


def installed_form(line_end):
    """The form's files after the installer's import, from a copy of the
    sample form whose line ends are `line_end`."""
    with tempfile.TemporaryDirectory() as tmp:
        meipass = copy_form(pathlib.Path(tmp) / "form", line_end)
        run = run_child(tmp, meipass=meipass)
        if run.returncode != 0 or run.at_import:
            raise RuntimeError(run.at_import + run.stderr)
        return {name: (meipass / name).read_bytes().replace(os.linesep.encode(), b"\n").decode()
                for name in FORM_FILES}


def table():
    return {name: outcome(call) for name, call in calls().items()}


if __name__ == "__main__":
    pathlib.Path(sys.argv[1]).parent.mkdir(parents=True, exist_ok=True)
    pathlib.Path(sys.argv[1]).write_text(json.dumps(table(), indent=1) + "\n")
