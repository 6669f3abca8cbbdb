"""Prints test_exact.py's REFERENCE table: exact_chance's figures for each
session in SESSIONS, from whichever tolvane_analysis is first on the path.

The table was made with the solver before the grid solve replaced it (commit
f60a598): its sources built with CMake and put first on PYTHONPATH, e.g.
  git archive f60a598 | tar -x -C /tmp/old && cmake -S /tmp/old -B /tmp/old/b && cmake --build /tmp/old/b --target _exact
  (tolvane_analysis/*.py and the built _exact module in one package folder on PYTHONPATH)
  python tests/oracles/make_exact_reference.py
"""

import tolvane_analysis

SESSIONS = [
    # ints
    (1, 1000, 40, 300), (1, 100, 4, 40), (2, 500, 50, 400), (5, 1000, 100, 1000), (1, 200, 20, 200),
    (3, 300, 30, 250), (1, 100, 20, 100), (2, 1000, 100, 600), (1, 400, 40, 400),
    # floats, and the two mixed
    (0.1, 100, 4, 40), (0.2, 100, 4, 40), (0.5, 100, 8, 60), (0.1, 200.0, 10, 100.0), (0.01, 10, 0.4, 4),
    (0.01, 20.0, 1, 10), (0.05, 50, 2, 20), (0.25, 40, 1, 15), (2.5, 300, 20.5, 300), (0.3, 50, 3.3, 35),
    (0.7, 120.0, 7, 90), (1.5, 200, 12, 150.0), (0.123, 50, 2, 20), (0.15, 75.5, 3.25, 30.75),
    (4, 600.0, 20, 500), (5, 300, 10, 250.5), (0.02, 30, 1.5, 12), (1, 80.0, 10, 40.0), (2, 100, 10.5, 80),
    (0.1, 300, 12, 100), (0.2, 1000, 40, 300), (0.5, 1000, 100, 1000),
    # no spin at all
    (1, 100, 0, 50), (1, 100, -3, 50), (1, 100, 50, 9.99), (0.5, 10, 5, 4.99),
    # tiny base units: stakes that round to little or nothing
    (0.0004, 100, 0, 50), (0.0004, 0.05, 0.02, 0.04), (0.0005, 0.05, 0.01, 0.04), (0.001, 1, 0.05, 0.5),
    (0.003, 2, 0.1, 1), (0.0007, 0.5, 0.03, 0.3),
    # amounts past where cents are exact in a double
    (0.1, 1e15, 2, 3), (0.5, 2.0**50, 3, 20), (1, 2**52, 4, 40),
]

if __name__ == "__main__":
    print("REFERENCE = [")
    for s in SESSIONS:
        r = tolvane_analysis.exact_chance(*s, max_states=50_000_000)
        print(f"    ({s!r}, {r.chance!r}, {r.expected_spins!r}, {r.expected_final_balance!r}),")
    print("]")
