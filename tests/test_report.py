"""The HTML report as a file: self-contained (no script, nothing fetched,
every chart a PNG inside it) and holding the API's figures."""

import base64
import html.parser
import subprocess
import sys

import pytest

pytest.importorskip("matplotlib")

from report_support import REPORTS, expected_rows, shown, written  # noqa: E402
from tolvane_analysis import exact_live, exact_series, report  # noqa: E402


class Page(html.parser.HTMLParser):
    """The tags of a page, and its tables' cells by table id and row."""

    def __init__(self, text):
        super().__init__()
        self.tags, self.tables = [], {}
        self._table = self._cell = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if tag == "table":
            self._table = self.tables.setdefault(attrs.get("id"), [])
        elif tag == "tr" and "data-row" in attrs:
            self._table.append({})
        elif tag == "td":
            self._cell = [attrs["data-field"], attrs.get("data-value"), ""]

    def handle_data(self, data):
        if self._cell is not None:
            self._cell[2] += data

    def handle_endtag(self, tag):
        if tag == "td":
            field, value, text = self._cell
            self._table[-1][field] = (text, value)
            self._cell = None


@pytest.fixture(scope="module", params=sorted(REPORTS))
def made(request, tmp_path_factory):
    path, printed = written(request.param, tmp_path_factory.mktemp("report"))
    return request.param, Page(path.read_text(encoding="utf-8")), printed, path


def test_the_report_holds_everything_it_shows(made):
    _, page, printed, path = made
    assert f"report written to {path}" in printed.splitlines()
    assert not [t for t, _ in page.tags if t in ("script", "link", "iframe", "object", "embed")]
    sources = [a.get("src") or a.get("href") for _, a in page.tags if a.get("src") or a.get("href")]
    images = [a["src"] for t, a in page.tags if t == "img"]
    # The outcomes, the map, the final balance's distribution and the balance band.
    assert sources == images and len(images) == 4
    for src in images:
        head, data = src.split(",", 1)
        assert head == "data:image/png;base64"
        assert base64.b64decode(data, validate=True)[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_comparison_table_holds_the_apis_figures(made):
    kind, page, printed, _ = made
    comparison, expected = expected_rows(kind)
    rows = page.tables["comparison"]
    assert len(rows) == len(expected)
    for got, want in zip(rows, expected):
        for field, value in want.items():
            if value is None:
                continue
            text, exact = got[field]
            assert (text, exact) == (shown(field, value), repr(value)), field
    if kind == "live":
        assert [(r["mode"][0], r["table_limit"][0]) for r in rows] == [
            (c.settings.settings[5], str(c.settings.table_limit)) for c in comparison.candidates]
    assert report.chosen_line(comparison) in printed


def test_the_time_at_the_table_is_the_chosen_sessions(made):
    kind, page, _, path = made
    if kind == "simulator":  # the simulator's session plays at no table
        assert "time" not in page.tables and "plays no table" in path.read_text(encoding="utf-8")
        return
    comparison, _ = expected_rows(kind)
    best = comparison.exact_choice
    live = exact_live(best.base_unit, 100, 20, 40, best.settings.settings, best.settings.table_limit)
    mean, sd = live.time_at_table(30)
    rows = page.tables["time"]
    quantiles = [s / 60 for s in live.time_quantiles(30, (0.1, 0.5, 0.9))]
    assert [float(r["minutes"][1]) for r in rows] == [mean / 60, sd / 60, *quantiles]
    assert [r["minutes"][0] for r in rows] == [f"{m:.1f}" for m in (mean / 60, sd / 60, *quantiles)]


def test_the_series_is_the_apis(made):
    kind, page, _, _ = made
    comparison, _ = expected_rows(kind)
    best = comparison.exact_choice
    got = exact_series(best.base_unit, 100, 20, 40, 3, live=best.settings)
    values = [float(r["value"][1]) for r in page.tables["series"]]
    assert values == [got.sessions, got.below_start, got.stopped_early, got.expected_sessions, got.expected_profit]


@pytest.mark.parametrize("value, cap, grid", [
    (20, 100, [10, 15, 20, 25, 30]),
    (40, 50, [20, 30, 40, 50]),  # none above the balance
    (5, 100, [2.5, 3.75, 5, 6.25, 7.5]),  # ints where whole, else to the cent
    (0.03, 100, [0.01, 0.02, 0.03, 0.04]),  # no amount twice once rounded to the cent (0.045 is 0.04)
    (0.5, 100, [0.25, 0.38, 0.5, 0.62, 0.75]),
])
def test_the_maps_default_grid_lies_about_the_players_amount(value, cap, grid):
    got = report.map_grid(value, cap)
    assert got == grid and [type(v) for v in got] == [type(v) for v in grid]


@pytest.mark.parametrize("args, words", [
    (["--sessions", "0"], "--sessions needs 1 or more"),
    (["--live", "--mode", "Careful"], "invalid choice: 'Careful'"),
    (["--live", "--table-limit", "10,0"], "table limit"),
    (["--seconds-per-round", "30"], "--seconds-per-round describes the live session: add --live"),
    (["--goals", "5:1:1"], "a stop not below the start"),
])
def test_bad_input_gets_one_line_and_no_file(args, words, tmp_path):
    out = tmp_path / "r.html"
    proc = subprocess.run([sys.executable, "-m", "tolvane_analysis", "report", *REPORTS["simulator"][:8],
                           "--html", str(out), "--quiet", *args], capture_output=True, text=True, timeout=300)
    assert (proc.returncode, proc.stdout) == (2, "")
    assert len(proc.stderr.splitlines()) == 1 and proc.stderr.startswith("error: ") and words in proc.stderr
    assert not out.exists()
