"""The charts of the analysis subcommands, read back through matplotlib's objects."""

import json

import pytest

RUN = ["1", "100", "20", "100"]


@pytest.fixture
def drawn(monkeypatch, quintara_here):
    """Runs `quintara ARGS... --plot FILE` in this process; returns the figure drawn and
    the command's JSON."""
    pyplot = pytest.importorskip("matplotlib.pyplot")

    figures = []
    close = pyplot.close

    def keep(figure=None):
        figures.append(figure)
        close(figure)

    monkeypatch.setattr(pyplot, "close", keep)

    def run(tmp_path, *args):
        status, out, err = quintara_here(*args, "--plot", str(tmp_path / "chart.png"), "--json")
        assert status == 0, err
        (figure,) = figures
        figure.draw_without_rendering()
        return figure, json.loads(out)

    return run


def _texts(figure):
    return [text.get_text() for text in figure.findobj(lambda artist: hasattr(artist, "get_text"))]


def _legend(axes):
    return [text.get_text() for text in axes.get_legend().get_texts()]


def test_the_distribution_explains_its_colours_and_shows_the_goal_line(drawn, tmp_path):
    figure, data = drawn(tmp_path, "odds", *RUN, "--runs", "0")
    axes = figure.axes[0]
    assert axes.get_ylabel() == "probability (%)"
    legend = _legend(axes)
    assert "reaches the goal" in legend and "below the goal line" in legend
    goal = next(line for line in axes.get_lines() if line.get_label().startswith("goal line"))
    assert list(goal.get_xdata()) == [120.0, 120.0]
    assert all(goal.get_zorder() > bar.get_zorder() for bar in axes.patches)
    heights = sorted(bar.get_height() for bar in axes.patches)
    assert heights == sorted(100 * row["probability"] for row in data["distribution"])
    # The title's figure has the decimals of the command's text and of the page.
    assert f"(exact {100 * data['exact_probability']:.4f} %)" in axes.get_title()


def test_the_map_names_both_numbers_of_a_cell(drawn, tmp_path):
    figure, data = drawn(tmp_path, "map", "--units", "1,2", "--goals", "10,20", "100", "100")
    axes = figure.axes[0]
    cell = data["cells"][0]
    shown = f"{100 * cell['exact_probability']:.4f} %\n{cell['expected_result']:+.2f}"
    assert shown in [text.get_text() for text in axes.texts]
    assert any("expected result" in text and "currency" in text for text in _texts(figure))
    assert "\n" not in axes.get_title(), "the title keeps to one line above the grid"
    assert axes.title.get_window_extent().y0 >= axes.get_window_extent().y1


def test_the_unit_chart_shows_how_often_the_search_misses(drawn, tmp_path):
    figure, data = drawn(
        tmp_path, "best-unit", "--units", "0.5,1,2,5", "--repeats", "20", "--seed", "3"
    )
    axes = figure.axes[0]
    assert axes.get_xscale() == "log"
    assert [label.get_text() for label in axes.get_xticklabels()] == ["0.5", "1", "2", "5"]
    missed = f"picked another unit than the exact best in {data['estimate_misses']} of 20"
    assert any(missed in text for text in _texts(figure)), _texts(figure)
    picks = [row["estimate_picks"] for row in data["units"]]
    shares = figure.axes[1]
    assert sorted(bar.get_height() for bar in shares.patches) == sorted(
        100 * count / 20 for count in picks
    )
    labels = _legend(axes)
    assert any("10000-run search" in label for label in labels)
    legend = axes.get_legend().get_window_extent()
    assert legend.y1 < axes.get_window_extent().y0, "the legend stands below the curve"


def test_the_plans_chart_has_a_line_per_plan_from_0_to_100(drawn, tmp_path):
    figure, data = drawn(tmp_path, "compare", *RUN, "--la-partage", "--table-max", "20")
    axes = figure.axes[0]
    legend = _legend(axes)
    for row in data["plans"]:
        label = next(text for text in legend if text.startswith(row["title"] + " "))
        assert f"{100 * row['success_probability']:.1f} %" in label
        assert ("estimated" in label) == (row["source"] == "estimated")
        assert ("best for the goal" in label) == row["best"]
    lines = {line.get_label(): line for line in axes.get_lines()}
    assert list(lines["goal line 120"].get_xdata()) == [120.0, 120.0]
    assert list(lines["loss floor 0"].get_xdata()) == [0.0, 0.0]
    for row in data["plans"]:
        (line,) = [line for label, line in lines.items() if label.startswith(row["title"] + " ")]
        heights = list(line.get_ydata())
        assert heights[0] == 0 and heights[-1] == pytest.approx(100)
        assert heights == sorted(heights)
        assert (line.get_linestyle() == "--") == (row["source"] == "estimated")
    assert any("chance of missing the goal" in text for text in _texts(figure))
