"""The charts: the comparison (chance by base unit, exact markers, estimates
with their 95% intervals; for the live session a stacked bar of its four
outcomes beside the simulator's exact chance; and the expected profit per
session); and the map (the chance over goal and loss limit, of "Won" for
the live session, as a heat map with contour lines, and the expected profit
beside it); and a session's final balance distribution and the band of its
balance over the rounds."""

from __future__ import annotations

import os
import pathlib
import types
from typing import TYPE_CHECKING, Any, Optional, Sequence, TypeVar

from ._shown import SETTINGS, SIMULATOR_SESSION, session_text, varying, wheel_text

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from . import Candidate, ChanceMap, Comparison, ExactResult, LiveResult, LiveSettings


_T = TypeVar("_T")


def _drawn(value: _T | None) -> _T:
    # What the charts draw of a suitable candidate, which always has it.
    assert value is not None
    return value


def wheel_of(result: object) -> str:
    """The wheel a result's figures are for, from the result where it says."""
    return wheel_text(getattr(result, "wheel", None))


def session_title(live: Optional[LiveSettings], result: object) -> str:
    """The session a chart's figures are for: its mode, its table limit and the wheel."""
    if live is None:
        return f"{SIMULATOR_SESSION}; {wheel_of(result)}"
    return f"the live session: {session_text(live)}; {wheel_of(result)}"


# The simulator's marker beside the live bars: which session it is, in live play's words.
SIMULATOR_MARKER = 'exact chance of the session\nwithout a table limit and\nwithout "Conservative"\n(the simulator\'s)'


def _comparison_title(comparison: Comparison) -> str:
    compared = comparison.settings
    if len(compared) <= 1:
        return session_title(compared[0] if compared else None, comparison)
    shown = varying(compared)
    shared = [f"{heading} {value(compared[0])}" for name, heading, value in SETTINGS
              if all(name != n for n, _, _ in shown)]
    return (f"live sessions side by side, their {', '.join(h for _, h, _ in shown)} under each base unit; "
            f"{', '.join(shared)}; {wheel_of(comparison)}")


def _pyplot() -> types.ModuleType:
    try:
        import matplotlib
    except ImportError:
        raise ImportError("the chart needs matplotlib: install the package with its 'analysis' extra") from None
    matplotlib.use("Agg")  # files only, never a window
    import matplotlib.pyplot as plt

    return plt


def _saved(plt: types.ModuleType, fig: Figure, path: str | os.PathLike[str]) -> pathlib.Path:
    fig.tight_layout()
    out = pathlib.Path(path)
    if not out.suffix:  # named here, not by the library's default, so that the caller can say where it went
        out = out.with_name(out.name + ".png")
    out.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=110)
    plt.close(fig)
    return out


def write_chart(comparison: Comparison, path: str | os.PathLike[str]) -> pathlib.Path:
    """Writes the chart of a Comparison to `path` (PNG; ".png" added to a name
    without an extension) and returns the path written."""
    plt = _pyplot()
    rows = comparison.candidates
    positions = range(len(rows))
    compared = comparison.settings
    shown = varying(compared)
    labels = [f"{r.base_unit}" + ("" if r.suitable else "\n(unsuitable)")
              + ("" if r.settings is None else "".join(f"\n{value(r.settings)}" for _, _, value in shown))
              for r in rows]
    suitable = [(i, r) for i, r in zip(positions, rows) if r.suitable]

    width = max(10 if compared else 8, 4 + 1.2 * len(rows))
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(width, 7.5), height_ratios=[3, 2])
    fig.suptitle(f"Chance of reaching the goal, by base unit\n{_comparison_title(comparison)}", fontsize=10)
    if compared:
        _live_bars(top, suitable)
    top.set_title(f"balance {comparison.initial_balance}, goal +{comparison.goal}, loss limit "
                  f"{comparison.max_loss}; exact figures", fontsize=9)
    top.plot([i for i, _ in suitable], [100 * _drawn(r.exact).chance for _, r in suitable], "o", color="tab:blue",
             markersize=8, label=SIMULATOR_MARKER if compared else "exact chance")
    estimated = [(i, r) for i, r in suitable if r.estimate is not None]
    if estimated:
        xs = [i + 0.12 for i, _ in estimated]
        ys = [r.estimate for _, r in estimated]
        low = [_drawn(r.estimate) - 100 * _drawn(r.interval)[0] for _, r in estimated]
        high = [100 * _drawn(r.interval)[1] - _drawn(r.estimate) for _, r in estimated]
        top.errorbar(xs, ys, yerr=[low, high], fmt="s", color="tab:orange", capsize=4, markersize=5,
                     label="estimate, 10000 sessions, 95% interval")
    if comparison.exact_choice is not None:
        best = comparison.exact_choice
        i = rows.index(best)
        top.annotate("exact best", (i, 100 * (best.live.won if best.live else _drawn(best.exact).chance)),
                     textcoords="offset points", xytext=(0, 10), ha="center", fontsize=8)
    top.margins(y=0.15)  # room for the label over the best marker
    top.set_ylabel("chance of reaching the goal (%)")
    top.grid(True, alpha=0.3)
    if compared:
        # The stacked bars fill the plot from 0 to 100%: no corner is free.
        top.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8)
    else:
        top.legend(loc="best", fontsize=8)

    profits: list[float] = [(r.live or _drawn(r.exact)).expected_profit for _, r in suitable]
    bottom.bar([i for i, _ in suitable], profits, color=["tab:red" if p < 0 else "tab:green" for p in profits],
               width=0.5)
    bottom.axhline(0, color="black", linewidth=0.8)
    bottom.set_ylabel("expected profit per session\n(money units" + (", live)" if compared else ")"))
    bottom.set_xlabel("base unit (money per stake unit)" + "".join(f", then its {heading}" for _, heading, _ in shown))
    bottom.set_xticks(list(positions), labels)
    bottom.grid(True, axis="y", alpha=0.3)
    return _saved(plt, fig, path)


MAP_CONTOURS = (0.5, 0.75, 0.9)


def _edges(values: Sequence[float]) -> list[float]:
    # Cell edges halfway between the values, the outer ones as far out.
    if len(values) == 1:
        return [values[0] - 0.5, values[0] + 0.5]
    mids = [(a + b) / 2 for a, b in zip(values, values[1:])]
    return [2 * values[0] - mids[0], *mids, 2 * values[-1] - mids[-1]]


def _map_title(result: ChanceMap, note: str | None) -> str:
    # The live session's title names its mode and table; the simulator's, a table limit it ignores.
    money = f"base unit {result.base_unit}, balance {result.initial_balance}"
    if result.live is None:
        title = f"Exact chance of reaching the goal: {money}\n{session_title(None, result)}"
        return title if note is None else f"{title}\n{note}"
    return f'Exact chance of "Won": {money}\n{session_title(result.live, result)}'


def map_levels(values: Sequence[Sequence[float]], targets: Sequence[float]) -> tuple[list[float], list[float]]:
    """The contours a map draws (fractions, rising): the fixed ones and every
    target that falls within the values drawn; and the targets that do not."""
    low = min(min(row) for row in values)
    high = max(max(row) for row in values)
    wanted = sorted({*MAP_CONTOURS, *(float(t) for t in targets)})
    drawn = [c for c in wanted if low <= c <= high and low < high]
    return drawn, [float(t) for t in targets if float(t) not in drawn]


def colour_range(values: Sequence[Sequence[float]]) -> tuple[float, float]:
    """The ends of a colour scale that covers the values drawn; a flat map gets a narrow band round its value."""
    low = min(min(row) for row in values)
    high = max(max(row) for row in values)
    if high > low:
        return low, high
    spread = abs(low) * 0.01 or 0.01
    return low - spread, high + spread


def write_map_chart(result: ChanceMap, path: str | os.PathLike[str], note: str | None = None,
                    targets: Sequence[float] = ()) -> pathlib.Path:
    """Writes the chart of a ChanceMap to `path` (PNG; ".png" added to a name
    without an extension) and returns the path written; `note`, a line under
    the title; `targets`, chances (0 to 1) whose contours it draws beside
    the fixed ones. The colour scales cover the values drawn."""
    plt = _pyplot()
    from matplotlib.colors import Normalize, TwoSlopeNorm

    xs = [float(m) for m in result.max_losses]
    ys = [float(g) for g in result.goals]
    chance = [[100 * c for c in row] for row in result.chance]
    fig, (left, right) = plt.subplots(1, 2, figsize=(13, 5.8))
    fig.suptitle(_map_title(result, note), fontsize=11)
    low, high = colour_range(chance)
    mesh = left.pcolormesh(_edges(xs), _edges(ys), chance, cmap="viridis", vmin=low, vmax=high, shading="flat")
    fig.colorbar(mesh, ax=left, label="chance (%)")
    levels, missed = map_levels(result.chance, targets) if len(xs) > 1 and len(ys) > 1 else ([], [])
    if levels:
        widths = [2.2 if c in targets else 1.0 for c in levels]
        lines = left.contour(xs, ys, chance, levels=[100 * c for c in levels], colors="white", linewidths=widths)
        left.clabel(lines, fmt="%g %%", fontsize=8)
    shown = "chance" if result.live is None else 'chance of "Won"'
    title = f"{shown}, contours at " + (", ".join(f"{100 * c:g}%" for c in levels) or "none")
    if missed:
        title += "\nnot within this map: the target" + ("s " if len(missed) > 1 else " ") + \
            ", ".join(f"{100 * c:g}%" for c in missed)
    left.set_title(title, fontsize=9)
    left.set_xlabel("loss limit")
    left.set_ylabel("goal")
    profit = [list(row) for row in result.expected_profit]
    low, high = colour_range(profit)
    # Diverging about 0 where losses and gains are both drawn; else one hue over the range drawn.
    norm: Any = TwoSlopeNorm(0.0, low, high) if low < 0 < high else Normalize(low, high)
    cmap = "RdBu" if low < 0 < high else ("Reds_r" if high <= 0 else "Blues")
    shade = right.pcolormesh(_edges(xs), _edges(ys), profit, cmap=cmap, norm=norm, shading="flat")
    fig.colorbar(shade, ax=right, label="expected profit per session (money units)")
    right.set_title("expected profit per session", fontsize=9)
    right.set_xlabel("loss limit")
    right.set_ylabel("goal")
    return _saved(plt, fig, path)


# The live session's outcomes, stacked from the bottom, and their colours.
LIVE_COLOURS = {"Won": "tab:green", "Tied": "tab:gray", "Table Limit": "tab:orange", "Lost": "tab:red"}


def _live_bars(top: Axes, suitable: Sequence[tuple[int, Candidate]]) -> None:
    """A stacked bar of the live session's four outcomes per base unit, left
    of the simulator's exact marker: the gap between the two questions."""
    xs = [i - 0.18 for i, _ in suitable]
    bottom = [0.0] * len(suitable)
    for outcome, colour in LIVE_COLOURS.items():
        heights = [100 * _drawn(r.live).outcomes[outcome] for _, r in suitable]
        top.bar(xs, heights, width=0.3, bottom=bottom, color=colour, alpha=0.75,
                label=f"live: {outcome}")
        bottom = [b + h for b, h in zip(bottom, heights)]


def _session_title(result: ExactResult | LiveResult) -> str:
    # The session drawn: its money, and the mode, table and wheel it is played with.
    from . import LiveResult, LiveSettings
    money = (f"base unit {result.base_unit}, balance {result.initial_balance}, goal +{result.goal}, "
             f"loss limit {result.max_loss}")
    live = LiveSettings(result.settings, result.table_limit) if isinstance(result, LiveResult) else None
    return f"{money}\n{session_title(live, result)}"


def write_distribution_chart(result: ExactResult | LiveResult, path: str | os.PathLike[str]) -> pathlib.Path:
    """Writes the chart of a session's final balance distribution to `path`
    (PNG; ".png" added to a name without an extension): a bar at each final
    balance, coloured by outcome, with lines at the start balance and at the
    goal; returns the path written."""
    from . import LiveResult
    plt = _pyplot()
    if isinstance(result, LiveResult):
        ends = result.final_balances
    else:
        goal_at = round(result.initial_balance, 2) + round(result.goal, 2)
        ends = tuple(("Won" if b >= goal_at else "Lost", b, p) for b, p in result.final_balances)
    fig, ax = plt.subplots(figsize=(10, 5))
    fig.suptitle("Where the session ends: the chance of each final balance", fontsize=11)
    ax.set_title(_session_title(result), fontsize=8)
    balances = sorted({float(b) for _, b, _ in ends})
    gaps = [b - a for a, b in zip(balances, balances[1:])]
    width = 0.8 * min(gaps) if gaps else 1.0
    for outcome, colour in LIVE_COLOURS.items():
        drawn = [(float(b), 100 * p) for o, b, p in ends if o == outcome and p > 0]
        if drawn:
            ax.bar([b for b, _ in drawn], [p for _, p in drawn], width=width, color=colour, alpha=0.8,
                   label=outcome)
    start = float(round(result.initial_balance, 2))
    ax.axvline(start, color="black", linestyle="--", linewidth=1, label=f"start balance {start:g}")
    ax.axvline(start + float(round(result.goal, 2)), color="tab:green", linestyle=":", linewidth=1.2,
               label=f"goal {start + float(round(result.goal, 2)):g}")
    ax.set_xlabel("final balance (money units)")
    ax.set_ylabel("chance (%)")
    ax.grid(True, axis="y", alpha=0.3)
    ax.legend(loc="best", fontsize=8)
    return _saved(plt, fig, path)


BAND_SHOWN = 0.999  # the band is drawn up to the round by which this share of sessions has ended


def write_band_chart(result: ExactResult | LiveResult, path: str | os.PathLike[str]) -> pathlib.Path:
    """Writes the chart of the balance over the rounds to `path` (PNG; ".png"
    added to a name without an extension): the 10th to 90th percentile and the
    median of the balance of the sessions still playing after each round, up to
    the round by which 99.9% have ended, with the share still playing beneath;
    returns the path written."""
    from . import LiveResult
    plt = _pyplot()
    walk = result.distribution(band=True)
    last = next((n for n, p in enumerate(walk.still_playing) if p <= 1 - BAND_SHOWN), len(walk.band))
    rounds = list(range(min(max(last, 1), len(walk.band))))
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 6.5), height_ratios=[3, 1])
    fig.suptitle("The balance over the rounds, among the sessions still playing", fontsize=11)
    top.set_title(_session_title(result), fontsize=8)
    if rounds:
        low = [walk.band[n][0] for n in rounds]
        median = [walk.band[n][1] for n in rounds]
        high = [walk.band[n][2] for n in rounds]
        top.fill_between(rounds, low, high, step="post", color="tab:blue", alpha=0.25,
                         label="10th to 90th percentile")
        top.step(rounds, median, where="post", color="tab:blue", label="median")
    start = float(round(result.initial_balance, 2))
    top.axhline(start, color="black", linestyle="--", linewidth=1, label=f"start balance {start:g}")
    top.axhline(start + float(round(result.goal, 2)), color="tab:green", linestyle=":", linewidth=1.2,
                label="goal")
    top.axhline(start - float(round(result.max_loss, 2)), color="tab:red", linestyle=":", linewidth=1.2,
                label="loss limit")
    top.set_ylabel("balance (money units)")
    top.grid(True, alpha=0.3)
    top.legend(loc="best", fontsize=8)
    shown = list(range(len(rounds) + 1))
    bottom.step(shown, [100 * walk.still_playing[n] for n in shown], where="post", color="tab:gray")
    bottom.set_ylabel("still playing (%)")
    bottom.set_xlabel("round" if isinstance(result, LiveResult) else "spin")
    bottom.grid(True, alpha=0.3)
    return _saved(plt, fig, path)
