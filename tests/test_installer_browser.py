"""The sample host form, patched by the installer, driven in headless Chromium."""

import json

import pytest

from browser_support import browser  # noqa: F401  (the fixture)
from installer_child import copy_form, run_child
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

pytestmark = pytest.mark.browser

FIRST_PAIR = ("Tolvane_first_dozen_bet_before_switch", "Tolvane_second_dozen_bet_before_switch")
AFTER_PAIR = ("Tolvane_first_dozen_bet_after_switch", "Tolvane_second_dozen_bet_after_switch")
SWITCH = "Tolvane_switch_after"
CONTAINERS = ("container_dozens_Tolvane", "change-dozens-container-group",
              "container_dozens_after_change")


@pytest.fixture(scope="module")
def form_url(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("browser")
    form = copy_form(tmp / "form")
    run = run_child(tmp, meipass=form)
    assert (run.returncode, run.at_import, run.stderr) == (0, "", "")
    return (form / "index.html").as_uri()


class Page:
    def __init__(self, driver):
        self.driver = driver

    def el(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def choose(self, select_id, value):
        Select(self.el(select_id)).select_by_value(value)

    def type(self, element_id, keys):
        self.el(element_id).send_keys(keys)

    def shown(self, *ids):
        return [self.el(i).is_displayed() for i in ids]

    def required(self, *ids):
        return self.driver.execute_script(
            "return arguments[0].map(id => document.getElementById(id).hasAttribute('required'));",
            list(ids))

    def hidden_entries(self, select_id):
        return self.driver.execute_script(
            "return Array.from(document.getElementById(arguments[0]).options)"
            ".filter(o => o.style.display === 'none').map(o => o.value);", select_id)

    def save(self):
        self.el("save_button").click()
        saved = self.el("saved_form_data").text
        return json.loads(saved) if saved else None


@pytest.fixture
def page(browser, form_url):
    browser.get(form_url)
    return Page(browser)


def test_tolvane_is_offered_after_the_hosts_strategies_and_starts_hidden(page):
    entries = [o.get_attribute("value") for o in Select(page.el("option_menu_strategy")).options]
    assert entries == ["", "Pember", "Brindel", "Quessa", "Tolvane"]
    assert page.shown(*CONTAINERS) == [False, False, False]
    assert page.required(*FIRST_PAIR, SWITCH, *AFTER_PAIR) == [False] * 5


def test_choosing_tolvane_shows_the_first_pair_and_the_switch_field(page):
    page.choose("option_menu_strategy", "Tolvane")
    assert page.shown(*CONTAINERS) == [True, True, False]
    assert page.required(*FIRST_PAIR, SWITCH, *AFTER_PAIR) == [True, True, False, False, False]


@pytest.mark.parametrize("pair, other", [(FIRST_PAIR, AFTER_PAIR), (AFTER_PAIR, FIRST_PAIR)],
                         ids=["before switch", "after switch"])
def test_a_dozen_chosen_in_one_list_leaves_the_other_list_of_its_pair(page, pair, other):
    page.choose("option_menu_strategy", "Tolvane")
    page.type(SWITCH, "2")
    first, second = pair
    # An entry hides where it is the other list's value, the placeholder "" included.
    page.choose(first, "2")
    assert (page.hidden_entries(first), page.hidden_entries(second)) == ([""], ["2"])
    page.choose(first, "3")
    assert (page.hidden_entries(first), page.hidden_entries(second)) == ([""], ["3"])
    page.choose(second, "1")
    assert (page.hidden_entries(first), page.hidden_entries(second)) == (["1"], ["3"])
    assert [page.hidden_entries(s) for s in other] == [[], []]


def test_switch_field_shows_and_requires_the_after_change_lists(page):
    page.choose("option_menu_strategy", "Tolvane")
    steps = [("2", True), (Keys.BACKSPACE, False), ("0", False), (Keys.BACKSPACE + "1", True)]
    for keys, after_change in steps:
        page.type(SWITCH, keys)
        assert page.shown(CONTAINERS[2]) == [after_change], keys
        assert page.required(*AFTER_PAIR) == [after_change] * 2, keys


def test_strategy_list_hides_everything_and_coming_back_leaves_after_change_hidden(page):
    page.choose("option_menu_strategy", "Tolvane")
    page.type(SWITCH, "2")
    page.choose("option_menu_strategy", "Quessa")
    assert page.shown(*CONTAINERS) == [False, False, False]
    # Only the first pair loses its marks.
    assert page.required(*FIRST_PAIR, *AFTER_PAIR) == [False, False, True, True]

    page.choose("option_menu_strategy", "Tolvane")
    assert page.el(SWITCH).get_attribute("value") == "2"
    assert page.shown(*CONTAINERS) == [True, True, False]
    assert page.required(*FIRST_PAIR) == [True, True]
    page.type(SWITCH, "3")
    assert page.shown(CONTAINERS[2]) == [True]


def test_hosts_own_strategy_options_still_work(page):
    page.choose("option_menu_strategy", "Brindel")
    assert page.shown("container_Brindel", "container_Pember", *CONTAINERS) == [
        True, False, False, False, False]
    page.type("Brindel_center_input", "17")
    page.choose("option_menu_strategy", "Pember")
    assert page.shown("container_Brindel", "container_Pember") == [False, True]
    page.choose("option_menu_strategy", "Quessa")
    assert page.el("Brindel_center_input").get_attribute("value") == ""


KEYS = ("Tolvane_first_dozen_bet_before_switch", "Tolvane_second_dozen_bet_before_switch",
        "Tolvane_switch_after", "Tolvane_first_dozen_bet_after_switch",
        "Tolvane_second_dozen_bet_after_switch")


def test_saving_yields_the_keys_the_strategy_reads(page):
    page.choose("option_menu_strategy", "Tolvane")
    page.choose("option_menu_mode", "Agressive")
    page.choose(FIRST_PAIR[0], "1")
    assert page.save() is None, "saved with a required list on its placeholder"
    page.choose(FIRST_PAIR[1], "3")
    page.type(SWITCH, "4")
    assert page.save() is None, "saved with the after-change lists unset"
    page.choose(AFTER_PAIR[0], "2")
    page.choose(AFTER_PAIR[1], "3")
    data = page.save()
    assert {k: data.get(k) for k in KEYS} == dict(zip(KEYS, ["1", "3", "4", "2", "3"]))
    assert (data["option_menu_strategy"], data["option_menu_mode"]) == ("Tolvane", "Agressive")


def test_saving_without_a_switch_leaves_out_the_after_change_lists(page):
    page.choose("option_menu_strategy", "Tolvane")
    page.choose(FIRST_PAIR[0], "2")
    page.choose(FIRST_PAIR[1], "1")
    data = page.save()
    assert {k: data[k] for k in KEYS if k in data} == {
        KEYS[0]: "2", KEYS[1]: "1", KEYS[2]: ""}
