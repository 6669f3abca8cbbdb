"""The Tolvane strategy: two dozens with splits added step by step, its live
play through the host, a session simulator, the chance of reaching a goal and
the best base unit. The built module carries no docstrings; these are for editors."""

# Money (base units, balances, goals, loss limits) is an int or a float and
# stays an int where every operand is one; steps, dozens and winning numbers are ints.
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

def read_data_from_file(file_path: str, /) -> Any:
    """The saved form data parsed from JSON (a dict), or None when the file is empty."""
def process_data(data: Mapping[str, Any], /) -> tuple[Any, Any, Any, Any, Any, Any]:
    """The strategy's six settings from the form data: two dozens, switch_after, two dozens after a switch, the mode."""
def get_dozen(result: int, /) -> _Dozen:
    """The dozen of a winning number: 1 to 3, 0 for zero and anything outside 1 to 36."""
def get_column(result: int, /) -> _Dozen:
    """The column of a winning number: 1 to 3, 0 outside 1 to 36."""
def get_number_splits(step: int, /) -> int:
    """How many split bets the step places."""
def winning_numbers(step: int, first_dozen: int, second_dozen: int) -> list[int]:
    """The numbers the step's split bets cover on this pair of dozens."""
def winning_pairs(step: int, first_dozen: int, second_dozen: int) -> list[tuple[int, int]]:
    """The step's split bets on this pair of dozens, each two adjacent numbers, smaller first."""
def amount_per_dozen(step: int, /) -> int:
    """Units staked on each of the two dozens at the step."""
def amount_per_split(step: int, /) -> int:
    """Units staked on each split at the step."""
def bet_amount_per_step(step: int, /) -> int:
    """Units staked in all at the step."""
def profit_on_step(
    result: int, first_dozen: int, second_dozen: int, winning_numbers: Sequence[int], step: int
) -> int:
    """Units paid back by the spin's winning bets, their stakes included."""
def min_profit_net_on_step(step: int, /) -> int:
    """The least net gain, in units, of a winning spin at the step."""
def conservative_step(base_unit: _Money, delta: _Money) -> int:
    """The least step whose winning spin makes up `delta` (money) at this base unit (money per unit)."""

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
) -> None:
    """Plays one live session at the host's table until the goal, the loss limit or the table's limit ends it; the host stores and mails its record."""
def Tolvane_Simulator(
    base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money
) -> Literal["yes", "no"]:
    """One simulated session on the host's wheel: 'yes' when it reached the goal."""

def Tolvane_Percentage(
    base_unit: _Money, initial_balance: _Money, goal: _Money, max_loss: _Money, username: object, already_checked: bool
) -> float:
    """The share of 10000 simulated sessions that reach the goal, in percent with two decimals."""

# The best base unit the host offers and its percentage (the int 0 when no
# candidate is suitable).
def Tolvane_Optimal_Base_Unit(
    casino: str, table: str, currency: str, initial_balance: _Money, goal: _Money, max_loss: _Money, username: object
) -> tuple[_Money, float | int]:
    """The base unit the host offers with the best estimate, and that estimate in percent."""
