"""Many seeded live sessions at the simulated table. Each is played twice on
identical tables: by the plain-Python session of live_reference and by the
compiled module. Every host call, pause and graph event must agree; what lies
on the layout when betting closes must be exactly the stake of the step in
force; and the session's own balance must match the table's ledger."""

import collections
import random

import pytest

import reference_model as ref
from live_support import cents, live, same  # noqa: F401 - live is a fixture

UNITS = [0.1, 0.2, 0.3, 0.5, 0.7, 1, 2, 5]
PAIRS = [((1, 2), (2, 3)), ((3, 1), (1, 2)), ((2, 3), (3, 1)), ((2, 1), (3, 2)), ((1, 3), (3, 2))]


def make_configs(count, seed):
    rng = random.Random(seed)
    configs = []
    for i in range(count):
        base_unit = rng.choice(UNITS)
        max_loss_units = rng.choice([150, 600, 2500])
        before, after = rng.choice(PAIRS)
        configs.append(dict(
            seed=1000 * seed + i,
            base_unit=base_unit,
            initial_balance=round((max_loss_units + rng.choice([0, 100])) * base_unit, 2),
            goal=round(rng.choice([20, 60, 150]) * base_unit, 2),
            max_loss=round(max_loss_units * base_unit, 2),
            mode=rng.choice(["Conservative", "Agressive"]),
            switch_after=(0, 1, 3)[i % 3],
            before=before, after=after,
            placement=rng.choice(["auto", "old", "plans"]),
            limit=rng.choice([500, 500, 90, 40]),
            from_file=i % 4 == 0,
            casino=rng.choice(["Sim_casino", "Stake_us"]),
        ))
    return configs


CLEAN = make_configs(64, 1)
NOISY = make_configs(16, 2)


def form_data(cfg):
    switch = cfg["switch_after"]
    return {
        "Tolvane_first_dozen_bet_before_switch": str(cfg["before"][0]),
        "Tolvane_second_dozen_bet_before_switch": str(cfg["before"][1]),
        "Tolvane_switch_after": str(switch) if switch else "",
        "Tolvane_first_dozen_bet_after_switch": str(cfg["after"][0]) if switch else "",
        "Tolvane_second_dozen_bet_after_switch": str(cfg["after"][1]) if switch else "",
        "option_menu_mode": cfg["mode"],
        "some_host_field": "kept by the host",
    }


def noise(seed):
    """A reproducible host that now and then says no."""
    rng = random.Random(seed)
    return lambda *args: rng.random() > 0.15


def play(live, cfg, player, noisy=False):
    live.reset(cfg["seed"], casino=cfg["casino"], placement=cfg["placement"],
               max_bets=(0.1, 100, 200, 300, 400, cfg["limit"], 1000), balance=10_000)
    if noisy:
        live.table.script("can_I_bet", noise(cfg["seed"]))
        live.table.script("bet_time_closed", noise(cfg["seed"] + 1))
    if cfg["from_file"]:
        live.write_settings(form_data(cfg))
        number = 0
    else:
        number = [*cfg["before"], cfg["switch_after"], *cfg["after"], cfg["mode"]]
    args = dict(casino=cfg["casino"], base_unit=cfg["base_unit"], initial_balance=cfg["initial_balance"],
                goal=cfg["goal"], max_loss=cfg["max_loss"], number=number,
                liveStats=cfg["seed"] % 2 == 0)
    placements = player(**args)
    return placements, live.events(), live.table


def expected_layout(step, first, second, base_unit):
    unit = cents(base_unit)
    dozens = {first: ref.amount_per_dozen(step) * unit, second: ref.amount_per_dozen(step) * unit}
    splits = {p: ref.amount_per_split(step) * unit for p in ref.winning_pairs(step, first, second)}
    return dozens, splits


@pytest.mark.slow
@pytest.mark.parametrize("cfg", CLEAN, ids=lambda c: f"s{c['seed']}")
def test_session_matches_reference_stakes_and_ledger(live, cfg):
    placements, expected_events, _ = play(live, cfg, live.play_reference)
    _, events, table = play(live, cfg, live.play)
    same(events, expected_events)

    assert len(table.rounds) == len(placements) > 0
    for r, (step, first, second) in zip(table.rounds, placements):
        dozens, splits = expected_layout(step, first, second, cfg["base_unit"])
        got_dozens = {d: cents(m) for d, m in r.dozens.items()}
        got_splits = {p: cents(m) for p, m in r.splits.items()}
        assert (got_dozens, got_splits) == (dozens, splits), (r.index, step, first, second)

    record = table.saved_records[0]
    ledger = sum(cents(e.amount) for e in table.ledger)
    assert cents(record[6]) - cents(record[4]) == ledger
    assert cents(table.balance) - cents(table.start_balance) == ledger


@pytest.mark.slow
@pytest.mark.parametrize("cfg", NOISY, ids=lambda c: f"s{c['seed']}")
def test_session_with_a_hesitant_host_matches_reference(live, cfg):
    _, expected_events, expected_table = play(live, cfg, live.play_reference, noisy=True)
    expected_record = expected_table.saved_records
    _, events, table = play(live, cfg, live.play, noisy=True)
    same(events, expected_events)
    same(table.saved_records, expected_record)


@pytest.mark.slow
def test_the_sessions_cover_every_outcome_and_way_of_placing(live):
    """The configurations above are only worth as much as the paths they reach."""
    outcomes = collections.Counter()
    calls = collections.Counter()
    steps = set()
    for cfg in CLEAN:
        placements, events, table = play(live, cfg, live.play_reference)
        outcomes[table.saved_records[0][7]] += 1
        calls.update(e[0] for e in events)
        steps.update(s for s, _, _ in placements)
        walk = [s for s, _, _ in placements]
        calls["dropped to a lower step"] += any(1 < b < a for a, b in zip(walk, walk[1:]))
        if cfg["switch_after"] and any(p[1:] == tuple(cfg["after"]) for p in placements):
            calls["switched"] += 1
    # "Tied" needs a balance back at its start exactly; the end-of-session tests script it.
    assert set(outcomes) >= {"Won", "Lost", "Table Limit"}
    assert {"click_at_repeat", "click_at_double", "optimize_bet_placement", "LiveGraph"} <= set(calls)
    assert calls["switched"] > 3 and calls["dropped to a lower step"] > 0
    assert max(steps) >= 10
