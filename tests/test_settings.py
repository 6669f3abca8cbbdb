"""The saved form data: reading it, taking the six settings out of it, and how
a live session started with `number` 0 finds, consumes and converts them."""

import builtins
import collections
import json
import types

import pytest

import Tolvane
import interrupts
from live_support import live  # noqa: F401 - fixture

KEYS = ["Tolvane_first_dozen_bet_before_switch", "Tolvane_second_dozen_bet_before_switch",
        "Tolvane_switch_after", "Tolvane_first_dozen_bet_after_switch",
        "Tolvane_second_dozen_bet_after_switch", "option_menu_mode"]


def form(first="1", second="2", switch="", first_after="", second_after="", mode="Agressive", **extra):
    return {**dict(zip(KEYS, [first, second, switch, first_after, second_after, mode])), **extra}


# ---- read_data_from_file -------------------------------------------------------------

@pytest.mark.parametrize("content, expected", [
    ('{"a": 1, "b": [true, null, 2.5]}', {"a": 1, "b": [True, None, 2.5]}),
    ("[1, 2]", [1, 2]),
    ("3", 3),
    ('  "text"\n', "text"),
    ("{}", {}),
])
def test_read_returns_any_document_as_parsed(tmp_path, content, expected):
    path = tmp_path / "form_data.txt"
    path.write_text(content)
    got = Tolvane.read_data_from_file(str(path))
    assert got == expected and type(got) is type(expected)


class OpenSpy:
    """The built-in open, recording the files it hands out and how."""

    def __init__(self):
        self.files, self.calls = [], []

    def __call__(self, *args, **kwargs):
        self.calls.append((args[1:], kwargs))
        f = builtins.open(*args, **kwargs)
        self.files.append(f)
        return f


def test_empty_file_gives_none_without_opening_it(tmp_path, monkeypatch):
    path = tmp_path / "form_data.txt"
    path.write_bytes(b"")
    spy = OpenSpy()
    monkeypatch.setattr(Tolvane, "open", spy, raising=False)
    assert Tolvane.read_data_from_file(str(path)) is None
    assert spy.calls == []


@pytest.mark.parametrize("content", ["\n", "   ", '{"a": ', "not json", "{} {}"])
def test_a_file_that_is_no_document_raises_the_decode_error_and_is_closed(tmp_path, monkeypatch, content):
    path = tmp_path / "form_data.txt"
    path.write_text(content)
    spy = OpenSpy()
    monkeypatch.setattr(Tolvane, "open", spy, raising=False)
    with pytest.raises(json.JSONDecodeError):
        Tolvane.read_data_from_file(str(path))
    (f,) = spy.files
    assert f.closed
    # Text mode for reading, no encoding named: the platform's default.
    assert spy.calls[0][1] == {} and spy.calls[0][0] in ((), ("r",), ("rt",))
    assert path.read_text() == content


def test_a_parsed_file_is_closed_too(tmp_path, monkeypatch):
    path = tmp_path / "form_data.txt"
    path.write_text("{}")
    spy = OpenSpy()
    monkeypatch.setattr(Tolvane, "open", spy, raising=False)
    Tolvane.read_data_from_file(str(path))
    assert [f.closed for f in spy.files] == [True]


def test_missing_file_raises_and_is_not_created(tmp_path):
    path = tmp_path / "form_data.txt"
    with pytest.raises(FileNotFoundError):
        Tolvane.read_data_from_file(str(path))
    assert not path.exists()


def test_read_uses_the_bound_json_and_os_at_each_call(tmp_path, monkeypatch):
    path = tmp_path / "form_data.txt"
    path.write_text("{}")

    class FakeJson:
        @staticmethod
        def load(f):
            return ("loaded", f.read())

    monkeypatch.setattr(Tolvane, "json", FakeJson)
    assert Tolvane.read_data_from_file(str(path)) == ("loaded", "{}")
    monkeypatch.undo()

    class FakeOs:
        @staticmethod
        def stat(p):
            return type("Status", (), {"st_size": 0})()

    monkeypatch.setattr(Tolvane, "os", FakeOs)
    assert Tolvane.read_data_from_file(str(path)) is None


# ---- process_data --------------------------------------------------------------------

def test_process_data_takes_the_six_members_in_fixed_order_as_they_stand():
    data = {"option_menu_mode": "Conservative", "extra": 1, "Tolvane_switch_after": 3,
            "Tolvane_second_dozen_bet_after_switch": None, "Tolvane_first_dozen_bet_before_switch": "2",
            "Tolvane_second_dozen_bet_before_switch": 2}
    got = Tolvane.process_data(data)
    assert type(got) is tuple
    assert got == ("2", 2, 3, None, None, "Conservative")
    assert type(got[0]) is str and type(got[1]) is int


def test_process_data_of_an_empty_document_gives_six_nones():
    assert Tolvane.process_data({}) == (None,) * 6


def test_process_data_uses_the_mappings_own_get_with_no_other_default():
    calls = []

    class Mapping:
        def get(self, key):
            calls.append(key)
            return key[-4:]

    assert Tolvane.process_data(Mapping()) == tuple(k[-4:] for k in KEYS)
    assert calls == KEYS
    # get() of a defaultdict does not call its factory.
    assert Tolvane.process_data(collections.defaultdict(lambda: "x")) == (None,) * 6


@pytest.mark.parametrize("value", [None, [], "text", 5])
def test_process_data_of_a_non_mapping_raises_attribute_error(value):
    with pytest.raises(AttributeError, match="get"):
        Tolvane.process_data(value)


# ---- settings of a live session -------------------------------------------------------

def pairs_per_round(table):
    """The dozens that held chips at each close."""
    return [tuple(sorted(r.dozens)) for r in table.rounds]


def loss_streak(live, **args):
    """Five losing rounds (zeros), steps 1 to 5; the table limit of 25 units
    per dozen stops the session before step 6."""
    live.reset(spins=[0] * 5, max_bets=(0.1, 100, 200, 300, 400, 25, 1000))
    live.play(number=0, initial_balance=300, max_loss=250, **args)
    assert live.record[7] == "Table Limit"
    return pairs_per_round(live.table)


A, B = (1, 2), (2, 3)


@pytest.mark.parametrize("data, expected", [
    (form("1", "2", "3", "2", "3"), [A, A, A, B, B]),
    (form(" 1 ", "2\n", " 1", "3", "2"), [A, B, A, B, A]),
    (form(1, 2.9, 1.5, 3.7, 2), [A, B, A, B, A]),
    (form("1", "2", "2", "2", "3"), [A, A, B, B, A]),
    # A blank or false switch count: no switch, after-switch items never converted.
    (form("1", "2", " ", "", "x"), [A] * 5),
    (form("1", "2", "", None, None), [A] * 5),
    (form("1", "2", None, "", ""), [A] * 5),
    (form("1", "2", False, "", ""), [A] * 5),
    (form("1", "2", 0, "", ""), [A] * 5),
    (form("1", "2", 0.0, "", ""), [A] * 5),
    ({k: v for k, v in form("1", "2", "3", "2", "3").items() if k != "Tolvane_switch_after"}, [A] * 5),
    # "0" is converted, and so are the after-switch dozens; no switch either way.
    (form("1", "2", "0", "2", "3"), [A] * 5),
])
def test_form_settings_are_converted_as_int_would(live, data, expected):
    live.write_settings(data)
    assert loss_streak(live) == expected


@pytest.mark.parametrize("data, error", [
    (form("1", "2", "0", "", ""), ValueError),
    (form("1", "2", "3", "2", None), TypeError),
    (form("x", "2"), ValueError),
    (form("1.5", "2"), ValueError),
    (form(None, "2"), TypeError),
    ({k: v for k, v in form().items() if k != KEYS[1]}, TypeError),
    (form("1", "2", [3], "2", "3"), TypeError),
])
def test_unconvertible_settings_raise_after_the_file_is_consumed(live, data, error):
    live.write_settings(data)
    with pytest.raises(error):
        live.play(number=0)
    assert live.settings_file.read_bytes() == b""
    # Nothing of the session happened: not even the table limits were asked.
    assert live.ostrel_calls() == []


@pytest.mark.parametrize("number", [0, 0.0, False])
def test_settings_file_is_read_then_left_empty(live, monkeypatch, number):
    live.write_settings(form("2", "3", mode="Conservative"))
    original, reads = Tolvane.read_data_from_file, []

    def read(path):
        # A session that emptied the file before reading it would poll for ever.
        reads.append(path)
        assert len(reads) < 50, "still polling an empty settings file"
        return original(path)

    monkeypatch.setattr(Tolvane, "read_data_from_file", read)
    live.reset(spins=[13])
    live.play(number=number)
    assert reads == [str(live.settings_file)]
    assert live.settings_file.stat().st_size == 0
    assert pairs_per_round(live.table)[0] == (2, 3)
    assert live.table.calls_to("click_on_twelve")[:2] == [(live.table.casino, live.table.table_name, 2),
                                                         (live.table.casino, live.table.table_name, 3)]


def test_the_settings_folder_is_made_when_missing_and_the_file_is_not(live):
    assert not live.settings_dir.exists()
    with pytest.raises(FileNotFoundError):
        live.play(number=0)
    assert live.settings_dir.is_dir()
    assert not live.settings_file.exists()
    assert live.ostrel_calls() == []


def test_a_settings_file_that_is_no_document_is_not_consumed(live):
    live.write_settings('{"Tolvane_first_dozen_bet_before_switch": "1"')
    with pytest.raises(json.JSONDecodeError):
        live.play(number=0)
    assert live.settings_file.read_text() == '{"Tolvane_first_dozen_bet_before_switch": "1"'
    assert live.ostrel_calls() == []


def test_without_appdata_the_path_cannot_be_built(live, monkeypatch):
    monkeypatch.delenv("APPDATA")
    with pytest.raises(TypeError):
        live.play(number=0)
    assert live.ostrel_calls() == []


def test_an_empty_file_is_read_again_without_pause_until_the_host_writes(live, monkeypatch):
    live.write_settings("")
    original = Tolvane.read_data_from_file
    seen = []

    def host_writes_on_fourth_read(path):
        seen.append((path, len(live.clock.sleeps), live.settings_file.stat().st_size))
        if len(seen) == 4:
            live.write_settings(form("2", "3"))
        return original(path)

    monkeypatch.setattr(Tolvane, "read_data_from_file", host_writes_on_fourth_read)
    live.reset(spins=[20])
    live.play(number=0)
    assert [s[0] for s in seen] == [str(live.settings_file)] * 4
    assert [s[1] for s in seen] == [0, 0, 0, 0]
    assert set(pairs_per_round(live.table)) == {(2, 3)}
    # Emptied once, after the first read; the host's new document stays.
    assert json.loads(live.settings_file.read_text()) == form("2", "3")


def test_replaced_process_data_is_what_the_session_uses(live, monkeypatch):
    live.write_settings(form())
    seen = []

    def process(data):
        seen.append(data)
        return ["3", 2.0, "", None, None, "Agressive", "ignored"]

    monkeypatch.setattr(Tolvane, "process_data", process)
    live.reset(spins=[30])
    live.play(number=0)
    assert seen == [form()]
    assert set(pairs_per_round(live.table)) == {(2, 3)}


def test_a_list_is_used_unconverted_and_the_file_is_left_alone(live):
    live.write_settings(form("3", "1"))
    live.reset(spins=[0])
    # A blank switch count given in a list is not a blank test: the modulo
    # meets the text at the first loss.
    with pytest.raises(TypeError):
        live.play(number=[1, 2, " ", 2, 3, "Agressive"])
    assert json.loads(live.settings_file.read_text()) == form("3", "1")


def test_a_list_may_carry_more_than_six_items(live):
    live.reset(spins=[0] * 5, max_bets=(0.1, 100, 200, 300, 400, 25, 1000))
    live.play(number=[1, 2, 3, 2, 3, "Agressive", "seventh"], initial_balance=300, max_loss=250)
    assert pairs_per_round(live.table) == [A, A, A, B, B]


@pytest.mark.parametrize("where", ["settings", "light table"])
def test_a_polling_loop_can_be_interrupted(live, where):
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    if where == "settings":
        live.write_settings("")
        number = 0
    else:
        # A built-in answer runs no Python code, so only the session's own
        # signal check can end the wait; nothing is logged while it polls.
        live.monkeypatch.setattr(Tolvane, "Ostrel", types.SimpleNamespace(
            max_bets=lambda casino, table: [0, 0, 0, 0, 0, 500], is_light=max,
            mute=lambda casino, table: None, speak_message=lambda: None))
        number = [1, 2, 0, 0, 0, "Agressive"]
    with pytest.raises(KeyboardInterrupt), interrupts.after(0.2, interrupt):
        live.play(number=number)
    assert live.table.saved_records == [] and live.table.mails == []
