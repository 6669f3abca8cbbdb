"""Shared fixtures and helpers of the live-play tests: a fresh simulated table,
a virtual clock installed as `time`, APPDATA pointed at a temporary folder,
and a compact view of what the session asked of the host."""

import json
import pathlib
import re
import signal

import pytest

import Live_Graph
import Ostrel
import sim_common
import sim_ops
import sim_reset
import Tolvane
from virtual_clock import VirtualClock

import live_reference
import reference_model

C, T, CUR, V = "Sim_casino", "Sim_table", "USD", "v1"
TO = "player@example.com"
ROOT = pathlib.Path(__file__).resolve().parents[2]


def _default_sender():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r'set\(TOLVANE_SENDER_ADDRESS\s+"([^"]*)"', text).group(1)


SENDER = _default_sender()
live_reference.SENDER = SENDER

DEFAULTS = dict(casino=C, table=T, currency=CUR, base_unit=1, initial_balance=100, goal=20,
                max_loss=50, number=[1, 2, 0, 0, 0, "Agressive"], to_addr=TO, version=V,
                liveStats=False)


class ExpectedCalls:
    """Expected journal entries of host operations, shaped by their declarations:
    ``host.op(*given)`` is the entry ``Live.events()`` shows for ``Ostrel.op``,
    the given values in the declared order, the session's currency and version
    wherever the operation takes them, its casino and table left out."""

    SESSION = dict(currency=CUR, version=V)

    def __getattr__(self, name):
        if name not in sim_ops.DECLARATIONS:
            raise AttributeError(f"no host operation {name!r}")
        params = sim_ops.DECLARATIONS[name].signature.parameters.values()
        names = [p.name for p in params if p.kind is p.POSITIONAL_OR_KEYWORD and p.name not in ("casino", "table")]
        wanted = [n for n in names if n not in self.SESSION]

        def entry(*given):
            assert len(given) == len(wanted), f"{name} takes {wanted}, given {given}"
            values = dict(zip(wanted, given), **self.SESSION)
            return (name, *(values[n] for n in names))

        return entry


host = ExpectedCalls()


class Live:
    """One test's host: the table now in force, the clock, the settings folder."""

    def __init__(self, tmp_path, monkeypatch):
        self.tmp_path = tmp_path
        self.monkeypatch = monkeypatch
        self.appdata = tmp_path / "appdata"
        self.appdata.mkdir()
        self.settings_dir = self.appdata / "Pellora_Roulette"
        self.settings_file = self.settings_dir / "form_data.txt"
        monkeypatch.setenv("APPDATA", str(self.appdata))
        self.clock = VirtualClock()
        monkeypatch.setattr(Tolvane, "time", self.clock)
        monkeypatch.setattr(live_reference, "time", self.clock)
        self.reset()

    def reset(self, seed=0, **options):
        options.setdefault("casino", C)
        options.setdefault("table_name", T)
        options.setdefault("currency", CUR)
        self.table = sim_reset.reset_all(seed, out_dir=self.tmp_path / "out", **options)
        self.clock.sleeps.clear()
        return self.table

    def write_settings(self, data):
        self.settings_dir.mkdir(parents=True, exist_ok=True)
        self.settings_file.write_text(data if isinstance(data, str) else json.dumps(data))

    def play(self, **args):
        return Tolvane.Tolvane_Strategy(**{**DEFAULTS, **args})

    def play_reference(self, **args):
        live_reference.placements.clear()
        live_reference.Tolvane_Strategy(**{**DEFAULTS, **args})
        return list(live_reference.placements)

    def events(self, *, sleeps=True, skip=()):
        """The journal as short tuples: ("can_I_bet",), ("sleep", 0.05),
        ("click_on_twelve", 1), ... with the casino and table left out."""
        out = []
        for e in sim_common.journal:
            if e.source == "time":
                if sleeps:
                    out.append(("sleep",) + e.args)
                continue
            if e.name in skip:
                continue
            args = e.args
            if e.source == "Ostrel" and args[:2] == (self.table.casino, self.table.table_name):
                args = args[2:]
            out.append((e.name,) + tuple(args))
        return out

    def ostrel_calls(self):
        return self.table.call_names()

    @property
    def record(self):
        (record,) = self.table.saved_records
        return record

    @property
    def mail(self):
        (mail,) = self.table.mails
        return mail


class SessionHung(Exception):
    pass


def _hung(signum, frame):
    raise SessionHung("the session did not end (a polling loop that never stops?)")


@pytest.fixture
def live(tmp_path, monkeypatch):
    # The session's polling loops check for signals, so an alarm turns a
    # session that would never end into a failure.
    timer = hasattr(signal, "setitimer")
    if timer:
        previous = signal.signal(signal.SIGALRM, _hung)
        signal.setitimer(signal.ITIMER_REAL, 60)
    try:
        yield Live(tmp_path, monkeypatch)
    finally:
        if timer:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
        sim_reset.reset_all()
        Live_Graph.reset()


def play_at_table(session, seed, clock, out_dir, odds=None):
    """One session (base unit, balance, goal, loss limit, settings, item 5 of
    max_bets) of Tolvane_Strategy at a fresh stand-in table seeded `seed`,
    its wheel drawing with `odds` (None: each number alike), on `clock`
    (installed as Tolvane.time by the caller): (outcome, final balance,
    rounds, numbers spun)."""
    base_unit, initial_balance, goal, max_loss, settings, limit = session
    table = sim_reset.reset_all(seed, casino="C", table_name="T", currency="USD", out_dir=out_dir,
                                max_bets=[0.1, 100, 200, 300, 400, limit, 1000], odds=odds)
    # Writing the mail out is half a session's time at the stand-in, and not what is measured here.
    Ostrel.script("send_email", lambda *args, **kwargs: None)
    clock.sleeps.clear()
    Tolvane.Tolvane_Strategy("C", "T", "USD", base_unit, initial_balance, goal, max_loss, list(settings),
                             "player@example.com", "v1", False)
    (record,) = table.saved_records
    return record[7], record[6], len(table.rounds), list(table.spins)


def dozen_of(n):
    return (n - 1) // 12 + 1 if 1 <= n <= 36 else 0


def cents(x):
    return round(x * 100)


def placed(table, base_unit):
    """What lay on the layout at each close, in units of the base unit:
    [(dozens {d: units}, splits {(a, b): units}), ...]."""
    unit = cents(base_unit)
    out = []
    for r in table.rounds:
        dozens = {d: cents(m) / unit for d, m in r.dozens.items()}
        splits = {p: cents(m) / unit for p, m in r.splits.items()}
        out.append((dozens, splits))
    return out


def placement_rounds(events):
    """Each round's events from its first can_I_bet to its bet_time_closed,
    for sessions whose every question is answered yes."""
    rounds, current, prev = [], None, None
    for e in events:
        if current is None and e == ("can_I_bet",) and prev != ("bet_time_closed",):
            current = []
        if current is not None:
            current.append(e)
            if e == ("bet_time_closed",):
                rounds.append(current)
                current = None
        prev = e
    return rounds


def step_of(units_per_dozen):
    """The step whose per-dozen stake is this many units, by the model's plan."""
    step = 1
    while reference_model.amount_per_dozen(step) < units_per_dozen:
        step += 1
    assert reference_model.amount_per_dozen(step) == units_per_dozen, units_per_dozen
    return step


def played(table, base_unit=1):
    """(dozens bet on, step) of each closed round, read off the layout."""
    out = []
    for dozens, _ in placed(table, base_unit):
        units = set(dozens.values())
        assert len(units) == 1, dozens
        out.append((tuple(sorted(dozens)), step_of(int(units.pop()))))
    return out


def same(got, expected):
    """Equal, and equal in every value's type too (5 is not 5.0 here)."""
    assert got == expected
    assert repr(got) == repr(expected)
