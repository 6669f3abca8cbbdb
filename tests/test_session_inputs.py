"""What cannot be a session, refused by every exact function and by the
command line before any work; and the memory budget no solve passes."""

import math
import subprocess
import sys

import pytest

from tolvane_analysis import (LiveSettings, chance_map, cli, compare_base_units, exact_chance, exact_live,
                              loss_limit_for)

AGRESSIVE = [1, 2, 0, 2, 3, "Agressive"]
SESSION = {"base_unit": 1, "initial_balance": 100, "goal": 4, "max_loss": 40, "table_limit": None,
           "settings": AGRESSIVE}


def settings_with(mode):
    return [*AGRESSIVE[:5], mode]


# Each entry point called on one session, its arguments named as in SESSION;
# and how each names the goal and the loss limit in its messages.
CALLS = {
    "exact_chance": lambda a: exact_chance(a["base_unit"], a["initial_balance"], a["goal"], a["max_loss"]),
    "exact_live": lambda a: exact_live(a["base_unit"], a["initial_balance"], a["goal"], a["max_loss"],
                                       a["settings"], a["table_limit"]),
    "chance_map": lambda a: chance_map(a["base_unit"], a["initial_balance"], [4, a["goal"]], [a["max_loss"]]),
    "loss_limit_for": lambda a: loss_limit_for(0.5, a["base_unit"], a["initial_balance"], a["goal"],
                                               upper=a["max_loss"]),
    "compare_base_units": lambda a: compare_base_units(
        [2, a["base_unit"]], a["initial_balance"], a["goal"], a["max_loss"],
        live=LiveSettings(a["settings"], a["table_limit"])),
    "chance_map live": lambda a: chance_map(a["base_unit"], a["initial_balance"], [4, a["goal"]], [a["max_loss"]],
                                            live=LiveSettings(a["settings"], a["table_limit"])),
    "loss_limit_for live": lambda a: loss_limit_for(0.5, a["base_unit"], a["initial_balance"], a["goal"],
                                                    upper=a["max_loss"],
                                                    live=LiveSettings(a["settings"], a["table_limit"])),
}
LIVE_CALLS = ["exact_live", "compare_base_units", "chance_map live", "loss_limit_for live"]
NAMES = {
    "exact_chance": {"goal": "(goal)", "max_loss": "(max_loss)"},
    "exact_live": {"goal": "(goal)", "max_loss": "(max_loss)"},
    "chance_map": {"goal": "(goals[1])", "max_loss": "(max_losses[0])"},
    "loss_limit_for": {"goal": "(goal)", "max_loss": "(upper)"},
    "compare_base_units": {"goal": "(goal)", "max_loss": "(max_loss)", "base_unit": "(base_units[1])"},
}
NAMES["chance_map live"], NAMES["loss_limit_for live"] = NAMES["chance_map"], NAMES["loss_limit_for"]

# (argument, bad value, error, words of the message); the balance is 100.
AMOUNTS = [
    ("base_unit", math.nan, ValueError, "finite base unit"),
    ("base_unit", math.inf, ValueError, "finite base unit"),
    ("base_unit", -math.inf, ValueError, "got -inf"),
    ("base_unit", 1e-9, ValueError, "whose first stake rounds to 0.01 or more; 1e-09 stakes 0.0"),
    ("base_unit", 0.0004, ValueError, "first stake rounds to 0.01 or more"),
    ("initial_balance", math.nan, ValueError, "finite balance (initial_balance) greater than 0, got nan"),
    ("initial_balance", math.inf, ValueError, "finite balance (initial_balance)"),
    ("initial_balance", 0, ValueError, "balance (initial_balance) greater than 0, got 0"),
    ("initial_balance", -100, ValueError, "balance (initial_balance) greater than 0"),
    ("initial_balance", 0.004, ValueError, "got 0.004 (0.0 to the cent)"),
    ("initial_balance", 2.0**53, ValueError, "below 2**53"),
    ("goal", math.nan, ValueError, "finite goal"),
    ("goal", math.inf, ValueError, "finite goal"),
    ("goal", 0, ValueError, "goal (*) greater than 0, got 0"),
    ("goal", -4, ValueError, "goal (*) greater than 0, got -4"),
    ("goal", 0.001, ValueError, "(0.0 to the cent)"),
    ("max_loss", math.nan, ValueError, "finite loss limit"),
    ("max_loss", math.inf, ValueError, "finite loss limit"),
    ("max_loss", -math.inf, ValueError, "finite loss limit"),
    ("max_loss", 0, ValueError, "loss limit (*) greater than 0, got 0"),
    ("max_loss", -40, ValueError, "loss limit (*) greater than 0, got -40"),
    ("max_loss", 600, ValueError, "loss limit (*) no greater than the balance 100, got 600"),
    ("max_loss", 100.01, ValueError, "no greater than the balance"),
]
# Only what a live session has: its table and its mode.
LIVE = [
    ("table_limit", 0, ValueError, "table limit (table_limit) greater than 0"),
    ("table_limit", -5, ValueError, "table limit (table_limit) greater than 0"),
    ("table_limit", math.nan, ValueError, "table limit"),
    ("table_limit", -math.inf, ValueError, "table limit"),
    ("settings", settings_with("conservative"), ValueError, "'Conservative' or 'Agressive', got 'conservative'"),
    ("settings", settings_with("Moderate"), ValueError, "got 'Moderate'"),
    ("settings", settings_with(""), ValueError, "mode (settings[5])"),
    ("settings", settings_with(None), TypeError, "mode (settings[5]) as a str"),
    ("settings", settings_with(1), TypeError, "mode (settings[5]) as a str"),
]


def refusal(call, argument, value, error):
    with pytest.raises(error) as info:
        CALLS[call]({**SESSION, argument: value})
    return str(info.value)


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("argument, value, error, words", AMOUNTS, ids=lambda v: repr(v)[:30])
def test_every_function_refuses_what_cannot_be_a_session(call, argument, value, error, words):
    message = refusal(call, argument, value, error)
    function = call.split()[0]
    assert message.startswith(f"{function}() ")
    # The argument by its name ("(*)" in the words), but where the simulator's own words refuse a base unit.
    name = NAMES[call].get(argument, f"({argument})")
    assert words.replace("(*)", name) in message
    if "needs a base unit greater than 0" not in message:
        assert name in message


@pytest.mark.parametrize("call", LIVE_CALLS)
@pytest.mark.parametrize("argument, value, error, words", LIVE, ids=lambda v: repr(v)[:30])
def test_the_live_functions_refuse_a_table_or_mode_the_host_never_has(call, argument, value, error, words):
    message = refusal(call, argument, value, error)
    assert message.startswith(f"{call.split()[0]}() ") and words in message


@pytest.mark.parametrize("call, error, words", [
    # Each ran for minutes, or never answered, before.
    (lambda: exact_live(1, 500, 25, math.inf, AGRESSIVE),
     ValueError, "exact_live() needs a finite loss limit (max_loss) greater than 0, got inf"),
    (lambda: exact_live(1, 500, math.inf, 100, AGRESSIVE), ValueError, "finite goal (goal)"),
    (lambda: exact_live(1e-9, 500, 25, 100, AGRESSIVE), ValueError, "first stake"),
    (lambda: exact_live(1, 500, 25, 100, settings_with("conservative")), ValueError, "got 'conservative'"),
    (lambda: exact_chance(1, 500, 25, 600), ValueError, "no greater than the balance 500, got 600"),
    # A float balance near 2**53 does not move by a goal or a loss limit of cents.
    (lambda: exact_chance(1, 2.0**52, 0.25, 40), ValueError, "goal (goal) that moves the balance"),
    (lambda: exact_live(1, 2.0**52, 4, 0.25, AGRESSIVE), ValueError, "loss limit (max_loss) that moves the balance"),
    # Every candidate is checked before the first solve, one the search would skip included.
    (lambda: compare_base_units([1, 2, math.inf], 100, 4, 40), ValueError, "(base_units[2])"),
    (lambda: chance_map(1, 100, [4], [40, 0]), ValueError, "(max_losses[1])"),
], ids=range(9))
def test_the_sessions_that_ran_away_are_refused(call, error, words):
    with pytest.raises(error) as info:
        call()
    assert words in str(info.value)


def test_what_can_be_a_session_at_its_edges_is_solved():
    # A loss limit of the whole balance; a first stake of exactly 0.01.
    assert exact_chance(1, 100, 4, 100).chance > 0
    assert exact_chance(0.001, 10, 0.05, 1).states > 0
    # An infinite table limit is no limit: the loop test never stops there.
    no_limit = exact_live(1, 100, 10, 30, AGRESSIVE)
    assert exact_live(1, 100, 10, 30, AGRESSIVE, math.inf).outcomes == no_limit.outcomes
    assert no_limit.outcomes["Table Limit"] == 0


# ---- the memory budget ---------------------------------------------------------------------------

# One mark's rows of some 150 thousand cells a step: gigabytes, refused once
# the rows are counted, before any is laid out, however high max_states is.
@pytest.mark.parametrize("call", [
    lambda: exact_chance(0.01, 5000, 0.05, 1500, max_states=10**15),
    lambda: exact_live(0.01, 5000, 0.05, 1500, AGRESSIVE, max_states=10**15),
    lambda: exact_live(0.01, 5000, 0.05, 1500, settings_with("Conservative"), max_states=10**15),
    lambda: chance_map(0.01, 5000, [0.05], [1500], max_states=10**15),
    lambda: chance_map(0.01, 5000, [0.03, 0.05], [1500], max_states=10**15, threads=3),  # the marks' passes
], ids=["simulator", "live", "live, Conservative", "map", "map of two goals"])
def test_a_grid_past_the_memory_budget_is_refused_before_any_work(call):
    with pytest.raises(ValueError, match=r"would hold [\d.]+ [MG]iB at once, more than the 1 GiB memory budget"):
        call()


# The searches count a mark's states as they find them: refused once they
# would pass the budget, some millions of states in (seconds).
@pytest.mark.slow
@pytest.mark.parametrize("call", [
    lambda: exact_chance(0.01, 1e11, 0.05, 300, max_states=10**12),  # past where the grid holds cents
    lambda: exact_live(0.01, 1000, 0.05, 300, [1, 2, 3, 1, 1, "Agressive"], max_states=10**12),  # the pair in the state
], ids=["simulator", "live"])
def test_a_search_past_the_memory_budget_is_refused_as_it_grows(call):
    with pytest.raises(ValueError, match="would hold more than the 1 GiB memory budget of a solve at once"):
        call()


# ---- the command line ----------------------------------------------------------------------------

COMPARE = ["--balance", "100", "--goal", "4", "--max-loss", "40", "--base-units", "1"]
MAP = ["map", "--balance", "100", "--base-unit", "1", "--goals", "4", "--max-losses", "40"]


def with_flag(command, flag, value):
    """`command` with `flag` given `value`, in place of its own where it has one."""
    args = list(command)
    if flag in args:
        args[args.index(flag) + 1] = value
        return args
    return [*args, flag, value]


# (command line, words of its error)
BAD_COMMANDS = [
    # Numbers that are none, or no finite amount.
    (with_flag(COMPARE, "--balance", "inf"), "argument --balance: a finite number, got 'inf'"),
    (with_flag(COMPARE, "--balance", "nan"), "a finite number"),
    (with_flag(COMPARE, "--balance", "1e400"), "a finite number"),
    ([*COMPARE, "--goal=-inf"], "a finite number"),  # the last of a flag given twice counts
    (with_flag(COMPARE, "--max-loss", "ten"), "not a number: 'ten'"),
    (with_flag(COMPARE, "--base-units", "1,nan"), "a finite number"),
    (with_flag(COMPARE, "--base-units", "1,,2"), "comma-separated"),
    # Amounts that cannot be a session.
    (with_flag(COMPARE, "--balance", "0"), "balance (initial_balance) greater than 0"),
    (with_flag(COMPARE, "--balance", "-100"), "balance (initial_balance) greater than 0"),
    (with_flag(COMPARE, "--goal", "0"), "goal (goal) greater than 0"),
    (with_flag(COMPARE, "--goal", "0.001"), "(0.0 to the cent)"),
    (with_flag(COMPARE, "--max-loss", "0"), "loss limit (max_loss) greater than 0"),
    (with_flag(COMPARE, "--max-loss", "600"), "no greater than the balance 100, got 600"),
    (with_flag(COMPARE, "--base-units", "1,0"), "base unit greater than 0, got 0"),
    (with_flag(COMPARE, "--base-units", "1,1e-9"), "first stake"),
    (with_flag(COMPARE, "--balance", "100000000000000000000"), "below 2**53"),
    (with_flag(COMPARE, "--max-states", "-1"), "argument --max-states: 0 or more"),
    (with_flag(COMPARE, "--max-states", "1.5"), "a whole number"),
    (with_flag(COMPARE, "--max-states", "10"), "raise max_states"),
    # The live session's flags.
    ([*COMPARE, "--live", "--table-limit", "0"], "table limit (table_limit) greater than 0"),
    ([*COMPARE, "--live", "--table-limit", "-25"], "table limit (table_limit) greater than 0"),
    ([*COMPARE, "--live", "--table-limit", "inf"], "a finite number"),
    ([*COMPARE, "--live", "--mode", "conservative"], "invalid choice: 'conservative'"),
    ([*COMPARE, "--live", "--dozens", "1,4"], "no rows for dozen 4"),
    ([*COMPARE, "--live", "--dozens", "1"], "two dozens"),
    ([*COMPARE, "--live", "--switch-after", "-1"], "argument --switch-after: 0 or more"),
    ([*COMPARE, "--live", "--seconds-per-round", "0"], "must be greater than 0"),
    ([*COMPARE, "--live", "--seconds-per-round", "-30"], "must be greater than 0"),
    ([*COMPARE, "--live", "--seconds-per-round", "nan"], "a finite number"),
    ([*COMPARE, "--live", "--seconds-per-round", "inf"], "a finite number"),
    ([*COMPARE, "--mode", "Conservative"], "--mode describes the live session: add --live"),
    ([*COMPARE, "--live", "--casino", "C"], "--casino and --table go together"),
    (COMPARE[:-2], "required: --base-units"),
    ([*COMPARE, "--bogus"], "unrecognized arguments: --bogus"),
    ([*COMPARE, "--target", "0.8"], "unrecognized arguments"),
    # The map's ranges and targets.
    (with_flag(MAP, "--goals", "nan:100:10"), "argument --goals: a finite number, got 'nan'"),
    (with_flag(MAP, "--goals", "1:inf:1"), "a finite number"),
    (with_flag(MAP, "--goals", "10:100:0"), "a step above 0"),
    (with_flag(MAP, "--goals", "0:100:10"), "goal (goals[0]) greater than 0"),
    (with_flag(MAP, "--max-losses", "50:150:50"), "loss limit (max_losses[2]) no greater than the balance"),
    ([*MAP, "--max-losses=-10,10"], "loss limit (max_losses[0]) greater than 0"),
    (with_flag(MAP, "--balance", "inf") + ["--target", "0.8"], "argument --balance: a finite number"),
    (with_flag(MAP, "--base-unit", "0.0001"), "first stake"),
    ([*MAP, "--target", "1.5"], "a chance from 0 to 1, got '1.5'"),
    ([*MAP, "--target", "nan"], "a finite number"),
    ([*MAP, "--target", "-0.1"], "a chance from 0 to 1"),
    ([*MAP, "--live", "--mode", "Moderate"], "invalid choice: 'Moderate'"),
    ([*MAP, "--live", "--table-limit", "0"], "table limit (table_limit) greater than 0"),
    ([*MAP, "--table-limit", "-5"], "table limit (table_limit) greater than 0"),  # ignored, noted, and refused
    ([*MAP, "--live", "--dozens", "0,1"], "no rows for dozen"),
    ([*MAP, "--live", "--target", "0.5", "--max-losses", "50:150:50"], "no greater than the balance"),
]


def run_in_process(argv, capsys):
    try:
        status = cli.main(argv)
    except SystemExit as exit:
        status = exit.code
    captured = capsys.readouterr()
    return status, captured.out, captured.err


@pytest.mark.parametrize("argv, words", BAD_COMMANDS, ids=[" ".join(a) for a, _ in BAD_COMMANDS])
def test_every_bad_command_line_gets_one_error_line_and_status_2(argv, words, capsys):
    status, out, err = run_in_process([*argv, "--quiet"], capsys)
    assert status == 2, (out, err)
    assert "Traceback" not in err and out == ""
    lines = err.splitlines()
    assert len(lines) == 1 and lines[0].startswith("error: ") and words in lines[0], err


@pytest.mark.parametrize("argv", [with_flag(MAP, "--goals", "nan:100:10"),
                                  [*COMPARE, "--live", "--table-limit", "0"]])
def test_a_refusal_as_a_user_sees_it(argv):
    proc = subprocess.run([sys.executable, "-m", "tolvane_analysis", *argv], capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 2 and proc.stdout == ""
    assert len(proc.stderr.splitlines()) == 1 and proc.stderr.startswith("error: ")
