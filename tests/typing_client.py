"""A host developer's script: the calls the README shows, for mypy --strict
(test_typing.py) to check against the modules' stubs and the typed package.
assert_type holds the results to the types a caller is promised."""

from types import MappingProxyType
from typing import Literal, assert_type

import Tolvane
from tolvane_analysis import (ChanceMap, Comparison, ExactResult, LiveResult, LiveSettings, chance_map,
                              compare_base_units, exact_chance, exact_live, loss_limit_for)

Money = float | int


def estimate(base_unit: Money, balance: Money, goal: Money, max_loss: Money) -> float:
    percent = Tolvane.Tolvane_Percentage(base_unit, balance, goal, max_loss, "user", True)
    assert_type(percent, float)
    answer = Tolvane.Tolvane_Simulator(base_unit=base_unit, initial_balance=balance, goal=goal, max_loss=max_loss)
    assert_type(answer, Literal["yes", "no"])
    best, chance = Tolvane.Tolvane_Optimal_Base_Unit("Sim_casino", "Sim_table", "USD", balance, goal, max_loss, None)
    assert_type(best, float | int)
    return chance if answer == "yes" else percent


def table(result: int) -> list[tuple[int, int]]:
    assert_type(Tolvane.get_dozen(result), Literal[0, 1, 2, 3])
    assert_type(Tolvane.bet_amount_per_step(3), int)
    assert_type(Tolvane.conservative_step(0.7, 7.7), int)
    return Tolvane.winning_pairs(step=3, first_dozen=1, second_dozen=2)


def play(settings: list[int | str]) -> None:
    Tolvane.Tolvane_Strategy("Sim_casino", "Sim_table", "USD", 1, 1000, 40, 300, settings, "user@example.org", 1, True)
    Tolvane.Tolvane_Strategy("Sim_casino", "Sim_table", "USD", 0.5, 1000, 40, 300, 0, "user@example.org", 1, False)


def install(folder: str) -> str:
    import Add_strategy_Tolvane  # importing it patches the form files it finds

    Add_strategy_Tolvane.add_code_after_line(f"{folder}/index.html", Add_strategy_Tolvane.code1, "anchor")
    assert_type(Add_strategy_Tolvane.file_path_js, str)
    return Add_strategy_Tolvane.base_path


def analyse() -> tuple[ExactResult, LiveResult, ChanceMap, Comparison]:
    exact = exact_chance(1, 1000, 40, 300)
    assert_type(exact.chance, float)
    assert_type(exact.base_unit, float | int)
    tilted = exact_chance(1, 1000, 40, 300, wheel=[8] + [1] * 36)  # zero eight times as likely
    assert_type(tilted.wheel, tuple[float, ...] | None)
    live = exact_live(1, 1000, 40, 300, [1, 2, 3, 2, 3, "Conservative"], 100, max_states=10**6)
    assert_type(live.outcomes["Table Limit"], float)
    assert_type(live.final_balance["Won"], float | None)
    grid = chance_map(1, 1000, range(10, 101, 10), [50, 100.5], progress=lambda done, total: None)
    assert_type(grid.chance, tuple[tuple[float, ...], ...])
    at_table = chance_map(1, 1000, [20, 40], [300], live=LiveSettings([1, 2, 0, 2, 3, "Agressive"], 100))
    assert_type(at_table.outcomes, tuple[tuple[MappingProxyType[str, float], ...], ...] | None)
    comparison = compare_base_units([0.5, 1, 2, 5], 1000, 40, 300, live=LiveSettings([1, 2, 0, 2, 3, "Agressive"]))
    choice = comparison.exact_choice
    if choice is not None and choice.live is not None:
        assert_type(choice.live.won, float)
    limit = loss_limit_for(0.9, 1, 1000, 40)
    assert_type(limit, ExactResult | LiveResult | None)
    return exact, live, grid, comparison
