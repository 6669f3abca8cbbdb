"""Reference-leak check: calls every entry function many times, on its normal
path and on an error path, and fails if Python-allocated memory keeps growing.
tracemalloc sees every object the extension allocates through the
interpreter, so a lost reference shows as growth here."""

import gc
import json
import os
import pathlib
import shutil
import sys
import tempfile
import threading
import tracemalloc

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "host_sim"))

import Tolvane  # noqa: E402
import Percentages  # noqa: E402
from tolvane_analysis import _exact  # noqa: E402

CALLS = 100_000
GROWTH_LIMIT = 64 * 1024  # bytes; a leak of one object per call is far above this


def swallow(func, *args):
    try:
        func(*args)
    except Exception:
        pass


def cases(tmp):
    data_file = tmp / "form.json"
    data_file.write_text(json.dumps({"Tolvane_first_dozen_bet_before_switch": "1", "option_menu_mode": "Conservative"}))
    empty_file = tmp / "empty.json"
    empty_file.write_text("")
    bad_file = tmp / "bad.json"
    bad_file.write_text("{")
    covered = Tolvane.winning_numbers(5, 1, 2)
    yield "get_dozen", CALLS, lambda: (Tolvane.get_dozen(13), Tolvane.get_dozen(2.5), swallow(Tolvane.get_dozen, "x"))
    yield "get_column", CALLS, lambda: (Tolvane.get_column(35), Tolvane.get_column(None))
    yield "get_number_splits", CALLS, lambda: (Tolvane.get_number_splits(4), swallow(Tolvane.get_number_splits, []))
    yield "winning_numbers", CALLS, lambda: (Tolvane.winning_numbers(6, 3, 1), swallow(Tolvane.winning_numbers, 2, 7, 9),
                                            swallow(Tolvane.winning_numbers, 3.0, 1, 2))
    yield "winning_pairs", CALLS, lambda: (Tolvane.winning_pairs(9, 1, 2), swallow(Tolvane.winning_pairs, 2, 0, 4))
    yield "amount_per_dozen", CALLS, lambda: (Tolvane.amount_per_dozen(12), Tolvane.amount_per_dozen(10 ** 30))
    yield "amount_per_split", CALLS, lambda: (Tolvane.amount_per_split(12), Tolvane.amount_per_split(0.5))
    yield "bet_amount_per_step", CALLS, lambda: Tolvane.bet_amount_per_step(7)
    yield "profit_on_step", CALLS, lambda: (Tolvane.profit_on_step(20, 1, 2, covered, 5),
                                           swallow(Tolvane.profit_on_step, 20, 1, 2, None, 5))
    yield "min_profit_net_on_step", CALLS, lambda: Tolvane.min_profit_net_on_step(11)
    yield "conservative_step", CALLS, lambda: (Tolvane.conservative_step(0.5, 20.25), swallow(Tolvane.conservative_step, 0, 5))
    yield "read_data_from_file", CALLS // 10, lambda: (Tolvane.read_data_from_file(str(data_file)),
                                                       Tolvane.read_data_from_file(str(empty_file)),
                                                       swallow(Tolvane.read_data_from_file, str(bad_file)))
    yield "process_data", CALLS, lambda: (Tolvane.process_data({"option_menu_mode": "Agressive"}), swallow(Tolvane.process_data, None))
    yield "Tolvane_Simulator", CALLS, lambda: (Tolvane.Tolvane_Simulator(0.5, 100, 20, 50),
                                              swallow(Tolvane.Tolvane_Simulator, 0, 100, 20, 50))
    yield "Tolvane_Percentage", 20, lambda: Tolvane.Tolvane_Percentage(1, 100, 10, 30, None, True)
    yield "Tolvane_Optimal_Base_Unit", 5, lambda: Tolvane.Tolvane_Optimal_Base_Unit("c", "t", "EUR", 100, 5, 30, None)
    yield "Tolvane_Strategy", 1000, live_session(tmp)
    yield "tolvane_analysis._exact.solve", CALLS // 50, lambda: (
        _exact.solve(1, 100, 20, 100, 10**6, "best", None, None, None), swallow(_exact.solve, 1, 1000, 40, 300, 10, "best", None, None, None),
        _exact.solve(1, 100, 20, 100, 10**6, "search", None, None, None), swallow(_exact.solve, 0.1, 1e15, 2, 3, 10**6, "grid", None, None, None),
        swallow(_exact.solve, 1, 10**30, 4, 40, 10, "best", None, None, None), swallow(_exact.solve, 1, "100", 4, 40, 10, "best", None, None, None),
        swallow(_exact.solve, 1, 100, 4, 40, 10, "fast", None, None, None),
        swallow(_exact.solve, 1, 100, 4, 40, 10, "best", (1.0,) * 36 + (-1.0,), None, None),
        swallow(_exact.solve, 1, 100, 4, 40, 10, "best", [1.0], None, None))
    yield "tolvane_analysis._exact.check", CALLS // 50, lambda: (
        _exact.check(0.5, 100, 8, 60, 10**6, (2.0,) * 36 + (1.0,), None, None), _exact.check(0.1, 1e15, 2, 3, 10**6, None, None, None),
        _exact.count(1, 1000, 40, 300, None))
    yield "tolvane_analysis._exact.map", CALLS // 50, lambda: (
        _exact.map(1, 100, [2, 4], [20, 40], 10**6, lambda i: None, None, 2, None, None),
        _exact.map(1, 100.0, (4,), [40, 50], 10**6, None, (1.0,) * 36 + (3.0,), 1, None, None),
        swallow(_exact.map, 1, 100, [4], [40], 10**6, lambda i: 1 / 0, None, 2, None, None),
        swallow(_exact.map, 1, 100, 4, [40], 10, None, None, 2, None, None),
        swallow(_exact.map, 0.01, 1000, [40], [300], 10, None, (1.0,) * 37, 2, None, None))
    yield "tolvane_analysis._exact.solve_live", CALLS // 50, lambda: (
        _exact.solve_live(1, 100, 20, 60, 25, 1, 2, 1, 2, 3, True, 10**6, "best", None, None, None),
        _exact.solve_live(1, 100, 20, 60, None, 1, 1, 3, 2, 3, False, 10**6, "best", None, None, None),
        _exact.solve_live(1, 100, 20, 60, 25, 1, 2, 1, 2, 3, False, 10**6, "check", None, None, None),
        _exact.solve_live(1, 100, 20, 60, 25, 1, 2, 1, 2, 3, True, 10**6, "check", (1.0,) * 36 + (4.0,), None, None),
        _exact.solve_live(1, 100, 20, 60, 25, 1, 2, 1, 2, 3, False, 10**6, "search", None, None, None),
        swallow(_exact.solve_live, 1, 100, 20, 60, 25, 1, 2, 3, 1, 1, False, 10**6, "grid", None, None, None),
        swallow(_exact.solve_live, 1, 1000, 40, 300, None, 1, 2, 0, 1, 2, True, 10, "best", None, None, None),
        swallow(_exact.solve_live, 1, 1000, 40, 300, None, 1, 2, 0, 1, 2, False, 10, "best", None, None, None),
        swallow(_exact.solve_live, 0.01, 5000, 0.05, 1500, None, 1, 2, 0, 1, 2, False, 10**15, "best", None, None, None),
        swallow(_exact.solve_live, 1, 100, 20, 60, None, 1, 2, 0, 1, 2, False, 10**6, "fast", None, None, None),
        swallow(_exact.solve_live, 1, 10**30, 4, 40, None, 1, 2, 0, 1, 2, True, 10, "best", None, None, None),
        swallow(_exact.solve_live, 1, "100", 4, 40, None, 1, 2, 0, 1, 2, True, 10, "best", None, None, None),
        swallow(_exact.solve_live, 1, 100, 4, 40, None, 1, 2, 0, 1, 7, True, 10, "best", None, None, None))
    yield "tolvane_analysis._exact.walk", CALLS // 50, lambda: (
        _exact.walk(1, 100, 20, 60, 10, 1, 2, 1, 2, 3, True, False, 10**6, True, None, None, None),
        _exact.walk(0.5, 60, 6, 30, None, 1, 2, 0, 1, 2, False, True, 10**6, False, (1.0,) * 36 + (4.0,), None, None),
        _exact.walk(1, 100, 10, 50, 15, 1, 2, 0, 1, 2, False, False, 10**6, True, None, None, None),  # on the grid
        _exact.walk(20, 100, 10, 50, None, 1, 2, 0, 1, 2, False, True, 10**6, True, None, None, None),  # ends at once
        swallow(_exact.walk, 1, 100, 20, 60, 10, 1, 2, 1, 2, 3, True, False, 100, False, None, None, None),  # too long
        swallow(_exact.walk, 1, 100, 10, 50, 15, 1, 2, 0, 1, 2, False, False, 100, False, None, None, None),
        swallow(_exact.walk, 1, "100", 4, 40, None, 1, 2, 0, 1, 2, True, False, 10, False, None, None, None),
        swallow(_exact.walk, 1, 100, 4, 40, None, 1, 2, 0, 1, 7, True, False, 10, False, None, None, None),
        swallow(_exact.walk, 1, 100, 4, 40, None, 1, 2, 0, 1, 2, True, False, 10, False, [1.0], None, None))
    yield "tolvane_analysis._exact.ends", CALLS // 50, lambda: (
        _exact.ends(1, 100, 10, 50, 15, 1, 2, 0, 1, 2, False, False, 10**6, (1.0,) * 36 + (4.0,), None, None),
        _exact.ends(0.5, 60, 6, 30, None, 1, 2, 0, 1, 2, False, True, 10**6, None, None, None),
        _exact.ends(1, 100, 20, 60, 10, 1, 2, 1, 2, 3, True, False, 10**6, None, None, None),  # walked: None
        _exact.ends(20, 100, 10, 50, None, 1, 2, 0, 1, 2, False, True, 10**6, None, None, None),  # ends at once
        swallow(_exact.ends, 1, 1000, 40, 300, None, 1, 2, 0, 1, 2, False, False, 10, None, None, None),
        swallow(_exact.ends, 1, "100", 4, 40, None, 1, 2, 0, 1, 2, False, False, 10, None, None, None))
    cancelled = threading.Event()
    cancelled.set()
    yield "tolvane_analysis._exact cancel and progress", CALLS // 50, lambda: (
        _exact.solve(1, 100, 20, 100, 10**6, "best", None, threading.Event(), lambda done, total: None),
        swallow(_exact.solve, 1, 100, 20, 100, 10**6, "best", None, cancelled, None),
        swallow(_exact.solve_live, 1, 100, 20, 60, 25, 1, 2, 1, 2, 3, True, 10**6, "best", None, None, lambda d, t: 1 / 0),
        swallow(_exact.map, 1, 100, [2, 4], [20, 40], 10**6, None, None, 2, cancelled, None),
        swallow(_exact.count, 1, 1000, 40, 300, cancelled),
        swallow(_exact.walk, 1, 100, 10, 50, 15, 1, 2, 0, 1, 2, False, False, 10**6, True, None, cancelled, None),
        swallow(_exact.ends, 1, 100, 10, 50, 15, 1, 2, 0, 1, 2, False, False, 10**6, None, None, lambda d, t: 1 / 0),
        _exact.map_live(1, 100, [5, 10], [20, 40], 25, 1, 2, 1, 2, 3, True, 10**6, lambda i: None, None, 2, None,
                        lambda d, t: None),
        swallow(_exact.map_live, 1, 100, [5, 10], [20, 40], 25, 1, 2, 1, 2, 3, False, 10**6, None, None, 2,
                cancelled, None))
    yield "tolvane_analysis._exact.solve_many", CALLS // 50, lambda: (
        _exact.solve_many([(1, 100, 20, 100), (0.5, 100, 8, 60)], [(1, 100, 20, 60, 25, 1, 2, 1, 2, 3, True)], None, 10**6,
                          lambda i: None, 3, None, None),
        swallow(_exact.solve_many, [(1, 100, 20, 100), (1, 1000, 40, 300)], [], None, 10, None, 2, None, None),
        swallow(_exact.solve_many, [(1, 100, 20)], [], None, 10, None, 2, None, None),
        swallow(_exact.solve_many, [], [(1, 100, 20, 60, 25, 1, 2, 1, 2, 7, True)], None, 10**6, None, 2, None, None),
        swallow(_exact.solve_many, [(1, 100, 20, 100)], [], None, 10**6, None, 2, cancelled, None))

def live_session(tmp):
    """One session per call at the stand-in host's table, made afresh before
    each session so that the table's own logs never grow, on a virtual clock:
    any growth is the module's own. The tables take turns: split bets by the
    host's plans (doubles among them), the old way, or whichever is cheaper;
    two sessions lose, the longest one wins."""
    import itertools

    import sim_reset
    from virtual_clock import VirtualClock

    tables = itertools.cycle([("plans", [0, 14, 5, 30, 3]), ("old", [0, 14, 3, 0, 15]),
                              ("auto", [3, 30, 0, 14, 27, 2, 35, 20, 8, 25])])
    clock = VirtualClock(journal=False)
    Tolvane.time = clock
    (tmp / "appdata").mkdir()
    os.environ["APPDATA"] = str(tmp / "appdata")
    settings = tmp / "appdata" / "Pellora_Roulette" / "form_data.txt"
    form = json.dumps({"Tolvane_first_dozen_bet_before_switch": "1", "Tolvane_second_dozen_bet_before_switch": "3",
                       "Tolvane_switch_after": "2", "Tolvane_first_dozen_bet_after_switch": "2",
                       "Tolvane_second_dozen_bet_after_switch": "3", "option_menu_mode": "Conservative"})

    def play():
        placement, spins = next(tables)
        # An emptied folder: the host's files keep their names from session to session.
        shutil.rmtree(tmp / "host", ignore_errors=True)
        sim_reset.reset_all(7, out_dir=tmp / "host", placement=placement, spins=spins)
        clock.sleeps.clear()
        settings.parent.mkdir(parents=True, exist_ok=True)
        settings.write_text(form)
        Tolvane.Tolvane_Strategy("c", "t", "USD", 0.4, 200, 8, 60, 0, "player@example.com", "v1", False)
        swallow(Tolvane.Tolvane_Strategy, "c", "t", "USD", 0.4, 200, 8, 60, [1, 2], "p@example.com", "v1", False)

    return play


def measure(func, calls):
    for _ in range(min(calls, 2000)):  # warm caches, interned strings, free lists
        func()
    gc.collect()
    start = tracemalloc.get_traced_memory()[0]
    for _ in range(calls):
        func()
    gc.collect()
    return tracemalloc.get_traced_memory()[0] - start


def main():
    Percentages.seed(7)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tracemalloc.start()
        for name, calls, func in cases(pathlib.Path(tmp)):
            growth = measure(func, calls)
            status = "ok" if growth < GROWTH_LIMIT else "LEAK"
            print(f"{name:28s} {calls:7d} calls  memory growth {growth:8d} bytes  {status}")
            if status != "ok":
                failures.append(name)
        tracemalloc.stop()
    if failures:
        print("memory grows with calls to:", ", ".join(failures))
        return 1
    print("no growth found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
