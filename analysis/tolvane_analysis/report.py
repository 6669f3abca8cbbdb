"""The report a player opens in a browser: one HTML file that holds
everything (the charts as PNG data URIs, the style inline, no script), so
that it reads the same offline, mailed, or years later.

Its figures are the API's, each table cell keeping the exact value in
`data-value` beside the rounded figure shown."""

from __future__ import annotations

import base64
import dataclasses
import html
import os
import pathlib
import tempfile
from typing import Any, Callable, Optional, Sequence

from . import OUTCOMES, ChanceMap, Comparison, ExactResult, ExactSeries, LiveResult, LiveSettings, Money
from ._shown import SIMULATOR_SESSION, session_text, varying, wheel_text

STYLE = """
body { font-family: sans-serif; margin: 2em auto; max-width: 80em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: right; white-space: nowrap; }
th { background: #eee; }
tr.best td { background: #e4f4e4; font-weight: bold; }
img { max-width: 100%; border: 1px solid #ddd; }
.missing { color: #a40; }
.wide { overflow-x: auto; }
"""


@dataclasses.dataclass(frozen=True, slots=True)
class Cell:
    """A figure as shown, the exact value it rounds and the field it is."""

    field: str
    shown: str
    value: object = None  # None: text without a value of its own

    def html(self) -> str:
        value = "" if self.value is None else f' data-value="{html.escape(repr(self.value))}"'
        return f'<td data-field="{self.field}"{value}>{html.escape(self.shown)}</td>'


def percent_cell(field: str, chance: float) -> Cell:
    return Cell(field, f"{100 * chance:.2f} %", chance)


def number_cell(field: str, value: float, digits: int = 4) -> Cell:
    return Cell(field, f"{value:.{digits}f}", value)


def table(table_id: str, headings: Sequence[str], rows: Sequence[Sequence[Cell]],
          best: Optional[int] = None) -> str:
    head = "".join(f"<th>{html.escape(h)}</th>" for h in headings)
    body = "".join(f'<tr data-row="{i}"{" class=best" if i == best else ""}>' + "".join(c.html() for c in row)
                   + "</tr>" for i, row in enumerate(rows))
    return f'<div class=wide><table id="{table_id}"><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table></div>'


def comparison_rows(comparison: Comparison) -> tuple[list[str], list[list[Cell]]]:
    """A row per candidate: the settings that vary, the base unit, the
    simulator's exact chance; for the live session its outcomes, rounds and
    profit; else the simulator's profit and spins."""
    columns = varying(comparison.settings)
    live = bool(comparison.settings)
    headings = [h for _, h, _ in columns] + ["base unit", "suitable", "simulator's exact chance"]
    headings += [*OUTCOMES, "expected rounds", "expected profit"] if live else ["expected spins", "expected profit"]
    rows = []
    for r in comparison.candidates:
        row = [Cell(name, value(r.settings)) for name, _, value in columns if r.settings is not None]
        row += [Cell("base_unit", f"{r.base_unit}", r.base_unit), Cell("suitable", "yes" if r.suitable else
                                                                       f"no, {r.unsuitable}")]
        if r.exact is None:
            rows.append(row + [Cell("none", "-") for _ in headings[len(row):]])
            continue
        row.append(percent_cell("exact_chance", r.exact.chance))
        if r.live is not None:
            row += [percent_cell(o, r.live.outcomes[o]) for o in OUTCOMES]
            row += [number_cell("expected_rounds", r.live.expected_rounds, 1),
                    number_cell("expected_profit", r.live.expected_profit)]
        else:
            row += [number_cell("expected_spins", r.exact.expected_spins, 1),
                    number_cell("expected_profit", r.exact.expected_profit)]
        rows.append(row)
    return headings, rows


def chosen(comparison: Comparison) -> ExactResult | LiveResult | None:
    """The session the report looks into: the exact choice's, live where the comparison is."""
    best = comparison.exact_choice
    if best is None:
        return None
    return best.live if best.live is not None else best.exact


def image(title: str, png: Optional[bytes], missing: str = "") -> str:
    if png is None:
        return f'<p class="missing">{html.escape(title)}: {html.escape(missing)}</p>'
    data = base64.b64encode(png).decode("ascii")
    return f'<figure><img alt="{html.escape(title)}" src="data:image/png;base64,{data}"></figure>'


def drawn(draw: Callable[[Any, str], Any], result: Any, **options: Any) -> bytes:
    """A chart function's PNG, drawn into a folder of its own and read back."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "chart.png")
        written = draw(result, path, **options)
        return pathlib.Path(written if written is not None else path).read_bytes()


def time_rows(result: LiveResult, seconds_per_round: float) -> list[list[Cell]]:
    """The expected time at the table, its spread and its quantiles."""
    mean, sd = result.time_at_table(seconds_per_round)
    rows = [[Cell("what", "expected"), number_cell("minutes", mean / 60, 1)],
            [Cell("what", "standard deviation"), number_cell("minutes", sd / 60, 1)]]
    try:
        spread = result.time_quantiles(seconds_per_round, (0.1, 0.5, 0.9))
    except ValueError as exc:  # too long to walk round by round
        return rows + [[Cell("what", f"quantiles: {exc}")]]
    if spread:
        for q, seconds in zip((0.1, 0.5, 0.9), spread):
            rows.append([Cell("what", f"{100 * q:g}% of sessions end within"), number_cell("minutes", seconds / 60, 1)])
    return rows


def series_rows(series: ExactSeries) -> list[list[Cell]]:
    return [[Cell("what", "sessions at most"), Cell("value", f"{series.sessions}", series.sessions)],
            [Cell("what", "chance of ending below the start"), percent_cell("value", series.below_start)],
            [Cell("what", "chance the series stops early (ruin)"), percent_cell("value", series.stopped_early)],
            [Cell("what", "expected sessions played"), number_cell("value", series.expected_sessions, 2)],
            [Cell("what", "expected profit over the series"), number_cell("value", series.expected_profit)]]


@dataclasses.dataclass(frozen=True, slots=True)
class Report:
    """What a report shows, each part computed by the API."""

    comparison: Comparison
    map: Optional[ChanceMap]  # of the chosen session; None without a suitable candidate
    targets: tuple[float, ...]
    seconds_per_round: float
    series: Optional[ExactSeries] = None  # the series of the chosen session
    series_missing: str = ""  # why there is none


def settings_lines(report: Report) -> list[str]:
    c = report.comparison
    lines = [f"balance {c.initial_balance}, goal {c.goal}, loss limit {c.max_loss}; base units "
             + ", ".join(f"{r.base_unit}" for r in c.base_unit_rows) + f"; exact figures for a {wheel_text(c.wheel)}"]
    if not c.settings:
        lines.append(f"the session compared: {SIMULATOR_SESSION}")
    lines += [f"live session: {session_text(live)}" for live in c.settings]
    return lines


def chosen_line(comparison: Comparison) -> str:
    best = comparison.exact_choice
    if best is None:
        return "No candidate is suitable: there is no session to look into."
    which = "" if best.settings is None else f"the live session ({session_text(best.settings)}), "
    chance = best.live.won if best.live is not None else _exact(best.exact).chance
    return f"The exact figures choose {which}base unit {best.base_unit}: {100 * chance:.4f} % " + \
        ('"Won"' if best.live is not None else "of reaching the goal") + "."


def _exact(result: Optional[ExactResult]) -> ExactResult:
    assert result is not None  # a suitable candidate's
    return result


def html_report(report: Report) -> str:
    """The report as one self-contained HTML page."""
    from . import chart

    c = report.comparison
    headings, rows = comparison_rows(c)
    best = next((i for i, r in enumerate(c.candidates) if r is c.exact_choice), None)
    parts = ["<h1>Sessions compared, exactly</h1>"]
    parts += [f"<p class=settings>{html.escape(line)}</p>" for line in settings_lines(report)]
    parts += ["<h2>The comparison</h2>", table("comparison", headings, rows, best),
              f'<p id="choice">{html.escape(chosen_line(c))}</p>',
              "<h2>The outcomes by base unit</h2>", image("the outcomes by base unit", drawn(chart.write_chart, c))]
    result = chosen(c)
    if result is None or report.map is None:
        return page(parts)
    parts += ["<h2>Goal and loss limit</h2>",
              image("the chance over goal and loss limit",
                    drawn(chart.write_map_chart, report.map, targets=report.targets))]
    parts += distribution_parts(result)
    parts += time_parts(result, report.seconds_per_round)
    parts += ["<h2>An evening of sessions</h2>"]
    if report.series is None:
        parts.append(f'<p class="missing">{html.escape(report.series_missing)}</p>')
    else:
        parts += [f"<p>{html.escape(series_line(report.series))}</p>",
                  table("series", ["", ""], series_rows(report.series))]
    return page(parts)


def series_line(series: ExactSeries) -> str:
    return (f"Up to {series.sessions} sessions in a row, each from the balance the last ended with, the same goal "
            f"({series.goal}) and loss limit ({series.max_loss}); the series stops when the balance cannot cover "
            "the loss limit.")


def distribution_parts(result: ExactResult | LiveResult) -> list[str]:
    """The final balance's distribution and the balance band."""
    from . import chart

    parts = ["<h2>What a session ends with</h2>"]
    draws: tuple[tuple[Callable[[Any, str], Any], str], ...] = (
        (chart.write_distribution_chart, "the final balance's distribution"),
        (chart.write_band_chart, "the balance over the rounds"))
    for draw, title in draws:
        try:
            parts.append(image(title, drawn(draw, result)))
        except ValueError as exc:  # a session too long to walk round by round says so
            parts.append(image(title, None, f"not drawn: {exc}"))
    return parts


def time_parts(result: ExactResult | LiveResult, seconds_per_round: float) -> list[str]:
    if not isinstance(result, LiveResult):
        return ["<h2>Time at the table</h2>",
                f"<p>{html.escape(SIMULATOR_SESSION)} plays no table: it lasts {result.expected_spins:.1f} "
                "spins on average; the live session (--live) has a time at the table.</p>"]
    return ["<h2>Time at the table</h2>",
            f"<p>At {seconds_per_round:g} seconds a round, {result.expected_rounds:.1f} rounds on average:</p>",
            table("time", ["", "minutes"], time_rows(result, seconds_per_round))]


def page(parts: Sequence[str]) -> str:
    return ("<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Sessions compared, exactly</title>"
            f"<style>{STYLE}</style></head><body>\n" + "\n".join(parts) + "\n</body></html>\n")


def write_report(report: Report, path: str | os.PathLike[str]) -> pathlib.Path:
    """Writes the report to `path` (".html" added to a name without an
    extension) and returns the path written."""
    out = pathlib.Path(path)
    if not out.suffix:
        out = out.with_name(out.name + ".html")
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(html_report(report), encoding="utf-8")
    return out


def map_grid(value: Money, cap: Money) -> list[Money]:
    """Five amounts about `value` (half to one and a half times it), none above `cap` nor at 0 to the cent; ints
    stay ints where they are whole."""
    amounts: list[Money] = []
    for k in (0.5, 0.75, 1, 1.25, 1.5):
        scaled = value * k
        amount: Money = int(scaled) if type(value) is int and scaled == int(scaled) else round(scaled, 2)
        if k == 1:
            amount = value
        if 0 < round(amount, 2) and amount <= cap and amount not in amounts:
            amounts.append(amount)
    return amounts


def chosen_settings(comparison: Comparison) -> Optional[LiveSettings]:
    best = comparison.exact_choice
    return None if best is None else best.settings
