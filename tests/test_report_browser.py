"""The HTML report opened in headless Chromium, as a player opens it: no
console errors, every image decodes, the tables hold the API's figures."""

import pytest

from browser_support import browser  # noqa: F401  (the fixture)
from report_support import REPORTS, expected_rows, shown, written

pytest.importorskip("matplotlib")

pytestmark = pytest.mark.browser


ROWS = """return Array.from(document.querySelectorAll(`#${arguments[0]} tbody tr`)).map(tr =>
  Object.fromEntries(Array.from(tr.cells).map(td => [td.dataset.field, [td.textContent, td.dataset.value]])));"""
IMAGES = "return Array.from(document.images).map(i => [i.complete, i.naturalWidth, i.naturalHeight]);"


def errors(driver):
    return [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]


@pytest.mark.parametrize("kind", sorted(REPORTS))
def test_the_report_opens_in_a_browser_with_the_apis_figures(kind, browser, tmp_path):
    path, _ = written(kind, tmp_path)
    browser.get_log("browser")  # what earlier pages logged
    browser.get(path.as_uri())
    assert browser.title == "Sessions compared, exactly"
    assert errors(browser) == []
    images = browser.execute_script(IMAGES)
    assert len(images) == 4 and all(done and width > 0 and height > 0 for done, width, height in images), images

    comparison, expected = expected_rows(kind)
    rows = browser.execute_script(ROWS, "comparison")
    assert len(rows) == len(expected)
    for got, want in zip(rows, expected):
        for field, value in want.items():
            if value is not None:
                assert got[field] == [shown(field, value), repr(value)], field
    best = next(i for i, r in enumerate(comparison.candidates) if r is comparison.exact_choice)
    assert browser.execute_script("return Array.from(document.querySelectorAll('#comparison tbody tr'))"
                                  ".findIndex(tr => tr.classList.contains('best'));") == best
    # The log is read: an error on the page would have been seen.
    browser.execute_script("console.error('a probe of the log')")
    assert any("a probe of the log" in m for m in errors(browser))
