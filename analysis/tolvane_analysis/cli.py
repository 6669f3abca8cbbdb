"""python -m tolvane_analysis: base units compared, exact chance beside the estimate.

Example:
  python -m tolvane_analysis --balance 1000 --goal 40 --max-loss 300 --base-units 0.5,1,2,5 \\
      --simulate --chart chart.png --csv table.csv
"""

from __future__ import annotations

import argparse
import csv
import sys

from . import DEFAULT_MAX_STATES, compare_base_units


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


def percent(fraction: float) -> str:
    return f"{100 * fraction:6.2f} %"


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
    best = comparison.exact_choice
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


def write_csv(comparison, path) -> None:
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        out.writerow(CSV_FIELDS)
        for r in comparison.candidates:
            e = r.exact
            out.writerow([
                r.base_unit, "yes" if r.suitable else f"no, {r.unsuitable}",
                *(("", "", "", "", "") if e is None else
                  (repr(e.chance), repr(e.expected_profit), repr(e.expected_spins),
                   repr(e.expected_final_balance), e.states)),
                *(("", "", "") if r.estimate is None else
                  (r.estimate, repr(100 * r.interval[0]), repr(100 * r.interval[1]))),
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
        prog="python -m tolvane_analysis",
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
    return parser.parse_args(argv)


def main(argv=None) -> int:
    args = parse_args(argv)
    progress = None if args.quiet else Progress(len(args.base_units))
    try:
        try:
            comparison = compare_base_units(args.base_units, args.balance, args.goal, args.max_loss,
                                            simulate=args.simulate, max_states=args.max_states,
                                            progress=progress)
        finally:
            if progress is not None:
                progress.close()
        print(f"balance {args.balance}, goal {args.goal}, loss limit {args.max_loss}; exact figures for a fair "
              "single-zero wheel")
        for line in table_lines(comparison):
            print(line)
        if args.csv:
            write_csv(comparison, args.csv)
            print(f"table written to {args.csv}")
        if args.chart:
            from .chart import write_chart

            print(f"chart written to {write_chart(comparison, args.chart)}")
    except (ValueError, TypeError, ImportError, OSError) as exc:  # a missing host module included
        print(f"error: {exc}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    return 0
