"""The live session's exact outcomes on a fair wheel beside the simulator's
exact chance, as a Markdown table, from the plain-Python live model and its
chain solve (tests/oracles/live_model.py, tests/oracles/live_enumeration.py).

    .venv312/bin/python tools/live_table.py [--quick]

`--quick` leaves out the sessions of about 40000 states (a few seconds each
in the C++, half a minute each here).
"""

from __future__ import annotations

import argparse
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "oracles"))
# One thread for numpy's solves: the machine's cores are shared, and a
# spinning thread pool makes small solves slower.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

from live_enumeration import NUMBERS, _eliminate, chain, components, solve_live  # noqa: E402
from live_model import LiveSession  # noqa: E402
from tolvane_analysis import exact_chance  # noqa: E402

PLAIN = [1, 2, 0, 0, 0, "Agressive"]
CONSERVATIVE = [1, 2, 0, 0, 0, "Conservative"]

# (money arguments, settings, table limit, shown as)
ROWS = [
    ((1, 1000, 40, 300), PLAIN, None, 'not "Conservative", none'),
    ((1, 1000, 40, 300), PLAIN, 100, 'not "Conservative", 100'),
    ((1, 1000, 40, 300), PLAIN, 40, 'not "Conservative", 40'),
    ((1, 1000, 40, 300), PLAIN, 25, 'not "Conservative", 25'),
    ((1, 1000, 40, 300), PLAIN, 20, 'not "Conservative", 20'),
    ((1, 1000, 40, 300), CONSERVATIVE, None, '"Conservative", none'),
    ((1, 1000, 40, 300), CONSERVATIVE, 40, '"Conservative", 40'),
    ((0.1, 100, 4, 40), PLAIN, 25, 'not "Conservative", 25'),
    ((0.0333, 100, 1, 0.33), PLAIN, None, 'not "Conservative", none'),
    ((0.0333, 100, 1, 0.33), CONSERVATIVE, None, '"Conservative", none'),
]
LARGE = {(1, 1000, 40, 300), (0.1, 100, 4, 40)}


def event_chance(money, settings, limit, event):
    """The chance that the session ends in a state where `event(session)` holds."""
    sessions, edges, _ = chain(LiveSession(*money, settings, limit), settings)
    value = [None] * len(sessions)
    for part in components(edges):
        if edges[part[0]] is None:
            value[part[0]] = float(event(sessions[part[0]]))
            continue
        where = {s: i for i, s in enumerate(part)}
        inside, b = [], []
        for i, s in enumerate(part):
            rhs = 0.0
            for j, count in edges[s]:
                if j in where:
                    inside.append((i, where[j], count / NUMBERS))
                else:
                    rhs += count / NUMBERS * value[j]
            b.append([rhs])
        for s, (x,) in zip(part, _eliminate(len(part), inside, b, 1.0)):
            value[s] = x
    return value[0]


def pct(p):
    return f"{100 * p:.2f}%"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="leave out the large sessions")
    args = parser.parse_args(argv)
    print("| session (base unit, balance, goal, loss limit) | mode, table limit (units per dozen) "
          "| simulator's exact chance | live: Won / Lost / Tied / Table Limit "
          "| expected rounds, live ± sd (simulator) | states |")
    print("|---|---|---|---|---|---|")
    for money, settings, limit, shown in ROWS:
        if args.quick and money in LARGE:
            continue
        live = solve_live(*money, settings, limit)
        simulated = exact_chance(*money)
        o = live.outcomes
        outcomes = " / ".join(pct(o[k]) for k in ("Won", "Lost", "Tied", "Table Limit"))
        print(f"| {', '.join(map(str, money))} | {shown} | {pct(simulated.chance)} | {outcomes} "
              f"| {live.expected_rounds:.2f} ± {live.rounds_sd:.2f} ({simulated.expected_spins:.2f}) "
              f"| {live.states} |")
    print()
    print("Lost with more money than the start balance, balance 100, goal 80, loss limit 30, table limit 15:")
    for base_unit in (0.5, 1, 2):
        for settings in (PLAIN, CONSERVATIVE):
            money = (base_unit, 100, 80, 30)
            above = event_chance(money, settings, 15,
                                 lambda s: s.outcome() == "Lost" and s.balance > s.initial_balance)
            lost = solve_live(*money, settings, 15).outcomes["Lost"]
            print(f"- base unit {base_unit}, {settings[5]}: {pct(above)} of sessions (of {pct(lost)} Lost)")


if __name__ == "__main__":
    main()
