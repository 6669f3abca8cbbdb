"""One Tolvane_Percentage call (10000 sessions) on a near-free wheel, for an
instruction count that the machine's load cannot move:

    valgrind --tool=callgrind --callgrind-out-file=/dev/null \\
        --toggle-collect='*py_Tolvane_Percentage*' python bench/callgrind_estimate.py

The spins are drawn beforehand from a seeded randint(0, 36), so every build
sees the same ones; the script prints the estimate and the spin count.
"""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "host_sim"))

import Tolvane  # noqa: E402

CASE = (0.1, 100, 10, 50)
SEED = 20240611


def main():
    randint = random.Random(SEED).randint
    drawn = [randint(0, 36) for _ in range(400_000)]
    spins = iter(drawn)
    Tolvane.Percentages.spin_wheel = spins.__next__
    estimate = Tolvane.Tolvane_Percentage(*CASE, None, True)
    print(f"estimate {estimate}%, {len(drawn) - sum(1 for _ in spins)} spins")


if __name__ == "__main__":
    main()
