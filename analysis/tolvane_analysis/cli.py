"""python -m tolvane_analysis: base units compared, exact chance beside the
estimate; or, with `map`, the exact chance over goals and loss limits (with
--live, of the live session's "Won").

Examples:
  python -m tolvane_analysis --balance 1000 --goal 40 --max-loss 300 --base-units 0.5,1,2,5 \\
      --simulate --chart chart.png --csv table.csv
  python -m tolvane_analysis map --balance 1000 --base-unit 1 --goals 10:100:10 --max-losses 50:500:50 \\
      --target 0.9 --chart map.png --csv map.csv
  python -m tolvane_analysis map --balance 500 --base-unit 0.2 --goals 10:30:10 --max-losses 100:500:100 \\
      --live --mode Conservative --table-limit 100 --target 0.7
  tolvane-analysis --balance 1000 --goal 40 --max-loss 300 --base-units 0.5,1,2,5 \\
      --live --mode Conservative --table-limit 100 --switch-after 3 --seconds-per-round 40
  tolvane-analysis --balance 1000 --goal 40 --max-loss 300 --base-units 1,2 --wheel odds.txt
"""

from __future__ import annotations

import argparse
import csv
import decimal
import errno
import importlib
import importlib.metadata
import math
import os
import re
import sys
from typing import Any, Callable, NamedTuple, NoReturn, Sequence, TextIO, TypeVar, cast

from . import (DEFAULT_MAX_STATES, OUTCOMES, ChanceMap, Comparison, ExactResult, ExactSeries, LiveResult,
               LiveSettings, Money, chance_map, compare_base_units, exact_series, loss_limits_for)
from .distribution import DEFAULT_MAX_STARTS
from ._inputs import MODES, refuse_unless_session
from ._shown import combination, varying

PROG = "tolvane-analysis"  # the console script's name, also for python -m tolvane_analysis


class Parser(argparse.ArgumentParser):
    """The command line's parser: a refusal is one line, `error: ...`, and status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"error: {message} (see {self.prog} --help)\n")


def number(text: str) -> Money:
    """An int where the text is one, else a float: the types the host passes.
    Only finite ones: no amount of a session is nan or infinite."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"a finite number, got {text!r}")
    return value


def count(text: str) -> int:
    """A whole number of 0 or more."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"a whole number, got {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"0 or more, got {text!r}")
    return value


def fraction(text: str) -> Money:
    """A chance from 0 to 1."""
    value = number(text)
    if not 0 <= value <= 1:
        raise argparse.ArgumentTypeError(f"a chance from 0 to 1, got {text!r}")
    return value


def seconds(text: str) -> Money:
    """A number of seconds above 0."""
    value = number(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be greater than 0, got {text!r}")
    return value


def number_list(text: str) -> list[Money]:
    parts = [p.strip() for p in text.split(",")]
    if not all(parts):
        raise argparse.ArgumentTypeError(f"a comma-separated list of numbers, got {text!r}")
    return [number(p) for p in parts]


def number_range(text: str) -> list[Money]:
    """START:STOP:STEP, both ends included, or a comma-separated list. The
    steps are counted in decimal, so 0.1:0.5:0.1 ends at 0.5."""
    parts = [p.strip() for p in text.split(":")]
    if len(parts) == 1:
        return number_list(text)
    if len(parts) != 3 or not all(parts):
        raise argparse.ArgumentTypeError(f"START:STOP:STEP or a comma-separated list, got {text!r}")
    for p in parts:
        number(p)  # a number, and finite
    start, stop, step = (decimal.Decimal(p) for p in parts)
    if not step > 0 or stop < start:
        raise argparse.ArgumentTypeError(f"a step above 0 and a stop not below the start, got {text!r}")
    if (stop - start) / step > 10000:
        raise argparse.ArgumentTypeError(f"more than 10000 values in {text!r}")
    whole = all(isinstance(number(p), int) for p in parts)
    values: list[Money] = []
    value = start
    while value <= stop:
        values.append(int(value) if whole else float(value))
        value += step
    return values


class WheelFile(NamedTuple):
    path: str
    odds: list[Money]


def wheel_file(path: str) -> WheelFile:
    """A file of the 37 odds of 0 to 36, in order, separated by whitespace
    and/or commas; `#` starts a comment to the end of its line."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read(1 << 20)
    except (OSError, UnicodeDecodeError) as exc:
        raise argparse.ArgumentTypeError(f"cannot read {path!r}: {getattr(exc, 'strerror', None) or exc}") from None
    words = [w for line in text.splitlines() for w in re.split(r"[\s,]+", line.split("#", 1)[0]) if w]
    if len(words) != 37:
        raise argparse.ArgumentTypeError(f"{path!r} holds {len(words)} numbers, not the 37 odds of 0 to 36")
    odds: list[Money] = []
    for n, word in enumerate(words):
        try:
            value = number(word)  # finite
        except argparse.ArgumentTypeError as exc:
            raise argparse.ArgumentTypeError(f"{path!r}: the odds of number {n}: {exc}") from None
        if not value >= 0:
            raise argparse.ArgumentTypeError(f"{path!r}: the odds of number {n}: 0 or more, got {word!r}")
        odds.append(value)
    return WheelFile(path, odds)


def wheel_line(wheel: WheelFile | None) -> str:
    """Which wheel the exact figures are for."""
    return "fair single-zero wheel" if wheel is None else f"wheel: {wheel.path}"


def odds_of(wheel: WheelFile | None) -> list[Money] | None:
    return None if wheel is None else wheel.odds


def dozen_pair(text: str) -> list[int]:
    parts = text.split(",")
    if len(parts) != 2 or not all(p.strip().isdigit() for p in parts):
        raise argparse.ArgumentTypeError(f"two dozens, e.g. 1,2, got {text!r}")
    return [int(p) for p in parts]


def mode_list(text: str) -> list[str]:
    """One mode or several, comma-separated, each in the host form's spelling."""
    parts = [p.strip() for p in text.split(",")]
    for p in parts:
        if p not in MODES:
            raise argparse.ArgumentTypeError(f"invalid choice: {p!r} (choose from "
                                             + ", ".join(repr(m) for m in MODES) + ")")
    return parts


def percent(fraction: float) -> str:
    return f"{100 * fraction:6.2f} %"


def minutes(seconds: float) -> str:
    return f"{seconds / 60:.1f} min"


def live_lines(comparison: Comparison, seconds_per_round: float | None = None) -> list[str]:
    """The live session's exact outcomes per candidate, beside the simulator's exact chance."""
    columns = varying(comparison.settings)
    head = "".join(f"{heading:<{width}}  " for heading, width in setting_widths(comparison))
    head += f"{'base unit':>9}  {'simulator':>9}  " + "  ".join(f"{o:>11}" for o in OUTCOMES) + \
        f"  {'rounds (sd)':>14}  {'exp. profit':>11}  {'states':>8}"
    if seconds_per_round is not None:
        head += "  time at the table (sd)"
    lines = [head]
    for r in comparison.candidates:
        assert r.settings is not None  # every row of a live comparison has its settings
        settings = "".join(f"{value(r.settings):<{width}}  "
                           for (_, _, value), (_, width) in zip(columns, setting_widths(comparison)))
        if not r.suitable:
            lines.append(f"{settings}{r.base_unit!s:>9}  no, {r.unsuitable}")
            continue
        exact, live = r.exact, r.live
        assert exact is not None and live is not None  # a suitable candidate's figures
        line = (f"{settings}{r.base_unit!s:>9}  {percent(exact.chance):>9}  "
                + "  ".join(f"{percent(live.outcomes[o]):>11}" for o in OUTCOMES)
                + f"  {live.expected_rounds:>6.1f} ({live.rounds_sd:>5.1f})  {live.expected_profit:>11.4f}"
                  f"  {live.states:>8}")
        if seconds_per_round is not None:
            mean, sd = live.time_at_table(seconds_per_round)
            line += f"  {minutes(mean)} ({minutes(sd)})"
        lines.append(line)
    best = comparison.exact_choice
    if best is None or best.live is None or best.settings is None:
        lines.append("exact figures choose: none (no candidate is suitable)")
    elif columns:
        lines.append(f"exact figures choose for the live session: {combination(best.settings, comparison.settings)}, "
                     f"base unit {best.base_unit} ({100 * best.live.won:.4f} % Won)")
    else:
        lines.append(f"exact figures choose for the live session: {best.base_unit} ({100 * best.live.won:.4f} % Won)")
    return lines


def setting_widths(comparison: Comparison) -> list[tuple[str, int]]:
    """The headings of the settings that vary and their columns' widths."""
    return [(heading, max(len(heading), *(len(value(live)) for live in comparison.settings)))
            for _, heading, value in varying(comparison.settings)]


def table_lines(comparison: Comparison) -> list[str]:
    """The comparison as a text table, one line per candidate, then the choices."""
    lines = [f"{'base unit':>9}  {'suitable':<20}  {'exact':>8}  {'exp. profit':>11}  {'states':>8}"
             + (f"  {'estimate':>8}  95% interval" if comparison.simulated else "")]
    for r in comparison.base_unit_rows:
        if not r.suitable:
            lines.append(f"{r.base_unit!s:>9}  {'no, ' + r.unsuitable:<20}  {'-':>8}  {'-':>11}  {'-':>8}")
            continue
        exact = r.exact
        assert exact is not None  # a suitable candidate's figures
        line = (f"{r.base_unit!s:>9}  {'yes':<20}  {percent(exact.chance):>8}  "
                f"{exact.expected_profit:>11.4f}  {exact.states:>8}")
        if r.estimate is not None and r.interval is not None:
            line += f"  {r.estimate:6.2f} %  {percent(r.interval[0])} to {percent(r.interval[1])}"
        lines.append(line)
    best = comparison.simulator_choice
    lines.append(f"exact figures choose: {best.base_unit} ({100 * best.exact.chance:.4f} %)"
                 if best is not None and best.exact is not None else
                 "exact figures choose: none (no candidate is suitable)")
    if comparison.simulated:
        found = comparison.search_choice
        assert found is not None  # set with the estimates
        shown = f"{found.estimate:.2f} %" if found.suitable else "0, none was suitable"
        lines.append(f"the search would choose: {found.base_unit} ({shown})")
    return lines


CSV_FIELDS = ["base_unit", "suitable", "exact_chance", "expected_profit", "expected_spins",
              "expected_final_balance", "states", "estimate_percent", "interval_low_percent",
              "interval_high_percent"]
LIVE_OUTCOME_FIELDS = ["live_won", "live_lost", "live_tied", "live_table_limit"]  # in the order of OUTCOMES
LIVE_FIELDS = [*LIVE_OUTCOME_FIELDS, "live_expected_rounds", "live_rounds_sd", "live_expected_profit", "live_states"]


def write_csv(comparison: Comparison, path: str) -> None:
    """A row per candidate; with several live settings, first a column per setting that varies among them."""
    columns = varying(comparison.settings)
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        out.writerow([name for name, _, _ in columns] + CSV_FIELDS + (LIVE_FIELDS if comparison.settings else []))
        for r in comparison.candidates:
            e = r.exact
            live: list[object] = []
            if r.settings is not None:
                live = [""] * len(LIVE_FIELDS) if r.live is None else [
                    *(repr(r.live.outcomes[o]) for o in OUTCOMES), repr(r.live.expected_rounds),
                    repr(r.live.rounds_sd), repr(r.live.expected_profit), r.live.states]
            out.writerow([
                *(value(r.settings) for _, _, value in columns if r.settings is not None),
                r.base_unit, "yes" if r.suitable else f"no, {r.unsuitable}",
                *(("", "", "", "", "") if e is None else
                  (repr(e.chance), repr(e.expected_profit), repr(e.expected_spins),
                   repr(e.expected_final_balance), e.states)),
                *(("", "", "") if r.estimate is None or r.interval is None else
                  (r.estimate, repr(100 * r.interval[0]), repr(100 * r.interval[1]))),
                *live,
            ])


def terminal_bar(stream: TextIO) -> Callable[..., Any] | None:
    """The progress library's bar class where `stream` is a terminal and the
    library is there (the `analysis` extra); None otherwise."""
    if not stream.isatty():
        return None
    try:
        progress = importlib.import_module("tqdm")  # untyped
    except ImportError:
        return None
    return cast(Callable[..., Any], progress.tqdm)


class Progress:
    """A bar on a terminal when the optional progress library is there, plain lines otherwise."""

    def __init__(self, total: int, stream: TextIO | None = None) -> None:
        self.stream = stream or sys.stderr
        self.total = total
        self.done = 0
        bar = terminal_bar(self.stream)
        self.bar = bar and bar(total=total, file=self.stream, unit="base unit", leave=False, mininterval=0)

    def __call__(self, _index: int, base_unit: Money) -> None:
        # Counted here: with several live settings the index starts again for each.
        self.done += 1
        if self.bar is not None:
            self.bar.set_postfix_str(f"base unit {base_unit}")
            self.bar.update(1)
        else:
            print(f"[{self.done}/{self.total}] base unit {base_unit} done", file=self.stream, flush=True)

    def states(self, solved: int, total: int) -> None:
        """The grid solves under way: states solved of those to solve."""
        if self.bar is not None:
            self.bar.set_postfix_str(f"states {solved}/{total}")

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def column_width(result: ChanceMap) -> int:
    return max(8, *(len(str(m)) + 1 for m in result.max_losses))


def grid_lines(result: ChanceMap, rows: Sequence[Sequence[float]], shown: Callable[[float], str]) -> list[str]:
    """One figure per entry: a row per goal, a column per loss limit."""
    width = column_width(result)
    return [f"{goal!s:>8}" + "".join(f"{shown(v):>{width}}" for v in row) for goal, row in zip(result.goals, rows)]


def map_lines(result: ChanceMap,
              targets: Sequence[tuple[float, Sequence[tuple[Money, ExactResult | LiveResult | None]]]],
              note: str | None = None) -> list[str]:
    """The map as text: a row per goal, a column per loss limit; for the live
    session "Won" first, then the outcomes that happen; then the least loss
    limit for the target, per goal."""
    width = column_width(result)
    chance = "chance of reaching the goal" if result.live is None else 'chance of "Won"'
    lines: list[str] = [] if note is None else [note]
    if result.live is not None:
        lines.append(live_line(result.live))
    lines += [f"{chance} (%), base unit {result.base_unit}, balance {result.initial_balance}; "
              "rows: goal, columns: loss limit",
              f"{'goal':>8}" + "".join(f"{m!s:>{width}}" for m in result.max_losses)]
    lines += grid_lines(result, result.chance, lambda c: f"{100 * c:.2f}")
    if result.live is not None:
        lines += other_outcome_lines(result)
    lines.append("expected profit per session")
    lines += grid_lines(result, result.expected_profit, lambda p: f"{p:.3f}")
    for target, found in targets:
        for goal, limit in found:
            lines.append(f"least loss limit for {100 * target:g} % at goal {goal}: {found_text(limit)}")
    return lines


def other_outcome_lines(result: ChanceMap) -> list[str]:
    """The live map's other outcomes, the table's limit first: a table where one happens, a line where none does."""
    lines = []
    assert result.outcomes is not None  # a live map's
    for outcome in ("Table Limit", "Lost", "Tied"):
        rows = [[entry[outcome] for entry in row] for row in result.outcomes]
        if not any(any(row) for row in rows):
            lines.append(f'chance of "{outcome}": 0 in every entry')
            continue
        lines.append(f'chance of "{outcome}" (%)')
        lines += grid_lines(result, rows, lambda c: f"{100 * c:.2f}")
    return lines


def found_text(limit: ExactResult | LiveResult | None) -> str:
    if limit is None:
        return "none up to the balance"
    if isinstance(limit, LiveResult):
        return f"{limit.max_loss} ({100 * limit.won:.4f} % Won)"
    return f"{limit.max_loss} ({100 * limit.chance:.4f} %)"


MAP_FIELDS = ["goal", "max_loss", "exact_chance", "expected_profit", "expected_spins"]
LIVE_MAP_FIELDS = ["goal", "max_loss", *LIVE_OUTCOME_FIELDS, "live_expected_profit", "live_expected_rounds"]


def write_map_csv(result: ChanceMap, path: str) -> None:
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        out.writerow(MAP_FIELDS if result.live is None else LIVE_MAP_FIELDS)
        for i, goal in enumerate(result.goals):
            for j, max_loss in enumerate(result.max_losses):
                chances = ([repr(result.chance[i][j])] if result.live is None or result.outcomes is None else
                           [repr(result.outcomes[i][j][o]) for o in OUTCOMES])
                out.writerow([goal, max_loss, *chances, repr(result.expected_profit[i][j]),
                              repr(result.expected_spins[i][j])])


class MapProgress:
    """A bar on a terminal when the optional progress library is there; nothing otherwise."""

    def __init__(self, stream: TextIO | None = None, total: int | None = None) -> None:
        self.stream = stream or sys.stderr
        self.total = total  # entries, where known before the first is done
        self.bar: Any = None
        self.tqdm = terminal_bar(self.stream)

    def __call__(self, done: int, total: int) -> None:
        if self.tqdm is None:
            return
        self.total = total
        bar = self.opened()
        bar.update(done - bar.n)

    def states(self, solved: int, total: int) -> None:
        """The grid solves under way: states solved of those to solve, beside the entries."""
        if self.tqdm is not None:
            self.opened().set_postfix_str(f"states {solved}/{total}")

    def opened(self) -> Any:
        if self.bar is None and self.tqdm is not None:
            self.bar = self.tqdm(total=self.total, file=self.stream, unit="entry", leave=False, mininterval=0)
        return self.bar

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def parse_map_args(argv: Sequence[str]) -> argparse.Namespace:
    parser = Parser(
        prog=f"{PROG} map",
        description="Exact chance of reaching the goal on a single-zero wheel (fair, or --wheel) over goals and "
                    "loss limits, with the expected profit; and the least loss limit that reaches a target chance.")
    parser.add_argument("--balance", type=number, required=True, help="starting balance")
    parser.add_argument("--base-unit", type=number, required=True, help="the base unit")
    parser.add_argument("--goals", type=number_range, required=True, help="START:STOP:STEP or a list, e.g. 10:100:10")
    parser.add_argument("--max-losses", type=number_range, required=True,
                        help="loss limits, START:STOP:STEP or a list, e.g. 50:500:50")
    parser.add_argument("--target", type=fraction, action="append", default=[],
                        help="also find the least loss limit whose chance reaches this (0 to 1) per goal; "
                             "may be given more than once")
    parser.add_argument("--chart", metavar="FILE.png", help="write the heat map here")
    parser.add_argument("--csv", metavar="FILE", help="write the map as CSV here")
    parser.add_argument("--max-states", type=count, default=DEFAULT_MAX_STATES,
                        help=f"refuse sessions with more states than this (default {DEFAULT_MAX_STATES})")
    parser.add_argument("--quiet", action="store_true", help="no progress bar")
    parser.add_argument("--wheel", type=wheel_file, metavar="FILE",
                        help="solve for a wheel with the odds of 0 to 36 in FILE (37 numbers; default: fair)")
    add_threads_flag(parser)
    add_live_flags(parser, "the chance of \"Won\" of the session Tolvane_Strategy plays at the table (every "
                           "round reading a result), beside its other outcomes", "map the live session")
    args = parser.parse_args(argv)
    # The simulator's map at a table with a limit is answered, with a note that it ignores the limit.
    check_live_flags(parser, args, LIVE_ONLY, several=False)
    return args


def exit_status(body: Callable[[], None]) -> int:
    """Runs `body()`: 0 when it ends; with one `error: ...` line on stderr, 2
    for input that cannot be solved (as for a flag the parser refuses), 1 for
    a host module that is missing or a file it cannot write; 130 on Ctrl-C."""
    try:
        body()
    except (ImportError, OSError) as exc:
        print(f"error: {exc}", file=sys.stderr)
        return 1
    except (ValueError, TypeError, LookupError, ArithmeticError) as exc:
        print(f"error: {exc}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    return 0


_Result = TypeVar("_Result")


def write_outputs(args: argparse.Namespace, result: _Result, write_table: Callable[[_Result, str], None], what: str,
                  chart_name: str, **chart_options: Any) -> None:
    """The table as CSV and the chart, where the command line asks for them."""
    if args.csv:
        write_table(result, args.csv)
        print(f"{what} written to {args.csv}")
    if args.chart:
        from . import chart

        print(f"chart written to {getattr(chart, chart_name)(result, args.chart, **chart_options)}")


def target_search(args: argparse.Namespace, result: ChanceMap,
                  found: list[tuple[Money, list[tuple[Money, Any]]]]) -> None:
    """The least loss limit for each --target and goal into `found`, each
    target's goals searched together within the map's columns, a bar over
    the goals on a terminal."""
    total = len(args.target) * len(args.goals)
    progress = None if args.quiet or not args.target else MapProgress(total=total)
    try:
        for k, t in enumerate(args.target):
            def done(n: int, _total: int, before: int = k * len(args.goals)) -> None:
                if progress is not None:
                    progress(before + n, total)

            limits = loss_limits_for(t, result, max_states=args.max_states, threads=args.threads, progress=done,
                                     states_progress=progress and progress.states)
            found.append((t, list(zip(args.goals, limits))))
    finally:
        if progress is not None:
            progress.close()


def map_main(argv: Sequence[str]) -> int:
    args = parse_map_args(argv)
    progress = None if args.quiet else MapProgress(total=len(args.goals) * len(args.max_losses))

    entries = [0, 0]  # done, of

    def counted(done: int, total: int) -> None:
        entries[:] = done, total
        if progress is not None:
            progress(done, total)

    def run() -> None:
        live = live_settings(args) if args.live else None
        note = None if live is not None else ignored_table_limit(args)
        try:
            result = chance_map(args.base_unit, args.balance, args.goals, args.max_losses, live=live,
                                max_states=args.max_states, progress=counted, wheel=odds_of(args.wheel),
                                threads=args.threads, states_progress=progress and progress.states)
        except KeyError as exc:
            raise dozen_refused(exc) from None
        except KeyboardInterrupt:
            if entries[0]:  # what was finished, before "interrupted"
                print(f"{entries[0]} of {entries[1]} entries of the map solved before the interrupt", flush=True)
            raise
        finally:
            if progress is not None:
                progress.close()
        targets: list[tuple[Money, list[tuple[Money, Any]]]] = []
        try:
            target_search(args, result, targets)
        except KeyboardInterrupt:
            for line in map_lines(result, targets, note):
                print(line)
            print(wheel_line(args.wheel))
            raise
        for line in map_lines(result, targets, note):
            print(line)
        print(wheel_line(args.wheel))
        write_outputs(args, result, write_map_csv, "map", "write_map_chart", note=note, targets=args.target)

    return exit_status(run)


def parse_report_args(argv: Sequence[str]) -> argparse.Namespace:
    parser = Parser(
        prog=f"{PROG} report",
        description="One HTML file for a browser, all in it (no network): the comparison of base units (and of "
                    "live settings side by side), its chart, the map of goal and loss limit, the final balance's "
                    "distribution, the balance over the rounds, the time at the table and an evening of sessions, "
                    "for the session the exact figures choose.")
    parser.add_argument("--balance", type=number, required=True, help="starting balance")
    parser.add_argument("--goal", type=number, required=True, help="profit to reach")
    parser.add_argument("--max-loss", type=number, required=True, help="loss limit")
    parser.add_argument("--base-units", type=number_list, required=True, help="comma-separated, e.g. 0.5,1,2,5")
    parser.add_argument("--html", metavar="FILE.html", required=True, help="write the report here")
    parser.add_argument("--goals", type=number_range, help="the map's goals, START:STOP:STEP or a list "
                                                           "(default: half to one and a half times --goal)")
    parser.add_argument("--max-losses", type=number_range, help="the map's loss limits (default: half to one and "
                                                                "a half times --max-loss, up to the balance)")
    parser.add_argument("--target", type=fraction, action="append", default=[],
                        help="a chance (0 to 1) whose contour the map draws; may be given more than once")
    parser.add_argument("--sessions", type=count, default=5, help="sessions in a row of the evening (default 5)")
    parser.add_argument("--wheel", type=wheel_file, metavar="FILE",
                        help="the exact figures for this wheel: the odds of 0 to 36 (default: the fair wheel)")
    parser.add_argument("--max-states", type=count, default=DEFAULT_MAX_STATES,
                        help=f"refuse sessions with more states than this (default {DEFAULT_MAX_STATES})")
    parser.add_argument("--quiet", action="store_true", help="no progress output")
    live = add_live_flags(parser, "the session Tolvane_Strategy plays at the table (every round reading a result)",
                          "report on the live session")
    live.add_argument("--seconds-per-round", type=seconds, metavar="S", help="seconds a round takes (default 40)")
    args = parser.parse_args(argv)
    check_live_flags(parser, args, (*LIVE_ONLY, *TABLE_FLAGS, "--seconds-per-round"))
    if args.sessions < 1:
        parser.error("--sessions needs 1 or more")
    return args


def report_main(argv: Sequence[str]) -> int:
    args = parse_report_args(argv)

    def run() -> None:
        from . import report

        comparison = compared(args)
        best = comparison.exact_choice
        chosen_map = None
        series, missing = None, ""
        if best is not None:
            goals = args.goals or report.map_grid(args.goal, args.balance)
            losses = args.max_losses or report.map_grid(args.max_loss, args.balance)
            chosen_map = chance_map(best.base_unit, args.balance, goals, losses, live=best.settings,
                                    max_states=args.max_states, wheel=odds_of(args.wheel))
            series, missing = report_series(args, best.base_unit, best.settings)
        written = report.write_report(report.Report(comparison, chosen_map, tuple(args.target),
                                                    args.seconds_per_round or 40, series, missing), args.html)
        for line in report.settings_lines(report.Report(comparison, None, (), 40)):
            print(line)
        print(report.chosen_line(comparison))
        print(f"report written to {written}")

    return exit_status(run)


def parse_series_args(argv: Sequence[str]) -> argparse.Namespace:
    parser = Parser(
        prog=f"{PROG} series",
        description="Exact figures of sessions in a row on a fair single-zero wheel: each from the balance the "
                    "last one ended with, the same goal and loss limit; the series stops before a session "
                    "when the balance is below the loss limit.")
    parser.add_argument("--balance", type=number, required=True, help="starting balance of the first session")
    parser.add_argument("--goal", type=number, required=True, help="profit to reach, each session")
    parser.add_argument("--max-loss", type=number, required=True, help="loss limit, each session")
    parser.add_argument("--base-unit", type=number, required=True, help="the base unit")
    parser.add_argument("--sessions", type=count, required=True, help="sessions in the series, at most")
    parser.add_argument("--wheel", type=wheel_file, metavar="FILE",
                        help="solve for a wheel with the odds of 0 to 36 in FILE (37 numbers; default: fair)")
    parser.add_argument("--max-starts", type=count, default=DEFAULT_MAX_STARTS,
                        help=f"refuse series reaching more distinct start balances (default {DEFAULT_MAX_STARTS})")
    parser.add_argument("--max-states", type=count, default=DEFAULT_MAX_STATES,
                        help=f"refuse sessions with more states than this (default {DEFAULT_MAX_STATES})")
    add_live_flags(parser, "sessions of Tolvane_Strategy at the table (every round reading a result)",
                   "the series of live sessions")
    args = parser.parse_args(argv)
    check_live_flags(parser, args, (*LIVE_ONLY, *TABLE_FLAGS), several=False)
    return args


def series_lines(result: ExactSeries, wheel: WheelFile | None = None) -> list[str]:
    start = round(result.initial_balance, 2)
    lines = [f"{result.sessions} sessions in a row at most: balance {result.initial_balance}, goal "
             f"{result.goal} and loss limit {result.max_loss} each, base unit {result.base_unit}; exact figures "
             f"for the {wheel_line(wheel)}",
             live_line(result.live) if result.live is not None else "the simulator's session",
             f"stopped early (ruin): {percent(result.stopped_early)}",
             f"ending below the start: {percent(result.below_start)}",
             f"expected sessions played: {result.expected_sessions:.4f}",
             f"expected profit: {result.expected_profit:.4f}",
             f"distinct start balances solved: {result.starts}"]
    for q in (0.1, 0.5, 0.9):
        balance = series_quantile(result, q)
        lines.append(f"{100 * q:g}th percentile of the balance after the series: {balance} ({balance - start:+.2f})")
    return lines


def series_quantile(result: ExactSeries, q: float) -> Money:
    """The least balance after the series whose cumulative chance reaches q."""
    total = 0.0
    for balance, p in result.final_balances:
        total += p
        if total >= q:
            return balance
    return result.final_balances[-1][0]


def series_main(argv: Sequence[str]) -> int:
    args = parse_series_args(argv)

    def run() -> None:
        live = live_settings(args) if args.live else None
        try:
            result = exact_series(args.base_unit, args.balance, args.goal, args.max_loss, args.sessions,
                                  live=live, max_states=args.max_states, max_starts=args.max_starts,
                                  wheel=odds_of(args.wheel))
        except KeyError as exc:
            raise dozen_refused(exc) from None
        for line in series_lines(result, args.wheel):
            print(line)

    return exit_status(run)


def report_series(args: argparse.Namespace, base_unit: Money,
                  live: LiveSettings | None) -> tuple[ExactSeries | None, str]:
    """The evening of sessions for the report, and why there is none where there is not."""
    try:
        return exact_series(base_unit, args.balance, args.goal, args.max_loss, args.sessions, live=live,
                      max_states=args.max_states, wheel=odds_of(args.wheel)), ""
    except ValueError as exc:
        return None, f"not computed: {exc}"


# The commands named after the program's name, each with its line in -h;
# without one, the program compares base units.
COMMANDS: dict[str, tuple[Callable[[Sequence[str]], int], str]] = {
    "map": (map_main, "the exact chance over goals and loss limits; the least loss limit for a target chance"),
    "report": (report_main, "one HTML file for a browser: the comparison, its charts, the map, the distribution, "
                            "the time at the table and an evening of sessions"),
    "series": (series_main, "sessions in a row: ruin, the balance after them, the sessions played"),
}


def commands_help() -> str:
    width = max(len(name) for name in COMMANDS)
    lines = [f"  {PROG} {'':<{width}}  compare base units: the options above"]
    lines += [f"  {PROG} {name:<{width}}  {line}" for name, (_, line) in COMMANDS.items()]
    return "commands:\n" + "\n".join(lines) + f"\n\n{PROG} COMMAND -h lists a command's options."


def installed_version() -> str:
    """The installed distribution's version; a run from a build folder has none."""
    try:
        return importlib.metadata.version("tolvane-strategy")
    except importlib.metadata.PackageNotFoundError:
        return "(not installed, no version)"


def parse_args(argv: Sequence[str] | None = None) -> argparse.Namespace:
    parser = Parser(
        prog=PROG, formatter_class=argparse.RawDescriptionHelpFormatter, epilog=commands_help(),
        description="Exact chance of reaching the goal on a single-zero wheel (fair, or --wheel), for several\n"
                    "base units, beside the strategy's 10000-session estimate.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {installed_version()}")
    parser.add_argument("--balance", type=number, required=True, help="starting balance")
    parser.add_argument("--goal", type=number, required=True, help="profit to reach")
    parser.add_argument("--max-loss", type=number, required=True, help="loss limit")
    parser.add_argument("--base-units", type=number_list, required=True, help="comma-separated, e.g. 0.5,1,2,5")
    parser.add_argument("--simulate", action="store_true",
                        help="also run Tolvane_Percentage per candidate (needs the host's modules)")
    parser.add_argument("--chart", metavar="FILE.png", help="write the chart here")
    parser.add_argument("--csv", metavar="FILE", help="write the table as CSV here")
    parser.add_argument("--distribution-chart", metavar="FILE.png",
                        help="write the final balance's distribution of the exact choice here (the live "
                             "session's with --live)")
    parser.add_argument("--band-chart", metavar="FILE.png",
                        help="write the band of the exact choice's balance over the rounds here (the live "
                             "session's with --live)")
    parser.add_argument("--max-states", type=count, default=DEFAULT_MAX_STATES,
                        help=f"refuse sessions with more states than this (default {DEFAULT_MAX_STATES})")
    parser.add_argument("--quiet", action="store_true", help="no progress output")
    parser.add_argument("--wheel", type=wheel_file, metavar="FILE",
                        help="exact figures for a wheel with the odds of 0 to 36 in FILE (37 numbers separated by "
                             "whitespace or commas, # comments; default: fair); the estimate spins the host's wheel")
    add_threads_flag(parser)
    live = add_live_flags(parser, "exact outcomes of the session Tolvane_Strategy plays at the table (every round "
                                  "reading a result), and the base unit most likely to end it \"Won\"",
                          "compare for the live session")
    live.add_argument("--seconds-per-round", type=seconds, metavar="S",
                      help="show the expected time at the table, rounds of S seconds")
    args = parser.parse_args(argv)
    check_live_flags(parser, args, (*LIVE_ONLY, *TABLE_FLAGS, "--seconds-per-round"))
    return args


LIVE_ONLY = ("--mode", "--dozens", "--switch-after", "--dozens-after")  # settings of the live session alone
TABLE_FLAGS = ("--table-limit", "--casino", "--table")


def add_threads_flag(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--threads", type=count, default=None, metavar="N",
                        help="worker threads for the solves (default: every core this process may use)")


def add_live_flags(parser: argparse.ArgumentParser, description: str,
                   live_help: str) -> argparse._ArgumentGroup:
    """The live session's flags, the same for the comparison and the map; their group."""
    live = parser.add_argument_group("the live session", description)
    live.add_argument("--live", action="store_true", help=live_help)
    live.add_argument("--mode", type=mode_list, metavar="MODE[,MODE]",
                      help="the mode setting, " + " or ".join(MODES) + " (default Agressive); the comparison "
                           "takes both, comma-separated")
    live.add_argument("--dozens", type=dozen_pair, action="append", metavar="D,D",
                      help="the pair of dozens played first (default 1,2); the comparison takes it more than once")
    live.add_argument("--switch-after", type=count, help="losses in a row before the pair switches (default 0: never)")
    live.add_argument("--dozens-after", type=dozen_pair, action="append", metavar="D,D",
                      help="the pair after a switch (default 2,3); the comparison takes it more than once")
    live.add_argument("--table-limit", type=number_list, metavar="LIMIT[,LIMIT]",
                      help="item 5 of the table's max_bets: units per dozen (default: no limit); the comparison "
                           "takes several, comma-separated")
    live.add_argument("--casino", help="with --table: read the table limit from the host's Ostrel.max_bets")
    live.add_argument("--table", help="the table's name, with --casino")
    return live


def check_live_flags(parser: argparse.ArgumentParser, args: argparse.Namespace, live_only: Sequence[str],
                     several: bool = True) -> None:
    """Refuses the flags of `live_only` without --live, and the table's flags
    that do not go together; unless `several`, more than one value of a
    setting (the comparison sets them side by side, a map solves one session)."""
    given = [f for f in live_only if getattr(args, f[2:].replace("-", "_")) is not None]
    if given and not args.live:
        parser.error(f"{given[0]} describes the live session: add --live")
    if (args.casino is None) != (args.table is None):
        parser.error("--casino and --table go together")
    if args.casino is not None and args.table_limit is not None:
        parser.error("--table-limit or --casino/--table, not both")
    for flag in () if several else SIDE_BY_SIDE:
        values = getattr(args, flag[2:].replace("-", "_"))
        if values is not None and len(values) > 1:
            parser.error(f"{flag} takes one value here: several go side by side in the comparison of base units")


SIDE_BY_SIDE = ("--mode", "--table-limit", "--dozens", "--dozens-after")  # the settings a comparison may vary


def table_limit_of(casino: str, table: str) -> Money:
    """Item 5 of the host's max_bets for the table: what live play compares the step's stake with."""
    try:
        host = importlib.import_module("Ostrel")  # the host's own module, untyped
    except ImportError:
        raise ImportError("--casino/--table read the table limit from the host's module Ostrel, which is "
                          "not on the path (the stand-ins: PYTHONPATH=host_sim)") from None
    return cast(Money, host.max_bets(casino, table)[5])


def live_line(live: LiveSettings) -> str:
    limit = "no table limit" if live.table_limit is None else f"table limit {live.table_limit} a dozen"
    return f"live session: settings {live.settings}, {limit}; every round reads a result"


def dozen_refused(exc: KeyError) -> ValueError:
    return ValueError(f"no rows for dozen {exc.args[0]!r}: live play's winning_numbers raises KeyError")


def ignored_table_limit(args: argparse.Namespace) -> str | None:
    """The note for the simulator's map asked at a table with a limit; None elsewhere."""
    limit = table_limit_of(args.casino, args.table) if args.casino is not None else \
        None if args.table_limit is None else args.table_limit[0]
    if limit is None:
        return None
    # Ignored, but noted: it must be one a table can have.
    refuse_unless_session("chance_map", initial_balance=args.balance, table_limit=limit)
    return (f"note: the simulator's session ignores the table limit of {limit} units a dozen; --live solves the "
            "session at that table")


def live_combinations(args: argparse.Namespace) -> list[LiveSettings]:
    """Every combination of the live settings given, mode by mode, then table
    limit, pair of dozens and pair after a switch, each in the order given."""
    switch_after = args.switch_after or 0
    limits = [table_limit_of(args.casino, args.table)] if args.casino is not None else args.table_limit or [None]
    return [LiveSettings([*first, switch_after, *after, mode], limit)
            for mode in args.mode or ["Agressive"] for limit in limits
            for first in args.dozens or [[1, 2]] for after in args.dozens_after or [[2, 3]]]


def live_settings(args: argparse.Namespace) -> LiveSettings:
    """The one live session of the flags (the map's: check_live_flags allows one value of each)."""
    (live,) = live_combinations(args)
    return live


# The status of a run whose reader closed stdout early, as a shell reports a
# command that SIGPIPE ended (128 + 13).
READER_GONE = 141


def is_closed_pipe(exc: OSError) -> bool:
    # Windows reports a write to a pipe without a reader as EINVAL.
    return isinstance(exc, BrokenPipeError) or (sys.platform == "win32" and exc.errno == errno.EINVAL)


class Stdout:
    """stdout for a reader that may stop reading (`| head`): from then on
    output is dropped and the run goes on, so the files asked for are still
    written."""

    def __init__(self, stream: TextIO) -> None:
        self.stream = stream
        self.gone = False

    def _guarded(self, call: Callable[[], object]) -> None:
        if self.gone:
            return
        try:
            call()
        except OSError as exc:
            if not is_closed_pipe(exc):
                raise
            self.gone = True

    def write(self, text: str) -> int:
        self._guarded(lambda: self.stream.write(text))
        return len(text)

    def flush(self) -> None:
        self._guarded(self.stream.flush)

    def __getattr__(self, name: str) -> Any:
        return getattr(self.stream, name)

    def finish(self) -> bool:
        """Flushes; True when the reader has gone. Then the descriptor writes
        to the null device, where the interpreter's own flush at exit of what
        the pipe refused cannot fail with a message."""
        self.flush()
        if self.gone:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, self.stream.fileno())
            os.close(null)
        return self.gone


def main(argv: Sequence[str] | None = None) -> int:
    """The command line. A reader that closes stdout early ends the run
    quietly, with status 141 (READER_GONE)."""
    argv = sys.argv[1:] if argv is None else list(argv)
    out = Stdout(sys.stdout)
    sys.stdout = cast(TextIO, out)
    try:
        command = COMMANDS.get(argv[0]) if argv else None
        status = command[0](argv[1:]) if command else compare_main(argv)
    except SystemExit:  # argparse's ends: help, version, bad flags
        if not out.finish():
            raise
        return READER_GONE
    finally:
        sys.stdout = out.stream
    return READER_GONE if out.finish() else status


def compared(args: argparse.Namespace, *, states: bool = False, **options: Any) -> Comparison:
    """The comparison of a command's base units (and live settings), with
    progress unless --quiet (with `states`, of the grid solves too);
    `options` go to compare_base_units as they are."""
    live = live_combinations(args) if args.live else []
    progress = None if args.quiet else Progress(len(args.base_units) * max(1, len(live)))
    try:
        return compare_base_units(args.base_units, args.balance, args.goal, args.max_loss, live=live or None,
                                  max_states=args.max_states, progress=progress, wheel=odds_of(args.wheel),
                                  states_progress=progress.states if states and progress else None, **options)
    except KeyError as exc:
        raise dozen_refused(exc) from None
    finally:
        if progress is not None:
            progress.close()


def compare_main(argv: Sequence[str]) -> int:
    args = parse_args(argv)

    def run() -> None:
        comparison = compared(args, states=True, simulate=args.simulate, threads=args.threads)
        print(f"balance {args.balance}, goal {args.goal}, loss limit {args.max_loss}; exact figures for a fair "
              "single-zero wheel" if args.wheel is None else
              f"balance {args.balance}, goal {args.goal}, loss limit {args.max_loss}; exact figures for the wheel "
              f"in {args.wheel.path}")
        if args.wheel is not None and args.simulate:
            print("the estimate spins the host's own wheel, not the one in the file")
        for live in comparison.settings:
            print(live_line(live))
        if comparison.settings:
            for line in live_lines(comparison, args.seconds_per_round):
                print(line)
            print("the simulator's session (dozens 1 and 2, no table limit, never \"Conservative\"):")
        for line in table_lines(comparison):
            print(line)
        write_outputs(args, comparison, write_csv, "table", "write_chart")
        write_session_charts(args, comparison)

    return exit_status(run)


def write_session_charts(args: argparse.Namespace, comparison: Comparison) -> None:
    """The exact choice's distribution and band charts, where the command line asks for them."""
    if not (args.distribution_chart or args.band_chart):
        return
    best = comparison.exact_choice
    if best is None:
        print("no session charts: no candidate is suitable")
        return
    session: ExactResult | LiveResult | None = best.live if comparison.settings else best.exact
    assert session is not None  # a suitable candidate's figures
    from . import chart

    if args.distribution_chart:
        print(f"distribution chart of base unit {best.base_unit} written to "
              f"{chart.write_distribution_chart(session, args.distribution_chart)}")
    if args.band_chart:
        print(f"band chart of base unit {best.base_unit} written to "
              f"{chart.write_band_chart(session, args.band_chart)}")
