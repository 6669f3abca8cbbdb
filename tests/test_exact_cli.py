"""python -m tolvane_analysis, run as a user runs it: table, CSV, chart,
progress and its errors; and its map command."""

import csv
import importlib.metadata
import io
import os
import pathlib
import re
import subprocess
import sys
import sysconfig

import pytest

from tolvane_analysis import (OUTCOMES, LiveSettings, chance_map, chart, cli, compare_base_units, exact_chance,
                              exact_live, loss_limit_for)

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
    # 1 where the host's modules are missing, 2 for what cannot be solved.
    assert proc.returncode == (1 if "host's module" in words else 2)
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
    own = subprocess.run([str(command), "map", "-h"], capture_output=True, text=True, timeout=300)
    assert own.returncode == 0 and own.stdout.startswith("usage: tolvane-analysis map "), own.stdout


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


MAP = ["map", "--balance", "100", "--base-unit", "1", "--goals", "2:10:2", "--max-losses", "10:50:10"]


def test_map_table_csv_chart_and_target(tmp_path):
    chart, table = tmp_path / "map.png", tmp_path / "map.csv"
    proc = run(*MAP, "--target", "0.8", "--chart", str(chart), "--csv", str(table))
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""  # not a terminal: no progress
    lines = proc.stdout.splitlines()
    header = next(l for l in lines if l.split()[:1] == ["goal"])
    assert header.split() == ["goal", "10", "20", "30", "40", "50"]
    row = next(l for l in lines if l.split()[:1] == ["4"])
    assert row.split()[4] == f"{100 * exact_chance(1, 100, 4, 40).chance:.2f}"
    found = loss_limit_for(0.8, 1, 100, 4)
    assert f"least loss limit for 80 % at goal 4: {found.max_loss} ({100 * found.chance:.4f} %)" in lines

    rows = list(csv.DictReader(table.open()))
    assert len(rows) == 25 and (rows[0]["goal"], rows[0]["max_loss"]) == ("2", "10")
    entry = next(r for r in rows if (r["goal"], r["max_loss"]) == ("6", "30"))
    assert float(entry["exact_chance"]) == exact_chance(1, 100, 6, 30).chance
    assert chart.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and chart.stat().st_size > 10000


@pytest.mark.parametrize("text, values", [
    ("10:50:10", [10, 20, 30, 40, 50]), ("0.1:0.5:0.1", [0.1, 0.2, 0.3, 0.4, 0.5]), ("5:5:1", [5]),
    ("1:2:0.5", [1.0, 1.5, 2.0]), ("3,7.5", [3, 7.5]),
])
def test_ranges_count_in_decimal(text, values):
    got = cli.number_range(text)
    assert got == values and [type(v) for v in got] == [type(v) for v in values]


@pytest.mark.parametrize("args, words", [
    ([*MAP[:5], "--goals", "10:5:1", "--max-losses", "10"], "a stop not below the start"),
    ([*MAP[:5], "--goals", "1:x:1", "--max-losses", "10"], "not a number: 'x'"),
    ([*MAP[:5], "--goals", "1:9", "--max-losses", "10"], "START:STOP:STEP"),
    ([*MAP[:5], "--goals", "0:1:0.00001", "--max-losses", "10"], "more than 10000 values"),
    ([*MAP, "--target", "1.5"], "a chance from 0 to 1"),
    (["map", "--balance", "100", "--base-unit", "0", "--goals", "4", "--max-losses", "40"],
     "needs a base unit greater than 0, got 0"),
    (["map", "--balance", "100", "--base-unit", "0.01", "--goals", "4", "--max-losses", "40", "--max-states", "10"],
     "raise max_states"),
    (["map", "--balance", "100", "--goals", "4", "--max-losses", "40"], "required: --base-unit"),
    ([*MAP, "--mode", "Conservative"], "--mode describes the live session: add --live"),
    ([*MAP, "--switch-after", "3"], "--switch-after describes the live session: add --live"),
    ([*MAP, "--live", "--casino", "Sim_casino"], "--casino and --table go together"),
    ([*MAP, "--casino", "C", "--table", "T"], "the host's module Ostrel"),
    ([*MAP, "--table-limit", "10", "--casino", "C", "--table", "T"], "--table-limit or --casino/--table, not both"),
    ([*MAP, "--live", "--dozens", "4,1"], "no rows for dozen 4"),
])
def test_map_bad_input_gets_one_clear_line(args, words):
    proc = run(*args)
    assert proc.returncode == (1 if "host's module" in words else 2)
    assert "Traceback" not in proc.stderr
    assert words in proc.stderr.splitlines()[-1]


def test_map_progress_bar_on_a_terminal():
    pytest.importorskip("tqdm")
    stream = Terminal()
    progress = cli.MapProgress(stream, total=4)
    progress.states(100, 400)  # a long first solve moves the bar before any entry is done
    assert "states 100/400" in stream.getvalue()
    progress(1, 4)
    progress(4, 4)
    progress.close()
    assert "4/4" in stream.getvalue()
    quiet = cli.MapProgress(io.StringIO())
    quiet(1, 4)
    quiet.close()
    assert quiet.stream.getvalue() == ""


MAP_INTERRUPTED = """
import sys
sys.path.insert(0, {here!r})
import interrupts
from tolvane_analysis import cli
def stop(*_):
    raise KeyboardInterrupt
with interrupts.after(0.3, stop):
    code = cli.main(["map", "--balance", "1000", "--base-unit", "0.01", "--goals", "40", "--max-losses", "300",
                     "--max-states", str(10**12), *{live!r}])
print("status", code)
"""


@pytest.mark.parametrize("live", [[], ["--live", "--mode", "Conservative", "--table-limit", "100"]])
def test_map_ends_on_a_signal(live):
    code = MAP_INTERRUPTED.format(here=str(pathlib.Path(__file__).resolve().parent / "oracles"), live=live)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert proc.stdout.strip() == "status 130" and proc.stderr.strip() == "interrupted", proc.stderr


TARGET_INTERRUPTED = """
import sys
sys.path.insert(0, {here!r})
import interrupts
from tolvane_analysis import cli
def stop(*_):
    raise KeyboardInterrupt
with interrupts.after(2.0, stop):
    code = cli.main(["map", "--balance", "1000", "--base-unit", "0.05", "--goals", "100", "--max-losses", "1",
                     "--target", "0.9", "--max-states", str(10**12)])
print("status", code)
"""


def test_an_interrupted_target_search_prints_the_map_first():
    # The map of one entry is done at once; the search's first solve, at the whole balance, is not.
    code = TARGET_INTERRUPTED.format(here=str(pathlib.Path(__file__).resolve().parent / "oracles"))
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    lines = proc.stdout.strip().splitlines()
    assert lines[-1] == "status 130" and proc.stderr.strip() == "interrupted", proc.stderr
    assert lines[0].startswith("chance of reaching the goal (%), base unit 0.05, balance 1000")
    assert not any(line.startswith("least loss limit") for line in lines)


HEAVY_ZERO = "# zero eight times as likely\n8,\n" + "1 1 1 1 1 1 1 1 1 1 1 1  # dozen 1\n" * 3


def test_a_wheel_file_solves_both_commands_for_its_odds(tmp_path):
    wheel = tmp_path / "odds.txt"
    wheel.write_text(HEAVY_ZERO)
    odds = [8] + [1] * 36
    proc = run(*SESSION, "--base-units", "0.2,1", "--quiet", "--wheel", str(wheel))
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert lines[0].endswith(f"exact figures for the wheel in {wheel}")
    row = next(l for l in lines if l.split()[0] == "1")
    assert f"{100 * exact_chance(1, 100, 4, 40, wheel=odds).chance:.2f} %" in row
    assert exact_chance(1, 100, 4, 40, wheel=odds).chance < exact_chance(1, 100, 4, 40).chance - 0.05

    proc = run(*MAP[:5], "--goals", "4,8", "--max-losses", "20,40", "--target", "0.6", "--wheel", str(wheel))
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert lines[-1] == f"wheel: {wheel}"
    row = next(l for l in lines if l.split()[:1] == ["4"])
    assert row.split()[2] == f"{100 * exact_chance(1, 100, 4, 40, wheel=odds).chance:.2f}"
    found = loss_limit_for(0.6, 1, 100, 4, wheel=odds)
    assert f"least loss limit for 60 % at goal 4: {found.max_loss} ({100 * found.chance:.4f} %)" in lines
    assert run(*MAP[:5], "--goals", "4", "--max-losses", "40").stdout.splitlines()[-1] == "fair single-zero wheel"


@pytest.mark.parametrize("text, words", [
    ("1 " * 36, "holds 36 numbers, not the 37 odds of 0 to 36"),
    ("1, " * 38, "holds 38 numbers"),
    ("1 " * 36 + "x", "the odds of number 36: not a number: 'x'"),
    ("-1 " + "1 " * 36, "the odds of number 0: 0 or more, got '-1'"),
    ("1 " * 36 + "nan", "the odds of number 36: a finite number, got 'nan'"),
    ("1 " * 36 + "-inf", "the odds of number 36: a finite number, got '-inf'"),
    ("1 " * 36 + "# 1", "holds 36 numbers"),
    (None, "cannot read"),
])
def test_a_malformed_wheel_file_gets_one_clear_line(tmp_path, text, words):
    wheel = tmp_path / "odds.txt"
    if text is not None:
        wheel.write_text(text)
    for command in ([*SESSION, "--base-units", "1"], [*MAP[:5], "--goals", "4", "--max-losses", "40"]):
        proc = run(*command, "--wheel", str(wheel))
        assert proc.returncode == 2 and "Traceback" not in proc.stderr
        assert "error: argument --wheel: " in proc.stderr.splitlines()[-1] and words in proc.stderr.splitlines()[-1]


def test_a_wheel_file_the_session_cannot_win_on_gets_one_clear_line(tmp_path):
    wheel = tmp_path / "odds.txt"
    wheel.write_text("1 " + "0 " * 24 + "1 " * 12)  # zero and dozen 3 alone
    for command in ([*SESSION, "--base-units", "1"], [*MAP[:5], "--goals", "4", "--max-losses", "40"],
                    [*MAP[:5], "--goals", "4", "--max-losses", "40", "--live", "--dozens", "1,2"]):
        proc = run(*command, "--wheel", str(wheel))
        assert proc.returncode == 2 and "Traceback" not in proc.stderr
        assert proc.stderr.splitlines() == [proc.stderr.splitlines()[-1]]  # one line
        assert proc.stderr.startswith("error: ") and "no number of dozen 1 or 2" in proc.stderr
    # The live session on dozens 2 and 3 wins on that wheel.
    proc = run(*MAP[:5], "--goals", "4", "--max-losses", "40", "--live", "--dozens", "2,3", "--wheel", str(wheel))
    assert proc.returncode == 0, proc.stderr
    won = exact_live(1, 100, 4, 40, [2, 3, 0, 2, 3, "Agressive"], wheel=[1] + [0] * 24 + [1] * 12).won
    assert f"{100 * won:.2f}" in proc.stdout and proc.stdout.splitlines()[-1] == f"wheel: {wheel}"


def test_version_is_the_installed_distributions():
    proc = run("--version")
    assert proc.returncode == 0, proc.stderr
    try:
        version = importlib.metadata.version("tolvane-strategy")
    except importlib.metadata.PackageNotFoundError:  # modules from a build folder
        version = "(not installed, no version)"
    assert proc.stdout == f"tolvane-analysis {version}\n"


@pytest.mark.parametrize("name", sorted(cli.COMMANDS))
def test_help_lists_each_command_under_the_programs_name(name):
    assert "map" in cli.COMMANDS
    listed = run("-h").stdout.splitlines()
    assert any(re.fullmatch(r"  tolvane-analysis +compare base units: .+", line) for line in listed)
    assert any(re.fullmatch(rf"  tolvane-analysis {name} +\w.+", line) for line in listed), listed
    own = run(name, "-h")
    assert own.returncode == 0 and own.stdout.startswith(f"usage: tolvane-analysis {name} "), own.stdout


def run_into_closed_pipe(*args, cwd):
    """The command with its stdout a pipe whose reader has already gone."""
    read, write = os.pipe()
    os.close(read)
    try:
        return subprocess.run([sys.executable, "-m", "tolvane_analysis", *args], stdout=write,
                              stderr=subprocess.PIPE, text=True, cwd=cwd, timeout=300)
    finally:
        os.close(write)


PNG = b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("args, files", [
    ([*SESSION, "--base-units", "0.1,5", "--quiet", "--csv", "table.csv", "--chart", "chart.png"],
     {"table.csv": b"base_unit,suitable,", "chart.png": PNG}),
    ([*MAP, "--target", "0.8", "--csv", "map.csv", "--chart", "map.png"],
     {"map.csv": b"goal,max_loss,", "map.png": PNG}),
    (["-h"], {}),
    (["map", "-h"], {}),
])
def test_closed_pipe_ends_quietly_with_the_files_written(tmp_path, args, files):
    proc = run_into_closed_pipe(*args, cwd=tmp_path)
    assert (proc.returncode, proc.stderr) == (cli.READER_GONE, "")
    assert {p.name: p.read_bytes()[:len(files[p.name])] for p in tmp_path.iterdir()} == files


@pytest.mark.parametrize("args", [[*SESSION, "--base-units", "0.1", "--quiet"], MAP])
def test_chart_without_an_extension_says_the_name_it_wrote(tmp_path, args):
    proc = run(*args, "--chart", str(tmp_path / "chart"))
    assert proc.returncode == 0, proc.stderr
    assert f"chart written to {tmp_path / 'chart.png'}" in proc.stdout.splitlines()
    assert [p.name for p in tmp_path.iterdir()] == ["chart.png"]
    assert (tmp_path / "chart.png").read_bytes()[:8] == PNG


LIVE_MAP = ["map", "--balance", "100", "--base-unit", "1", "--goals", "5,10", "--max-losses", "20:60:20",
            "--live", "--mode", "Conservative", "--switch-after", "3", "--table-limit", "10"]


def grid_row(lines, title, goal):
    """The row of `goal` in the table under `title`."""
    start = lines.index(title)
    return next(l for l in lines[start + 1:] if l.split()[:1] == [str(goal)]).split()[1:]


def test_live_map_table_csv_chart_and_target(tmp_path):
    chart_file, table = tmp_path / "map.png", tmp_path / "map.csv"
    proc = run(*LIVE_MAP, "--target", "0.6", "--chart", str(chart_file), "--csv", str(table))
    assert proc.returncode == 0, proc.stderr
    live = LiveSettings([1, 2, 3, 2, 3, "Conservative"], 10)
    expected = chance_map(1, 100, [5, 10], [20, 40, 60], live=live)
    lines = proc.stdout.splitlines()
    assert lines[0] == "live session: settings [1, 2, 3, 2, 3, 'Conservative'], table limit 10 a dozen; " \
                       "every round reads a result"
    won = next(l for l in lines if l.startswith('chance of "Won" (%)'))
    for i, goal in enumerate((5, 10)):
        assert grid_row(lines, won, goal) == [f"{100 * c:.2f}" for c in expected.chance[i]]
        assert grid_row(lines, 'chance of "Table Limit" (%)', goal) == \
            [f"{100 * o['Table Limit']:.2f}" for o in expected.outcomes[i]]
        assert grid_row(lines, "expected profit per session", goal) == \
            [f"{p:.3f}" for p in expected.expected_profit[i]]
    assert any(o["Table Limit"] > 0.01 for row in expected.outcomes for o in row)  # the limit bites
    assert 'chance of "Tied": 0 in every entry' in lines
    found = loss_limit_for(0.6, 1, 100, 10, live=live)
    assert f"least loss limit for 60 % at goal 10: {found.max_loss} ({100 * found.won:.4f} % Won)" in lines

    with table.open() as f:
        reader = csv.DictReader(f)
        rows = list(reader)
    assert reader.fieldnames == ["goal", "max_loss", "live_won", "live_lost", "live_tied", "live_table_limit",
                                 "live_expected_profit", "live_expected_rounds"]
    assert len(rows) == 6
    entry = next(r for r in rows if (r["goal"], r["max_loss"]) == ("10", "60"))
    one = exact_live(1, 100, 10, 60, live.settings, 10)
    assert [float(entry[f"live_{o.lower().replace(' ', '_')}"]) for o in OUTCOMES] == \
        [one.outcomes[o] for o in OUTCOMES]
    assert float(entry["live_expected_rounds"]) == one.expected_rounds
    assert chart_file.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and chart_file.stat().st_size > 10000


def chart_titles(monkeypatch):
    titles = []
    saved = chart._saved

    def keep_title(plt, fig, path):
        titles.append(fig.get_suptitle())
        return saved(plt, fig, path)

    monkeypatch.setattr(chart, "_saved", keep_title)
    return titles


NOTE = ("note: the simulator's session ignores the table limit of {} units a dozen; --live solves the session at "
        "that table")


@pytest.mark.parametrize("table", [["--table-limit", "25"], ["--casino", "Sim_casino", "--table", "Sim_table"]])
def test_the_simulators_map_at_a_table_says_it_ignores_the_limit(table, tmp_path, monkeypatch, capsys):
    import Ostrel

    limit = 25 if table[0] == "--table-limit" else Ostrel.max_bets("Sim_casino", "Sim_table")[5]
    titles = chart_titles(monkeypatch)
    assert cli.main([*MAP, *table, "--quiet", "--chart", str(tmp_path / "map.png")]) == 0
    lines = capsys.readouterr().out.splitlines()
    assert lines[0] == NOTE.format(limit)
    # The figures are still the simulator's, and its chart says so too.
    assert grid_row(lines, lines[1], 4)[3] == f"{100 * exact_chance(1, 100, 4, 40).chance:.2f}"
    assert titles and NOTE.format(limit) in titles[0]


def test_the_live_maps_chart_names_its_mode_and_table(tmp_path, monkeypatch, capsys):
    titles = chart_titles(monkeypatch)
    assert cli.main([*LIVE_MAP, "--quiet", "--chart", str(tmp_path / "map.png")]) == 0
    assert "note:" not in capsys.readouterr().out
    assert 'chance of "Won"' in titles[0] and "mode Conservative" in titles[0]
    assert "table limit 10 units a dozen" in titles[0]
    # Without a table limit the simulator's chart has no note.
    cli.main([*MAP, "--quiet", "--chart", str(tmp_path / "plain.png")])
    assert "note" not in titles[1] and titles[1].endswith('without "Conservative" (the simulator\'s); fair single-zero wheel')


SIDE = ["--balance", "100", "--goal", "20", "--max-loss", "40", "--base-units", "0.5,50", "--live", "--quiet"]


def test_live_settings_side_by_side(tmp_path):
    table = tmp_path / "table.csv"
    proc = run(*SIDE, "--mode", "Conservative,Agressive", "--table-limit", "10,100", "--dozens", "1,2",
               "--dozens", "3,1", "--csv", str(table))
    assert proc.returncode == 0, proc.stderr
    compared = [LiveSettings([*pair, 0, 2, 3, mode], limit) for mode in ("Conservative", "Agressive")
                for limit in (10, 100) for pair in ([1, 2], [3, 1])]
    expected = compare_base_units([0.5, 50], 100, 20, 40, live=compared)
    lines = proc.stdout.splitlines()
    head = next(l for l in lines if "base unit" in l and "Won" in l)
    assert head.split()[:6] == ["mode", "table", "limit", "dozens", "base", "unit"]
    rows = [l.split() for l in lines if l.split()[:1] in (["Conservative"], ["Agressive"])]
    assert [(r[0], r[1], r[2], r[3]) for r in rows] == [
        (s.settings[5], str(s.table_limit), f"{s.settings[0]},{s.settings[1]}", str(u))
        for s in compared for u in (0.5, 50)]
    for row, candidate in zip(rows, expected.candidates):
        if candidate.suitable:
            assert row[6:14:2] == [f"{100 * candidate.live.outcomes[o]:.2f}" for o in OUTCOMES]
        else:
            assert row[4:] == ["no,", "above", "the", "goal"]
    best = expected.exact_choice
    assert (f"exact figures choose for the live session: mode {best.settings.settings[5]}, table limit "
            f"{best.settings.table_limit}, dozens {best.settings.settings[0]},{best.settings.settings[1]}, "
            f"base unit {best.base_unit} ({100 * best.live.won:.4f} % Won)") in lines
    # The simulator's table once, a row per base unit.
    assert sum(1 for l in lines if l.split()[:2] == ["0.5", "yes"]) == 1

    with table.open() as f:
        reader = csv.DictReader(f)
        got = list(reader)
    assert reader.fieldnames[:4] == ["mode", "table_limit", "dozens", "base_unit"]
    assert "switch_after" not in reader.fieldnames  # only what varies
    assert len(got) == len(expected.candidates)
    for row, candidate in zip(got, expected.candidates):
        assert (row["mode"], row["table_limit"], row["dozens"]) == (
            candidate.settings.settings[5], str(candidate.settings.table_limit),
            f"{candidate.settings.settings[0]},{candidate.settings.settings[1]}")
        assert row["live_won"] == ("" if candidate.live is None else repr(candidate.live.won))


@pytest.mark.parametrize("args, words", [
    ([*SIDE, "--mode", "Conservative,Careful"], "invalid choice: 'Careful'"),
    ([*SIDE, "--table-limit", "10,0"], "table limit"),
    ([*SIDE, "--dozens", "1,2", "--dozens", "4,1"], "no rows for dozen 4"),
    ([*SIDE, "--table-limit", "10,20", "--casino", "C", "--table", "T"], "--table-limit or --casino/--table"),
    ([*MAP, "--live", "--mode", "Conservative,Agressive"], "--mode takes one value here"),
    ([*MAP, "--live", "--table-limit", "10,20"], "--table-limit takes one value here"),
    ([*MAP, "--live", "--dozens", "1,2", "--dozens", "2,3"], "--dozens takes one value here"),
])
def test_side_by_side_bad_input_gets_one_clear_line(args, words):
    proc = run(*args)
    assert (proc.returncode, proc.stdout) == (2, "")
    assert len(proc.stderr.splitlines()) == 1 and words in proc.stderr, proc.stderr
