"""The demo's live-session and form-installation sections, run against the
stand-in host in host_sim/."""

import difflib
import os
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def add_live_arguments(parser):
    group = parser.add_argument_group("live session at the simulated table")
    group.add_argument("--live-base-unit", type=float, default=0.5)
    group.add_argument("--live-balance", type=float, default=200)
    group.add_argument("--live-goal", type=float, default=10)
    group.add_argument("--live-max-loss", type=float, default=100)
    group.add_argument("--dozens", default="1,2", help="pair before the switch, e.g. 1,2")
    group.add_argument("--switch-after", type=int, default=3, help="losses in a row before switching (0: never)")
    group.add_argument("--dozens-after", default="2,3", help="pair after the switch")
    group.add_argument("--mode", default="Conservative", choices=["Conservative", "Agressive"])
    group.add_argument("--realtime", action="store_true", help="keep the real pauses between clicks")
    group.add_argument("--out", default=str(ROOT / "out" / "demo"), help="folder for records, mail and plot")


def _step_of(units_per_dozen):
    """The step whose per-dozen stake is this many units, by the module's own plan."""
    import Tolvane

    units = round(units_per_dozen)
    if units <= 0:
        return 0
    step = 1
    while Tolvane.amount_per_dozen(step) < units:
        step += 1
    return step


def _exact_outcomes(args, settings, table_limit):
    """The session's exact outcomes on a fair wheel, printed before it is played."""
    import tolvane_analysis

    exact = tolvane_analysis.exact_live(args.live_base_unit, args.live_balance, args.live_goal,
                                        args.live_max_loss, settings, table_limit)
    print(f"exact outcomes on a fair wheel, table limit {table_limit} a dozen, every round reading a result: "
          + ", ".join(f"{o} {100 * p:.2f} %" for o, p in exact.outcomes.items()))
    print(f"  expected rounds {exact.expected_rounds:.1f} (sd {exact.rounds_sd:.1f}), expected profit "
          f"{exact.expected_profit:.2f}; the simulator's session (dozens 1 and 2, no limit, never "
          f"\"Conservative\") reaches the goal "
          f"{100 * tolvane_analysis.exact_chance(args.live_base_unit, args.live_balance, args.live_goal, args.live_max_loss).chance:.2f} %")
    return exact


def live_section(args, seed):
    import Live_Graph
    import Ostrel
    import sim_reset
    import Tolvane
    from virtual_clock import VirtualClock

    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    table = sim_reset.reset_all(seed, wheel_seed=seed, out_dir=out, casino="Demo_casino",
                                table_name="Demo_table", currency="EUR", balance=args.live_balance)
    if not args.realtime:
        Tolvane.time = VirtualClock()
    first = [int(d) for d in args.dozens.split(",")]
    after = [int(d) for d in args.dozens_after.split(",")]
    settings = first + [args.switch_after] + (after if args.switch_after else [0, 0]) + [args.mode]
    print(f"\n== Live session at the simulated table (seed {seed}, "
          f"{'real pauses' if args.realtime else 'virtual clock'}) ==")
    print(f"base unit {args.live_base_unit}, balance {args.live_balance}, goal {args.live_goal}, "
          f"loss limit {args.live_max_loss}, settings {settings}")
    exact = _exact_outcomes(args, settings, Ostrel.max_bets("Demo_casino", "Demo_table")[5])
    Tolvane.Tolvane_Strategy("Demo_casino", "Demo_table", "EUR", args.live_base_unit, args.live_balance,
                             args.live_goal, args.live_max_loss, settings, "player@example.com", "demo",
                             True)
    print(f"{'round':>5} {'step':>4} {'pair':>5} {'stake':>8} {'number':>6} {'result':>6} {'balance':>9}")
    for r in table.rounds:
        pair = sorted(r.dozens)
        units = r.dozens[pair[0]] / args.live_base_unit if pair else 0
        won = (r.number - 1) // 12 + 1 in pair if 1 <= r.number <= 36 else False
        print(f"{r.index:>5} {_step_of(units):>4} {'/'.join(map(str, pair)):>5} {r.staked:>8.2f} "
              f"{r.number:>6} {'win' if won else 'loss':>6} {r.balance:>9.2f}")
    record = table.saved_records[-1]
    print(f"outcome: {record[7]} after {len(table.rounds)} rounds, balance {record[6]} "
          f"(started at {record[4]}, took {record[8]})")
    print(f"the exact figures gave \"{record[7]}\" {100 * exact.outcomes[record[7]]:.2f} % of sessions, "
          f"and {exact.expected_rounds:.1f} rounds on average")
    graph = Live_Graph.graphs[-1] if Live_Graph.graphs else None
    if graph is not None and graph.png_path:
        print(f"balance plot: {graph.png_path}")
    for path in table.files:
        print(f"stored by the host: {path}")
    return record[7]


def report_section(args):
    """The report for a browser, by the command line a player would type:
    the live session's modes and two table limits side by side."""
    from tolvane_analysis import cli

    out = pathlib.Path(args.out) / "report.html"
    command = ["report", "--balance", str(args.live_balance), "--goal", str(args.live_goal),
               "--max-loss", str(args.live_max_loss), "--base-units", f"{args.live_base_unit},1,2",
               "--live", "--mode", "Conservative,Agressive", "--table-limit", "10,100",
               "--dozens", args.dozens, "--switch-after", str(args.switch_after), "--dozens-after", args.dozens_after,
               "--seconds-per-round", "40", "--target", "0.45", "--quiet", "--html", str(out)]
    print(f"\n== The report for a browser: tolvane-analysis {' '.join(command)} ==")
    status = cli.main(command)
    if status != 0:
        raise RuntimeError(f"the report command ended with status {status}")
    print(f"open {out} in a browser: one file, nothing fetched")
    return out


def install_section(args):
    """Installs the strategy into a copy of the sample host form, in a child
    interpreter: importing the installer rewrites the files it finds."""
    target = pathlib.Path(args.out) / "form"
    if target.exists():
        shutil.rmtree(target)
    shutil.copytree(ROOT / "host_sim" / "form", target)
    before = {p.name: p.read_text().splitlines() for p in target.glob("*.*")}
    code = f"import sys; sys._MEIPASS = {str(target)!r}; import Add_strategy_Tolvane"
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ))
    print(f"\n== Strategy installed into a copy of the sample form: {target} ==")
    if proc.stdout.strip():
        print("installer said:", proc.stdout.strip())
    if proc.returncode != 0:
        print(proc.stderr)
        return False
    for name in ("index.html", "scripts.js"):
        after = (target / name).read_text().splitlines()
        old = before[name]
        for tag, i1, _, j1, j2 in difflib.SequenceMatcher(None, old, after, autojunk=False).get_opcodes():
            if tag != "equal":
                context = next((line.strip() for line in reversed(old[:i1]) if line.strip()), "")
                print(f"{name}: {j2 - j1} lines inserted at line {j1 + 1}, after {context[:60]!r}")
    print(f"open {target / 'index.html'} in a browser and choose 'Tolvane' to see the controls")
    return True
