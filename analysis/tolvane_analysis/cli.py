"""python -m tolvane_analysis: base units compared, exact chance beside the estimate.

Example:
  python -m tolvane_analysis --balance 1000 --goal 40 --max-loss 300 --base-units 0.5,1,2,5 \\
      --simulate --chart chart.png --csv table.csv
  tolvane-analysis --balance 1000 --goal 40 --max-loss 300 --base-units 0.5,1,2,5 \\
      --live --mode Conservative --table-limit 100 --switch-after 3 --seconds-per-round 40
"""

from __future__ import annotations

import argparse
import csv
import sys

from . import DEFAULT_MAX_STATES, OUTCOMES, LiveSettings, compare_base_units

MODES = ("Conservative", "Agressive")  # the host form's two modes


def number(text: str):
    """An int where the text is one, else a float: the types the host passes."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None


def number_list(text: str):
    parts = [p.strip() for p in text.split(",")]
    if not all(parts):
        raise argparse.ArgumentTypeError(f"a comma-separated list of numbers, got {text!r}")
    return [number(p) for p in parts]


def dozen_pair(text: str):
    parts = text.split(",")
    if len(parts) != 2 or not all(p.strip().isdigit() for p in parts):
        raise argparse.ArgumentTypeError(f"two dozens, e.g. 1,2, got {text!r}")
    return [int(p) for p in parts]


def percent(fraction: float) -> str:
    return f"{100 * fraction:6.2f} %"


def minutes(seconds: float) -> str:
    return f"{seconds / 60:.1f} min"


def live_lines(comparison, seconds_per_round=None) -> list[str]:
    """The live session's exact outcomes per candidate, beside the simulator's exact chance."""
    head = f"{'base unit':>9}  {'simulator':>9}  " + "  ".join(f"{o:>11}" for o in OUTCOMES) + \
        f"  {'rounds (sd)':>14}  {'exp. profit':>11}  {'states':>8}"
    if seconds_per_round is not None:
        head += "  time at the table (sd)"
    lines = [head]
    for r in comparison.candidates:
        if not r.suitable:
            lines.append(f"{r.base_unit!s:>9}  no, {r.unsuitable}")
            continue
        live = r.live
        line = (f"{r.base_unit!s:>9}  {percent(r.exact.chance):>9}  "
                + "  ".join(f"{percent(live.outcomes[o]):>11}" for o in OUTCOMES)
                + f"  {live.expected_rounds:>6.1f} ({live.rounds_sd:>5.1f})  {live.expected_profit:>11.4f}"
                  f"  {live.states:>8}")
        if seconds_per_round is not None:
            mean, sd = live.time_at_table(seconds_per_round)
            line += f"  {minutes(mean)} ({minutes(sd)})"
        lines.append(line)
    best = comparison.exact_choice
    lines.append(f"exact figures choose for the live session: {best.base_unit} "
                 f"({100 * best.live.won:.4f} % Won)" if best else
                 "exact figures choose: none (no candidate is suitable)")
    return lines


def table_lines(comparison) -> list[str]:
    """The comparison as a text table, one line per candidate, then the choices."""
    lines = [f"{'base unit':>9}  {'suitable':<20}  {'exact':>8}  {'exp. profit':>11}  {'states':>8}"
             + (f"  {'estimate':>8}  95% interval" if comparison.simulated else "")]
    for r in comparison.candidates:
        if not r.suitable:
            lines.append(f"{r.base_unit!s:>9}  {'no, ' + r.unsuitable:<20}  {'-':>8}  {'-':>11}  {'-':>8}")
            continue
        line = (f"{r.base_unit!s:>9}  {'yes':<20}  {percent(r.exact.chance):>8}  "
                f"{r.exact.expected_profit:>11.4f}  {r.exact.states:>8}")
        if r.estimate is not None:
            line += f"  {r.estimate:6.2f} %  {percent(r.interval[0])} to {percent(r.interval[1])}"
        lines.append(line)
    best = comparison.simulator_choice
    lines.append(f"exact figures choose: {best.base_unit} ({100 * best.exact.chance:.4f} %)" if best else
                 "exact figures choose: none (no candidate is suitable)")
    if comparison.simulated:
        found = comparison.search_choice
        shown = f"{found.estimate:.2f} %" if found.suitable else "0, none was suitable"
        lines.append(f"the search would choose: {found.base_unit} ({shown})")
    return lines


CSV_FIELDS = ["base_unit", "suitable", "exact_chance", "expected_profit", "expected_spins",
              "expected_final_balance", "states", "estimate_percent", "interval_low_percent",
              "interval_high_percent"]
LIVE_FIELDS = ["live_won", "live_lost", "live_tied", "live_table_limit", "live_expected_rounds",
               "live_rounds_sd", "live_expected_profit", "live_states"]


def write_csv(comparison, path) -> None:
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        out.writerow(CSV_FIELDS + (LIVE_FIELDS if comparison.live is not None else []))
        for r in comparison.candidates:
            e = r.exact
            live = []
            if comparison.live is not None:
                live = [""] * len(LIVE_FIELDS) if r.live is None else [
                    *(repr(r.live.outcomes[o]) for o in OUTCOMES), repr(r.live.expected_rounds),
                    repr(r.live.rounds_sd), repr(r.live.expected_profit), r.live.states]
            out.writerow([
                r.base_unit, "yes" if r.suitable else f"no, {r.unsuitable}",
                *(("", "", "", "", "") if e is None else
                  (repr(e.chance), repr(e.expected_profit), repr(e.expected_spins),
                   repr(e.expected_final_balance), e.states)),
                *(("", "", "") if r.estimate is None else
                  (r.estimate, repr(100 * r.interval[0]), repr(100 * r.interval[1]))),
                *live,
            ])


class Progress:
    """A bar on a terminal when the optional progress library is there, plain lines otherwise."""

    def __init__(self, total: int, stream=None):
        self.stream = stream or sys.stderr
        self.total = total
        self.bar = None
        if self.stream.isatty():
            try:
                from tqdm import tqdm
            except ImportError:
                pass
            else:
                self.bar = tqdm(total=total, file=self.stream, unit="base unit", leave=False, mininterval=0)

    def __call__(self, index: int, base_unit) -> None:
        if self.bar is not None:
            self.bar.set_postfix_str(f"base unit {base_unit}")
            self.bar.update(1)
        else:
            print(f"[{index + 1}/{self.total}] base unit {base_unit} done", file=self.stream, flush=True)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def parse_args(argv=None):
    parser = argparse.ArgumentParser(
        prog="tolvane-analysis",
        description="Exact chance of reaching the goal on a fair single-zero wheel, for several base units, "
                    "beside the strategy's 10000-session estimate.")
    parser.add_argument("--balance", type=number, required=True, help="starting balance")
    parser.add_argument("--goal", type=number, required=True, help="profit to reach")
    parser.add_argument("--max-loss", type=number, required=True, help="loss limit")
    parser.add_argument("--base-units", type=number_list, required=True, help="comma-separated, e.g. 0.5,1,2,5")
    parser.add_argument("--simulate", action="store_true",
                        help="also run Tolvane_Percentage per candidate (needs the host's modules)")
    parser.add_argument("--chart", metavar="FILE.png", help="write the chart here")
    parser.add_argument("--csv", metavar="FILE", help="write the table as CSV here")
    parser.add_argument("--max-states", type=int, default=DEFAULT_MAX_STATES,
                        help=f"refuse sessions with more states than this (default {DEFAULT_MAX_STATES})")
    parser.add_argument("--quiet", action="store_true", help="no progress output")
    live = parser.add_argument_group(
        "the live session", "exact outcomes of the session Tolvane_Strategy plays at the table (every round "
                            "reading a result), and the base unit most likely to end it \"Won\"")
    live.add_argument("--live", action="store_true", help="compare for the live session")
    live.add_argument("--mode", choices=MODES, help="the mode setting (default Agressive)")
    live.add_argument("--dozens", type=dozen_pair, help="the pair of dozens played first (default 1,2)")
    live.add_argument("--switch-after", type=int, help="losses in a row before the pair switches (default 0: never)")
    live.add_argument("--dozens-after", type=dozen_pair, help="the pair after a switch (default 2,3)")
    live.add_argument("--table-limit", type=number, help="item 5 of the table's max_bets: units per dozen "
                                                         "(default: no limit)")
    live.add_argument("--casino", help="with --table: read the table limit from the host's Ostrel.max_bets")
    live.add_argument("--table", help="the table's name, with --casino")
    live.add_argument("--seconds-per-round", type=float, metavar="S",
                      help="show the expected time at the table, rounds of S seconds")
    args = parser.parse_args(argv)
    live_only = [f for f, v in (("--mode", args.mode), ("--dozens", args.dozens),
                                ("--switch-after", args.switch_after), ("--dozens-after", args.dozens_after),
                                ("--table-limit", args.table_limit), ("--casino", args.casino),
                                ("--table", args.table), ("--seconds-per-round", args.seconds_per_round))
                 if v is not None]
    if live_only and not args.live:
        parser.error(f"{live_only[0]} describes the live session: add --live")
    if (args.casino is None) != (args.table is None):
        parser.error("--casino and --table go together")
    if args.casino is not None and args.table_limit is not None:
        parser.error("--table-limit or --casino/--table, not both")
    if args.seconds_per_round is not None and not args.seconds_per_round > 0:
        parser.error("--seconds-per-round must be greater than 0")
    return args


def table_limit_of(casino, table):
    """Item 5 of the host's max_bets for the table: what live play compares the step's stake with."""
    try:
        import Ostrel
    except ImportError:
        raise ImportError("--casino/--table read the table limit from the host's module Ostrel, which is "
                          "not on the path (the stand-ins: PYTHONPATH=host_sim)") from None
    return Ostrel.max_bets(casino, table)[5]


def live_settings(args) -> LiveSettings:
    first = args.dozens or [1, 2]
    switch_after = args.switch_after or 0
    after = args.dozens_after or [2, 3]
    limit = table_limit_of(args.casino, args.table) if args.casino is not None else args.table_limit
    return LiveSettings([*first, switch_after, *after, args.mode or "Agressive"], limit)


def main(argv=None) -> int:
    args = parse_args(argv)
    progress = None if args.quiet else Progress(len(args.base_units))
    try:
        live = live_settings(args) if args.live else None
        try:
            comparison = compare_base_units(args.base_units, args.balance, args.goal, args.max_loss,
                                            simulate=args.simulate, live=live, max_states=args.max_states,
                                            progress=progress)
        finally:
            if progress is not None:
                progress.close()
        print(f"balance {args.balance}, goal {args.goal}, loss limit {args.max_loss}; exact figures for a fair "
              "single-zero wheel")
        if live is not None:
            limit = "no table limit" if live.table_limit is None else f"table limit {live.table_limit} a dozen"
            print(f"live session: settings {live.settings}, {limit}; every round reads a result")
            for line in live_lines(comparison, args.seconds_per_round):
                print(line)
            print("the simulator's session (dozens 1 and 2, no table limit, never \"Conservative\"):")
        for line in table_lines(comparison):
            print(line)
        if args.csv:
            write_csv(comparison, args.csv)
            print(f"table written to {args.csv}")
        if args.chart:
            from .chart import write_chart

            print(f"chart written to {write_chart(comparison, args.chart)}")
    except KeyError as exc:
        print(f"error: no rows for dozen {exc.args[0]!r}: live play's winning_numbers raises KeyError",
              file=sys.stderr)
        return 1
    except (ValueError, TypeError, IndexError, ImportError, OSError) as exc:  # a missing host module included
        print(f"error: {exc}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    return 0
