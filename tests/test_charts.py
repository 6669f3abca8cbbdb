"""What the charts tell a player without help: the session (mode, table
limit, wheel) in every title, the simulator's marker by what its session
is, every target's contour on the map, colour scales over the values drawn."""

import types

import pytest

pytest.importorskip("matplotlib")

from tolvane_analysis import LiveSettings, chance_map, chart, compare_base_units, exact_chance, exact_live  # noqa: E402

C, M = "Conservative", "Agressive"


@pytest.fixture
def drawn(monkeypatch):
    """The figures the charts save, kept open for reading."""
    figures = []
    saved = chart._saved

    def keep(plt, fig, path):
        figures.append(fig)
        fig.canvas.draw()
        return saved(plt, fig, path)

    monkeypatch.setattr(chart, "_saved", keep)
    return figures


@pytest.mark.parametrize("live, words", [
    (None, ['without a table limit and without "Conservative"', "fair single-zero wheel"]),
    (LiveSettings([1, 2, 0, 2, 3, C], 10), ["mode Conservative", "table limit 10 units a dozen",
                                            "fair single-zero wheel"]),
    ([LiveSettings([1, 2, 0, 2, 3, mode], limit) for mode in (C, M) for limit in (10, None)],
     ["their mode, table limit under each base unit", "dozens 1,2", "fair single-zero wheel"]),
])
def test_the_comparisons_title_names_the_session_and_the_marker_the_simulators(live, words, drawn, tmp_path):
    comparison = compare_base_units([0.5, 1], 100, 20, 40, live=live)
    chart.write_chart(comparison, tmp_path / "c.png")
    (fig,) = drawn
    title = fig.get_suptitle()
    assert all(w in title for w in words), title
    top = fig.axes[0]
    labels = top.get_legend_handles_labels()[1]
    if live is None:
        assert "exact chance" in labels
        return
    assert chart.SIMULATOR_MARKER in labels and "Conservative" in chart.SIMULATOR_MARKER
    # Several settings: each bar's base unit with its own mode and limit beneath.
    ticks = [t.get_text() for t in fig.axes[1].get_xticklabels()]
    assert ticks == [f"{r.base_unit}" + "".join(f"\n{v}" for v in (
        [] if len(comparison.settings) < 2 else [r.settings.settings[5],
                                                 "none" if r.settings.table_limit is None else "10"]))
        for r in comparison.candidates]


@pytest.mark.parametrize("odds, words", [
    (None, "fair single-zero wheel"),
    ([1] * 37, "fair single-zero wheel"),
    ([2] + [1] * 36, "weighted wheel (0 at 5.26 %, 1 to 36 from 2.63 % to 2.63 %)"),
])
def test_the_title_takes_the_wheel_from_the_result(odds, words):
    result = types.SimpleNamespace(wheel=odds)
    assert chart.session_title(None, result).endswith(words)
    assert chart.session_title(LiveSettings([1, 2, 0, 2, 3, M]), result) == \
        f"the live session: mode Agressive, no table limit, dozens 1,2; {words}"


def mesh_range(ax):
    (mesh,) = [c for c in ax.collections if type(c).__name__ == "QuadMesh"]
    return mesh.norm.vmin, mesh.norm.vmax


@pytest.mark.parametrize("live", [None, LiveSettings([1, 2, 3, 2, 3, C], 10)])
def test_the_map_draws_every_target_and_colours_the_values_drawn(live, drawn, tmp_path):
    result = chance_map(1, 100, [2, 4, 6, 8, 10], [10, 20, 30, 40, 50], live=live)
    chances = [c for row in result.chance for c in row]
    inside = (min(chances) + max(chances)) / 2
    chart.write_map_chart(result, tmp_path / "m.png", targets=[inside, 0.999])
    (fig,) = drawn
    left, right = fig.axes[:2]  # the colour bars come after
    (contours,) = [c for c in left.collections if hasattr(c, "levels")]
    levels = sorted(round(float(v), 9) for v in contours.levels)
    fixed = [100 * c for c in chart.MAP_CONTOURS if min(chances) <= c <= max(chances)]
    assert levels == sorted(round(v, 9) for v in {*fixed, 100 * inside})
    assert "not within this map: the target 99.9%" in left.get_title()
    assert ("mode Conservative" if live else 'without "Conservative"') in fig.get_suptitle()
    # Each colour scale ends at the least and the greatest value drawn.
    assert mesh_range(left) == pytest.approx((100 * min(chances), 100 * max(chances)))
    profits = [p for row in result.expected_profit for p in row]
    assert mesh_range(right) == pytest.approx((min(profits), max(profits)))


def test_a_weighted_wheel_is_named_in_the_maps_and_the_comparisons_titles(drawn, tmp_path):
    wheel = [2] + [1] * 36
    chart.write_map_chart(chance_map(1, 100, [2, 4], [10, 20], wheel=wheel), tmp_path / "m.png")
    chart.write_chart(compare_base_units([0.5, 1], 100, 20, 40, live=LiveSettings([1, 2, 0, 2, 3, C], 10),
                                         wheel=wheel), tmp_path / "c.png")
    words = "weighted wheel (0 at 5.26 %, 1 to 36 from 2.63 % to 2.63 %)"
    assert [words in fig.get_suptitle() for fig in drawn] == [True, True]


@pytest.mark.parametrize("draw", ["write_distribution_chart", "write_band_chart"])
@pytest.mark.parametrize("session, words", [
    (lambda wheel: exact_chance(1, 100, 10, 30, wheel=wheel), ['without "Conservative"']),
    (lambda wheel: exact_live(1, 100, 20, 60, [1, 2, 1, 2, 3, C], 10, wheel=wheel),
     ["mode Conservative", "table limit 10 units a dozen"]),
])
def test_the_session_charts_name_the_mode_the_table_and_the_wheel(draw, session, words, drawn, tmp_path):
    getattr(chart, draw)(session([2] + [1] * 36), tmp_path / "s.png")
    (fig,) = drawn
    titles = "\n".join([fig.get_suptitle(), *(ax.get_title() for ax in fig.axes)])
    assert all(w in titles for w in [*words, "weighted wheel (0 at 5.26 %"]), titles
