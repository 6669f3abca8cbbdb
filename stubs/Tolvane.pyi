# Types of the strategy module as the host calls it. Money (base units,
# balances, goals, loss limits) is an int or a float and stays an int where
# every operand is one; steps, dozens and winning numbers are ints.
import json as json
import os as os
import time as time
from collections.abc import Mapping, Sequence
from datetime import datetime as datetime
from types import ModuleType
from typing import Any, Literal, TypeAlias

_Money: TypeAlias = float | int
_Dozen: TypeAlias = Literal[0, 1, 2, 3]

# The host's own modules and the screen package, bound at load.
Ostrel: ModuleType
Percentages: ModuleType
pyautogui: ModuleType
Live_Graph: ModuleType

def read_data_from_file(file_path: str, /) -> Any: ...
def process_data(data: Mapping[str, Any], /) -> tuple[Any, Any, Any, Any, Any, Any]: ...
def get_dozen(result: int, /) -> _Dozen: ...
def get_column(result: int, /) -> _Dozen: ...
def get_number_splits(step: int, /) -> int: ...
def winning_numbers(step: int, first_dozen: int, second_dozen: int) -> list[int]: ...
def winning_pairs(step: int, first_dozen: int, second_dozen: int) -> list[tuple[int, int]]: ...
def amount_per_dozen(step: int, /) -> int: ...
def amount_per_split(step: int, /) -> int: ...
def bet_amount_per_step(step: int, /) -> int: ...
def profit_on_step(
    result: int, first_dozen: int, second_dozen: int, winning_numbers: Sequence[int], step: int
) -> int: ...
def min_profit_net_on_step(step: int, /) -> int: ...
def conservative_step(base_unit: _Money, delta: _Money) -> int: ...

# number: 0 reads the six settings from the host's saved form; otherwise they
# come as a list (two dozens, switch_after, two dozens, the mode).
def Tolvane_Strategy(
    casino: str,
    table: str,
    currency: str,
    base_unit: _Money,
    initial_balance: _Money,
    goal: _Money,
    max_loss: _Money,
    number: Literal[0] | list[Any],
    to_addr: str,
    version: object,
    liveStats: bool,
) -> None: ...
def Tolvane_Simulator(
    base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money
) -> Literal["yes", "no"]: ...

# The share of 10000 simulated sessions that reach the goal, in percent.
def Tolvane_Percentage(
    base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money, username: object, already_checked: bool
) -> float: ...

# The best base unit the host offers and its percentage (the int 0 when no
# candidate is suitable).
def Tolvane_Optimal_Base_Unit(
    casino: str, table: str, currency: str, initial_balance: _Money, goal: _Money, max_loss: _Money, username: object
) -> tuple[_Money, float | int]: ...
