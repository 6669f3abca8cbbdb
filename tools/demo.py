"""The strategy module at work with the stand-in host, as the host uses it.

Run by ``make demo`` (``make demo ARGS="--seed 3 --goal 8"`` passes flags).
The report is made of sections, each a function of the parsed arguments that
prints its part; SECTIONS lists them in the order they run.

analysis -- the chance of reaching the goal for one base unit, estimated and
            exact (fair single-zero wheel), then the search for the best base
            unit among those the host offers, each candidate's estimate with
            its 95% confidence interval beside its exact chance, and a chart
            of both.
live     -- one live session at the simulated table, round by round, with
            its outcome, the balance plot and the host's stored record and mail.
report   -- the report for a browser (tolvane-analysis report ... --html),
            modes and table limits side by side, written to --out.
install  -- the strategy installed into a copy of the sample host form.
"""

from __future__ import annotations

import argparse
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "host_sim"))

import Ostrel  # noqa: E402  (the stand-in host, found through the path above)
import Percentages  # noqa: E402
import Tolvane  # noqa: E402
import demo_sections  # noqa: E402
import tolvane_analysis  # noqa: E402
from tolvane_analysis import SESSIONS, wilson_interval  # noqa: E402
from tolvane_analysis.chart import write_chart  # noqa: E402
from tolvane_analysis.cli import number, table_lines  # noqa: E402


def interval_text(estimate: float) -> str:
    """The 95% interval of an estimate in percent over SESSIONS sessions."""
    # An estimate is the count of successes / SESSIONS * 100, rounded to 0.01.
    successes = round(estimate * SESSIONS / 100)
    low, high = wilson_interval(successes, SESSIONS)
    return f"{100 * low:6.2f} % to {100 * high:6.2f} %"


def analysis_section(args) -> None:
    Percentages.seed(args.seed)
    print(f"Offline analysis (stand-in wheel seeded with {args.seed}, {SESSIONS} sessions per estimate)")
    print()
    print(f"Chance of reaching the goal with base unit {args.base_unit}, balance {args.balance}, "
          f"goal {args.goal}, loss limit {args.max_loss}:")
    estimate = Tolvane.Tolvane_Percentage(args.base_unit, args.balance, args.goal, args.max_loss,
                                          args.username, False)
    print(f"  {estimate:.2f} %, 95% interval {interval_text(estimate)}")
    exact = tolvane_analysis.exact_chance(args.base_unit, args.balance, args.goal, args.max_loss)
    print(f"  exact on a fair single-zero wheel: {100 * exact.chance:.2f} % ({exact.states} states solved; "
          f"expected profit {exact.expected_profit:+.4f} per session over {exact.expected_spins:.1f} spins)")
    print()

    candidates = Ostrel.get_base_units(args.casino, args.table, args.currency)
    print(f"Best base unit at {args.casino!r}, table {args.table!r}, in {args.currency} "
          f"(the host offers {', '.join(map(str, candidates))}):")
    asked = []
    own = Tolvane.Tolvane_Percentage

    # The search looks the estimate up by name for every candidate, so a
    # wrapper put in its place sees what it asks and answers.
    def recording_percentage(base_unit, initial_balance, goal, max_loss, username, already_checked):
        result = own(base_unit, initial_balance, goal, max_loss, username, already_checked)
        asked.append((base_unit, result))
        return result

    Tolvane.Tolvane_Percentage = recording_percentage
    try:
        best, best_estimate = Tolvane.Tolvane_Optimal_Base_Unit(
            args.casino, args.table, args.currency, args.balance, args.goal, args.max_loss, args.username)
    finally:
        Tolvane.Tolvane_Percentage = own

    comparison = tolvane_analysis.compare_base_units(candidates, args.balance, args.goal, args.max_loss)
    suitable = [r.base_unit for r in comparison.candidates if r.suitable]
    if [unit for unit, _ in asked] != suitable or any(a is not c for (a, _), c in zip(asked, suitable)):
        raise RuntimeError(f"the search asked about {[u for u, _ in asked]!r} where {suitable!r} was expected")
    comparison = tolvane_analysis.with_estimates(comparison, [value for _, value in asked])
    for line in table_lines(comparison):
        print(f"  {line}")
    print(f"  best (the search): {best} at {best_estimate:.2f} %" +
          ("" if asked else " (no candidate was suitable: the first one comes back with 0)"))
    if comparison.search_choice.base_unit is not best:
        raise RuntimeError(f"the search chose {best!r}, the comparison {comparison.search_choice.base_unit!r}")
    if asked:
        chart = write_chart(comparison, pathlib.Path(args.out) / "base_units.png")
        print(f"  chart of the exact chances and the estimates: {chart}")


SECTIONS = {
    "analysis": analysis_section,
    "live": lambda args: demo_sections.live_section(args, args.seed),
    "report": demo_sections.report_section,
    "install": demo_sections.install_section,
}


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--section", choices=SECTIONS, action="append",
                        help="run only this section (repeatable; default: all)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the stand-in wheel (default 1)")
    money = parser.add_argument_group("money (ints stay ints, as the host passes them)")
    money.add_argument("--base-unit", type=number, default=0.5, help="base unit of the estimate (0.5)")
    money.add_argument("--balance", type=number, default=100, help="starting balance (100)")
    money.add_argument("--goal", type=number, default=4, help="profit to reach (4)")
    money.add_argument("--max-loss", type=number, default=40, help="loss limit (40)")
    host = parser.add_argument_group("the table the search asks the host about")
    host.add_argument("--casino", default="Demo Casino")
    host.add_argument("--table", default="Roulette 1")
    host.add_argument("--currency", default="EUR", help="EUR, USD, GBP, ...: 0.1 to 5; SEK, NOK, DKK; JPY")
    parser.add_argument("--username", default="demo", help="handed on unused, as the host does")
    demo_sections.add_live_arguments(parser)
    return parser.parse_args(argv)


def main(argv=None) -> int:
    args = parse_args(argv)
    for name in args.section or SECTIONS:
        SECTIONS[name](args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
