"""The wheel's results and colours, and the split of stakes into chips."""

from __future__ import annotations

from collections import Counter

import pytest

from quintara_table import BLACK, RED, ChipSet, Wheel, colour_of


def test_wheel_is_roughly_uniform_over_37_pockets():
    draws = 37 * 2000
    wheel = Wheel(seed=12345)
    counts = Counter(wheel.spin() for _ in range(draws))
    assert set(counts) == set(range(37))
    expected = draws / 37
    chi_square = sum((counts[n] - expected) ** 2 / expected for n in range(37))
    # 36 degrees of freedom: above 67 happens once in a thousand fair wheels.
    assert chi_square < 67


def spins(wheel, count=50):
    return [wheel.spin() for _ in range(count)]


def test_a_seed_repeats_the_wheel_and_a_drawn_seed_replays():
    assert spins(Wheel(9)) == spins(Wheel(9))
    assert spins(Wheel(9)) != spins(Wheel(10))
    drawn = Wheel()
    played = spins(drawn)
    assert spins(Wheel(drawn.seed)) == played


def test_colours_cover_the_wheel_once():
    assert len(RED) == len(BLACK) == 18 and not RED & BLACK
    assert RED | BLACK | {0} == set(range(37))
    assert [colour_of(n) for n in (0, 1, 2, 36, 35)] == ["zero", "red", "black", "red", "black"]
    with pytest.raises(ValueError):
        colour_of(37)


@pytest.mark.parametrize(
    "stake, expected",
    [
        (0, {}),
        (0.3, {0.2: 1, 0.1: 1}),
        (0.7, {0.5: 1, 0.2: 1}),
        (1.0, {1.0: 1}),
        (9.1, {5.0: 1, 2.0: 2, 0.1: 1}),
        (61, {25.0: 2, 10.0: 1, 1.0: 1}),
        (1234.5, {500.0: 2, 100.0: 2, 25.0: 1, 5.0: 1, 2.0: 2, 0.5: 1}),
    ],
)
def test_stakes_split_greedily_largest_chip_first(stake, expected):
    split = ChipSet().split(stake)
    assert split == expected
    assert list(split) == sorted(split, reverse=True)
    assert round(sum(chip * count for chip, count in split.items()), 2) == round(stake, 2)


@pytest.mark.parametrize("stake", [0.05, 0.15, -1.0])
def test_stakes_the_chips_cannot_make_are_refused(stake):
    with pytest.raises(ValueError):
        ChipSet().split(stake)


def test_a_chip_set_of_its_own():
    chips = ChipSet([5, 1, 25, 1])
    assert chips.values == (25.0, 5.0, 1.0) and chips.smallest == 1.0
    assert chips.split(37) == {25.0: 1, 5.0: 2, 1.0: 2}
    assert 5 in chips and 0.5 not in chips and "five" not in chips
    with pytest.raises(ValueError):
        ChipSet([])
