"""The server's run slot over a stand-in worker: a worker that dies mid-run ends its run
as failed, with what it said last, and the slot takes the next run."""

from __future__ import annotations

import asyncio
import stat
from pathlib import Path

import pytest

from quintara_table.web.live_run import RunBusy, RunSlot
from quintara_table.web.run_worker import RunOrder

ORDER = RunOrder(
    layout={},
    seed=1,
    speed=0.0,
    base_unit=1.0,
    initial_balance=100.0,
    goal=20.0,
    max_loss=100.0,
    out="unused",
)

# Reads its order, books one spin, then dies as a crashing engine would.
DYING_WORKER = """#!/bin/sh
cat > /dev/null
echo '{"type": "spin", "spin": 1}'
echo 'not an event'
echo 'Fatal Python error: Segmentation fault' >&2
exit 139
"""


def worker(tmp_path: Path, text: str) -> str:
    path = tmp_path / "worker"
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IEXEC)
    return str(path)


def sequence(queue: asyncio.Queue) -> list:
    """The sequence numbers of the events waiting in a follower's queue."""
    return [queue.get_nowait()["seq"] for _ in range(queue.qsize())]


def test_a_dying_worker_ends_its_run_as_failed_and_frees_the_slot(tmp_path):
    async def scenario() -> list:
        slot = RunSlot(python=worker(tmp_path, DYING_WORKER))
        await slot.start(ORDER, {"request": {}})
        with pytest.raises(RunBusy):
            await slot.start(ORDER, {"request": {}})
        await slot.wait()
        assert not slot.playing
        first = list(slot.events)
        await slot.start(ORDER, {"request": {}})
        await slot.wait()
        return first

    events = asyncio.run(scenario())
    assert [event["type"] for event in events] == ["run", "spin", "ended"]
    assert [event["seq"] for event in events] == [1, 2, 3]
    assert events[-1]["status"] == "failed"
    assert events[-1]["failure"] == (
        "the run's worker ended without closing the run: Fatal Python error: Segmentation fault"
    )


def test_starts_at_once_take_the_slot_once(tmp_path):
    async def scenario() -> list:
        slot = RunSlot(python=worker(tmp_path, DYING_WORKER))
        answers = await asyncio.gather(
            *(slot.start(ORDER, {"request": {}}) for _ in range(5)), return_exceptions=True
        )
        await slot.wait()
        return answers

    answers = asyncio.run(scenario())
    assert [type(answer).__name__ for answer in answers] == ["NoneType"] + ["RunBusy"] * 4


def test_a_follower_gets_the_run_so_far_then_only_what_is_new(tmp_path):
    async def scenario() -> tuple:
        slot = RunSlot(python=worker(tmp_path, DYING_WORKER))
        await slot.start(ORDER, {"request": {}})
        await slot.wait()
        return sequence(slot.follow(None)), sequence(slot.follow(2))

    whole, after_two = asyncio.run(scenario())
    assert whole == [1, 2, 3]
    assert after_two == [3]
