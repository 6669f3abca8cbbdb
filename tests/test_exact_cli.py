"""python -m tolvane_analysis, run as a user runs it: table, CSV, chart,
progress and its errors."""

import csv
import importlib.metadata
import io
import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest

from tolvane_analysis import OUTCOMES, cli, exact_chance, exact_live

HOST_SIM = pathlib.Path(__file__).resolve().parent.parent / "host_sim"
SESSION = ["--balance", "100", "--goal", "4", "--max-loss", "40"]


def run(*args, host=False):
    env = dict(os.environ)
    if host:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), str(HOST_SIM)]))
    return subprocess.run([sys.executable, "-m", "tolvane_analysis", *args], capture_output=True, text=True,
                          env=env, timeout=300)


def test_table_csv_and_chart(tmp_path):
    chart, table = tmp_path / "chart.png", tmp_path / "table.csv"
    proc = run(*SESSION, "--base-units", "0.1,0.2,5", "--chart", str(chart), "--csv", str(table))
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert "82.30 %" in next(l for l in lines if l.split()[0] == "0.1")
    assert "no, above the goal" in next(l for l in lines if l.split()[0] == "5")
    assert "exact figures choose: 0.2 (82.5358 %)" in lines
    # Not a terminal: plain progress lines, one per candidate.
    assert proc.stderr.splitlines() == [f"[{i}/3] base unit {u} done" for i, u in ((1, 0.1), (2, 0.2), (3, 5))]

    rows = list(csv.DictReader(table.open()))
    assert [r["base_unit"] for r in rows] == ["0.1", "0.2", "5"]
    assert float(rows[0]["exact_chance"]) == exact_chance(0.1, 100, 4, 40).chance
    assert rows[2]["suitable"] == "no, above the goal" and rows[2]["exact_chance"] == ""
    assert chart.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and chart.stat().st_size > 10000


def test_simulate_adds_the_estimate_and_the_search_choice():
    proc = run(*SESSION, "--base-units", "0.2,1", "--simulate", "--quiet", host=True)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""
    row = next(l for l in proc.stdout.splitlines() if l.split()[0] == "0.2")
    assert row.count("%") == 4  # exact, estimate and the interval's two ends
    assert any(l.startswith("the search would choose: ") for l in proc.stdout.splitlines())


@pytest.mark.parametrize("args, words", [
    ([*SESSION, "--base-units", "0.5,x"], "not a number: 'x'"),
    ([*SESSION, "--base-units", "0.5,,1"], "comma-separated"),
    (["--goal", "4", "--max-loss", "40", "--base-units", "1"], "required: --balance"),
    ([*SESSION, "--base-units", "0,1"], "needs a base unit greater than 0, got 0"),
    ([*SESSION, "--base-units", "0.01", "--max-states", "10"], "raise max_states"),
    ([*SESSION, "--base-units", "1", "--simulate"], "needs the host's modules"),
    ([*SESSION, "--base-units", "1", "--table-limit", "25"], "--table-limit describes the live session: add --live"),
    ([*SESSION, "--base-units", "1", "--live", "--casino", "Sim_casino"], "--casino and --table go together"),
    ([*SESSION, "--base-units", "1", "--live", "--casino", "C", "--table", "T"], "the host's module Ostrel"),
    ([*SESSION, "--base-units", "1", "--live", "--dozens", "4,1"], "no rows for dozen 4"),
    ([*SESSION, "--base-units", "1", "--live", "--mode", "Careful"], "invalid choice: 'Careful'"),
    ([*SESSION, "--base-units", "1", "--live", "--seconds-per-round", "0"], "must be greater than 0"),
])
def test_bad_input_gets_one_clear_line(args, words):
    proc = run(*args)
    assert proc.returncode in (1, 2)
    assert "Traceback" not in proc.stderr
    assert words in proc.stderr.splitlines()[-1]


LIVE = ["--balance", "100", "--goal", "20", "--max-loss", "40", "--base-units", "0.5,1,50", "--live"]


def test_live_session_outcomes_and_choice(tmp_path):
    table = tmp_path / "table.csv"
    proc = run(*LIVE, "--table-limit", "10", "--switch-after", "3", "--seconds-per-round", "30", "--quiet",
               "--csv", str(table), "--chart", str(tmp_path / "chart.png"))
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert "live session: settings [1, 2, 3, 2, 3, 'Agressive'], table limit 10 a dozen; every round reads a result" \
        in lines
    expected = exact_live(0.5, 100, 20, 40, [1, 2, 3, 2, 3, "Agressive"], 10)
    row = next(l for l in lines if l.split()[0] == "0.5")
    shown = [f"{100 * expected.outcomes[o]:.2f}" for o in OUTCOMES]
    assert row.split()[3:11:2] == shown
    mean, sd = expected.time_at_table(30)
    assert row.endswith(f"{mean / 60:.1f} min ({sd / 60:.1f} min)")
    # The table limit makes the live choice differ from the simulator's.
    assert "exact figures choose for the live session: 1 (45.7513 % Won)" in proc.stdout
    assert "exact figures choose: 0.5 (48.4" in proc.stdout
    rows = list(csv.DictReader(table.open()))
    assert float(rows[0]["live_table_limit"]) == expected.outcomes["Table Limit"]
    assert rows[2]["live_won"] == ""


def test_live_table_limit_from_the_host():
    import Ostrel

    proc = run(*LIVE, "--casino", "Sim_casino", "--table", "Sim_table", "--mode", "Conservative", "--quiet",
               host=True)
    assert proc.returncode == 0, proc.stderr
    limit = Ostrel.max_bets("Sim_casino", "Sim_table")[5]
    assert f"live session: settings [1, 2, 0, 2, 3, 'Conservative'], table limit {limit} a dozen" in proc.stdout


def test_console_entry_point():
    try:
        dist = importlib.metadata.distribution("tolvane-strategy")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("the wheel is not installed here (the modules come from a build folder): no console script")
    (point,) = [e for e in dist.entry_points if e.group == "console_scripts" and e.name == "tolvane-analysis"]
    assert point.value == "tolvane_analysis.cli:main"
    scripts = pathlib.Path(sysconfig.get_path("scripts"))
    command = next((p for p in (scripts / "tolvane-analysis", scripts / "tolvane-analysis.exe") if p.exists()), None)
    assert command is not None, f"no tolvane-analysis in {scripts}"
    proc = subprocess.run([str(command), *SESSION, "--base-units", "0.1", "--quiet"], capture_output=True,
                          text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert "82.30 %" in proc.stdout


class Terminal(io.StringIO):
    def isatty(self):
        return True


def test_progress_bar_on_a_terminal():
    pytest.importorskip("tqdm")
    stream = Terminal()
    progress = cli.Progress(2, stream)
    progress(0, 0.5)
    progress(1, 1)
    progress.close()
    shown = stream.getvalue()
    assert "2/2" in shown and "base unit 1" in shown and "done" not in shown
