"""The reports the report tests read, and the figures the API gives for them."""

import contextlib
import io

from tolvane_analysis import OUTCOMES, LiveSettings, cli, compare_base_units

MONEY = ["--balance", "100", "--goal", "20", "--max-loss", "40", "--base-units", "0.5,1,50"]
# Two modes and two table limits side by side; and the simulator's session alone.
REPORTS = {
    "live": [*MONEY, "--live", "--mode", "Conservative,Agressive", "--table-limit", "10,100", "--target", "0.45",
             "--seconds-per-round", "30", "--sessions", "3"],
    "simulator": [*MONEY, "--target", "0.45", "--sessions", "3"],
}
COMPARED = {
    "live": [LiveSettings([1, 2, 0, 2, 3, mode], limit) for mode in ("Conservative", "Agressive")
             for limit in (10, 100)],
    "simulator": None,
}


def written(kind, folder):
    """The report of REPORTS[kind] written into `folder`, and what the command printed."""
    path = folder / f"{kind}.html"
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
        status = cli.main(["report", *REPORTS[kind], "--quiet", "--html", str(path)])
    assert status == 0, out.getvalue()
    return path, out.getvalue()


def expected_rows(kind):
    """Per row of the comparison table, field -> the API's value (None: no figure)."""
    comparison = compare_base_units([0.5, 1, 50], 100, 20, 40, live=COMPARED[kind])
    rows = []
    for r in comparison.candidates:
        row = {"base_unit": r.base_unit, "exact_chance": None if r.exact is None else r.exact.chance}
        if r.live is not None:
            row.update({o: r.live.outcomes[o] for o in OUTCOMES})
            row.update(expected_rounds=r.live.expected_rounds, expected_profit=r.live.expected_profit)
        elif r.exact is not None and r.settings is None:
            row.update(expected_spins=r.exact.expected_spins, expected_profit=r.exact.expected_profit)
        rows.append(row)
    return comparison, rows


def shown(field, value):
    """How the report shows a figure of `field`."""
    if field in ("exact_chance", *OUTCOMES) or field == "value" and value <= 1:
        return f"{100 * value:.2f} %"
    if field in ("expected_rounds", "expected_spins", "minutes"):
        return f"{value:.1f}"
    if field == "base_unit":
        return f"{value}"
    return f"{value:.4f}"
