"""The Windows build gives the Linux build's results for every call of
same_numbers.py's table. `make test-wine` writes the Linux table and points
TOLVANE_SAME_NUMBERS at it."""

import json
import os

import pytest

import same_numbers

REFERENCE = os.environ.get("TOLVANE_SAME_NUMBERS")
if not REFERENCE:
    pytest.skip("compared with the Linux build's table in `make test-wine`", allow_module_level=True)
CALLS = same_numbers.calls()


@pytest.fixture(scope="module")
def reference():
    with open(REFERENCE) as f:
        return json.load(f)


def test_both_tables_hold_the_same_calls(reference):
    assert sorted(reference) == sorted(CALLS)


@pytest.mark.parametrize("name", list(CALLS))
def test_same_result_as_the_linux_build(reference, name):
    assert same_numbers.outcome(CALLS[name]) == reference[name]
