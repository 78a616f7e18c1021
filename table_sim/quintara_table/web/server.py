"""The local web server of one simulated table: the host's page, its questions, its runs.

The server is the host here: it serves the page the installer edited, the table's
settings, the odds of the values typed, the records of the table's runs, and it starts
and stops runs, each in a worker process (`live_run`). What the plan allows and what its
odds are comes from its caller as `PlanRules`, so the stand-in host keeps no figure of
the plan's own. No request names a file: the page's files and each run's chart and
report are found by fixed names and run numbers inside the server's own folders. The
records are read on threads of their own, so a database that another program holds
locked keeps only the requests for records waiting, never the page or a run's events.
"""

from __future__ import annotations

import asyncio
import contextlib
import json
import re
import secrets
import signal
import socket
import sys
import tempfile
import time
from collections.abc import Mapping
from concurrent.futures import ThreadPoolExecutor
from dataclasses import asdict, dataclass, field
from pathlib import Path
from typing import Any, Callable, TypeVar

from aiohttp import web

from ..clock import real_now
from ..installation import out_paths
from ..records import LOCK_TIMEOUT_SECONDS, RecordsBusy, RecordsError, RunStore
from ..session import stored_run_name
from ..table import TableLayout
from ..wheel import colour_of
from . import page_folder, security
from .compare_route import add_compare_route
from .idle_connections import IdleConnections
from .live_run import RunBusy, RunSlot
from .plan_rules import FieldError, PlanRules, RunValues
from .run_worker import RunOrder

# The runs panel lists this many of the newest runs.
LISTED_RUNS = 100
# The wheel's seed is kept as a signed 64-bit integer.
SEED_RANGE = 2**63
# Reads of the records that may wait for a lock at once; more wait their turn.
RECORD_READERS = 4
# What a run that began and never ended is marked with when the server starts.
UNFINISHED = (
    "the run never closed: the program that played it ended without its close, and no "
    "record of its end was found when the server started"
)
# How often the server looks for records kept beside the database, to take them in as
# soon as the database is free again, and how long each try waits for its lock.
KEPT_RECORDS_SECONDS = 2.0
KEPT_RECORDS_WAIT = 1.0
# How long a request's body may take to arrive whole, and how long a connection may
# stay open without a request under way.
BODY_SECONDS = 10.0
IDLE_SECONDS = 10.0
# The longest value a refusal repeats; a longer one is named by its length.
LONGEST_ECHO = 40

_T = TypeVar("_T")


@dataclass(frozen=True)
class Speed:
    """A pace the page offers: table seconds per real second, 0 without pauses."""

    value: float
    label: str

    @property
    def key(self) -> str:
        return f"{self.value:g}"


def speeds_for(default: float) -> list[Speed]:
    """Real table time, fast, and the server's default pace when it is neither."""
    offered = [Speed(1.0, "real table time"), Speed(0.0, "fast (no pauses)")]
    if default not in (0.0, 1.0):
        offered.insert(1, Speed(default, f"{default:g} x table time"))
    return offered


@dataclass
class ServerSettings:
    """One table and where the server listens and keeps its runs."""

    layout: TableLayout
    out: Path
    host: str = "127.0.0.1"
    port: int = 0
    seed: int | None = None
    speed: float = 100.0
    to_addr: str = "player@example.com"
    live_stats: bool = True
    token: str = field(default_factory=security.new_token)
    # How long a request for the records waits for another program's lock.
    lock_timeout: float = LOCK_TIMEOUT_SECONDS


class TableServer:
    """The routes of the page and of its questions, over one table and its run slot."""

    def __init__(self, settings: ServerSettings, rules: PlanRules, page: Path) -> None:
        self.settings = settings
        self.rules = rules
        self.slot = RunSlot(on_ended=self._run_ended)
        database, self._outbox, self._charts = out_paths(settings.out)
        self.store = RunStore(database, lock_timeout=settings.lock_timeout)
        self._said: set[str] = set()
        self._kept_store = RunStore(database, notice=self._say_once, lock_timeout=KEPT_RECORDS_WAIT)
        # Why each run this server relayed has no record of its end, when it has none.
        self._failures: dict[int, str] = {}
        self._close_unfinished()
        # A pool of its own: reads waiting for a lock never take the default executor's
        # threads, which serve the page's files.
        self._readers = ThreadPoolExecutor(RECORD_READERS, thread_name_prefix="records")
        self.units = settings.layout.base_units()
        self.speeds = speeds_for(settings.speed)
        self._next_seed = settings.seed
        self._seed_playing: int | None = None
        self._files: dict[str, tuple[Path, str]] = {
            f"/{name}": (page / name, kind) for name, kind in page_folder.PAGE_FILES.items()
        }
        self._files["/"] = self._files["/index.html"]
        library = page_folder.CHART_LIBRARY
        self._files[f"/{library}"] = (page / library, "text/javascript")
        self.idle = IdleConnections(IDLE_SECONDS)

    def application(self, port: int) -> web.Application:
        guard = security.Guard(
            self.settings.token, self.settings.host, port, public=tuple(self._files)
        )
        app = web.Application(
            middlewares=[self.idle.middleware, guard.middleware], client_max_size=64 * 1024
        )
        app.on_response_prepare.append(security.add_headers)
        for path in self._files:
            app.router.add_get(path, self.page_file)
        app.router.add_get("/api/table", self.table)
        app.router.add_get("/api/odds", self.odds)
        add_compare_route(app, self._run_values, self.settings.layout, self.rules)
        app.router.add_get("/api/events", self.events)
        app.router.add_get("/api/runs", self.runs)
        app.router.add_post("/api/runs", self.start)
        app.router.add_post("/api/stop", self.stop)
        app.router.add_get(r"/api/runs/{run:\d{1,18}}", self.run)
        app.router.add_get(r"/api/runs/{run:\d{1,18}}/chart", self.chart)
        app.router.add_get(r"/api/runs/{run:\d{1,18}}/report", self.report)
        return app

    # The page.

    async def page_file(self, request: web.Request) -> web.StreamResponse:
        path, kind = self._files[request.path]
        # A browser keeps each file and asks at every load whether it changed: an unchanged
        # one answers 304 with no body, and a new server's page or chart library is never
        # mistaken for the old one.
        headers = {"Content-Type": f"{kind}; charset=utf-8", "Cache-Control": "no-cache"}
        return web.FileResponse(path, headers=headers)

    async def table(self, request: web.Request) -> web.Response:
        layout = self.settings.layout
        return web.json_response(
            {
                "casino": layout.casino,
                "table": layout.name,
                "currency": layout.currency,
                "table_max": layout.maximum,
                "la_partage": layout.la_partage,
                "base_units": self.units,
                "plans": list(self.rules.plans),
                "end_reasons": [list(reason) for reason in self.rules.end_reasons],
                "defaults": dict(self.rules.defaults),
                "speeds": [
                    {"value": s.key, "label": s.label, "default": s.value == self.settings.speed}
                    for s in self.speeds
                ],
                "playing": self.slot.playing,
            }
        )

    # The plan's values and odds.

    def _run_values(self, values: Mapping[str, object]) -> RunValues:
        run = self.rules.check(values)
        if run.base_unit not in self.units:
            raise FieldError(
                "base_unit",
                f"{run.base_unit:g} is not one of the table's base units "
                f"({', '.join(f'{unit:g}' for unit in self.units)})",
            )
        return run

    async def odds(self, request: web.Request) -> web.Response:
        began = time.perf_counter()
        try:
            run = self._run_values(request.query)
        except FieldError as error:
            return security.refusal(400, error.message, error.field)
        answer = web.json_response(self.rules.odds(run, self.units, self.settings.layout))
        # The server's own share of the request, for the page's timing and the benchmark.
        elapsed_ms = 1000 * (time.perf_counter() - began)
        answer.headers["Server-Timing"] = f"odds;dur={elapsed_ms:.3f}"
        return answer

    # Runs.

    async def start(self, request: web.Request) -> web.Response:
        try:
            raw = await asyncio.wait_for(request.read(), BODY_SECONDS)
        except asyncio.TimeoutError:
            return security.refusal(408, f"the request's body took more than {BODY_SECONDS:g} s")
        except ConnectionError:
            # The client went away mid-body: no one reads the answer.
            return security.refusal(400, "the request's body did not arrive whole")
        try:
            body = json.loads(raw)
        except (ValueError, RecursionError):
            return security.refusal(400, "the request's body is not JSON")
        if not isinstance(body, dict):
            return security.refusal(400, "the request's body is not a JSON object")
        plan = body.get("strategy")
        if not isinstance(plan, str) or plan not in self.rules.plans:
            return security.refusal(
                400, f"{shown(plan)} is not played by this simulated table", "strategy"
            )
        try:
            run = self._run_values(body)
            speed = self._speed(body.get("speed"))
        except FieldError as error:
            return security.refusal(400, error.message, error.field)
        if self.slot.playing:
            return security.refusal(409, "a run is already playing at this table")
        seed = self._seed()
        self._seed_playing = seed
        order = self._order(run, speed, seed)
        announcement = {
            "request": {
                "strategy": plan,
                "base_unit": run.base_unit,
                "balance": run.initial_balance,
                "goal": run.goal,
                "max_loss": run.max_loss,
            },
            "goal_line": run.initial_balance + run.goal,
            "loss_floor": run.initial_balance - run.max_loss,
            "speed": speed.value,
            "speed_text": speed.label,
            "seed": seed,
        }
        try:
            await self.slot.start(order, announcement)
        except RunBusy as error:
            return security.refusal(409, str(error))
        return web.json_response({"accepted": True, "seed": seed}, status=202)

    async def stop(self, request: web.Request) -> web.Response:
        if not self.slot.stop():
            return security.refusal(409, "no run is playing at this table")
        return web.json_response({"stopping": True})

    def _speed(self, value: object) -> Speed:
        for speed in self.speeds:
            if str(value) == speed.key:
                return speed
        keys = ", ".join(speed.key for speed in self.speeds)
        raise FieldError("speed", f"{shown(value)} is not a speed this page offers ({keys})")

    def _seed(self) -> int:
        """Run k of a server started with a seed plays seed + k - 1; else a new one."""
        if self._next_seed is None:
            return secrets.randbelow(SEED_RANGE)
        seed, self._next_seed = self._next_seed, (self._next_seed + 1) % SEED_RANGE
        return seed

    async def _run_ended(self, ended: dict[str, Any], events: list[dict[str, Any]]) -> None:
        """A run's end, before the pages hear of it: a run that never opened gives its
        seed back; a worker that died leaves its row to the server, which marks it failed
        with the spins it relayed; every failure is also said on the terminal."""
        seed = self._seed_playing
        if (
            ended.get("run") is None
            and seed is not None
            and self.settings.seed is not None
            and self._next_seed == (seed + 1) % SEED_RANGE
        ):
            self._next_seed = seed
        if ended.pop("unrecorded", False) and ended.get("run") is not None:
            record = relayed_record(ended["run"], str(ended["failure"]), events)
            try:
                await self._read(lambda: self.store.keep(record))
                ended["failure"] += (
                    f"; the run is marked failed in the records with the {len(record['spins'])} "
                    "spins it played"
                )
            except RecordsError as error:
                ended["failure"] += f"; nor could the records mark it failed: {error.reason}"
        failure = ended.get("failure")
        if failure and ended.get("run") is not None:
            self._failures[ended["run"]] = failure
        if failure and failure != "interrupted":
            run = f"run {ended['run']}" if ended.get("run") is not None else "a run"
            print(f"quintara serve: {run}: {failure}", file=sys.stderr, flush=True)

    def _close_unfinished(self) -> None:
        """Marks failed the runs of the records that began and never ended, as no worker
        of a server that is only starting can finish them; those whose record is kept
        beside the database are left for it. A program that still plays one in the same
        folder writes its real end over this at its close."""
        kept = {
            int(found[1])
            for path in self.store.kept_records()
            if (found := re.match(r".*\.run-(\d+)-", path.name))
        }
        closed = self.store.close_unfinished(
            UNFINISHED, real_now().isoformat(timespec="seconds"), kept
        )
        if closed:
            runs = ", ".join(str(run_id) for run_id in closed)
            print(
                f"quintara serve: marked failed the runs that began and never ended: {runs}",
                file=sys.stderr,
                flush=True,
            )

    def _say_once(self, text: str) -> None:
        """What taking in kept records says on the terminal, each thing once."""
        if text not in self._said:
            self._said.add(text)
            print(f"quintara serve: {text}", file=sys.stderr, flush=True)

    async def take_in_kept_records(self) -> None:
        """Takes the records kept beside the database in as soon as it is free, and tells
        the pages, whose runs panel then shows them as the database holds them."""
        while True:
            await asyncio.sleep(KEPT_RECORDS_SECONDS)
            if not await self._read(self._kept_store.kept_records):
                continue
            taken = await self._read(self._kept_store.take_in_kept_records)
            for run_id in taken:
                self._failures.pop(run_id, None)
            if taken:
                self.slot.broadcast({"type": "records", "taken": taken})

    def _order(self, run: RunValues, speed: Speed, seed: int) -> RunOrder:
        settings = self.settings
        return RunOrder(
            layout=asdict(settings.layout),
            seed=seed,
            speed=speed.value,
            base_unit=run.base_unit,
            initial_balance=run.initial_balance,
            goal=run.goal,
            max_loss=run.max_loss,
            out=str(settings.out),
            to_addr=settings.to_addr,
            live_stats=settings.live_stats,
            lock_timeout=settings.lock_timeout,
        )

    async def events(self, request: web.Request) -> web.StreamResponse:
        last = request.headers.get("Last-Event-ID", "")
        # Only the ASCII digits of an id this server could have given; anything else
        # (`²`, a sign, a thousand digits) is no id, and the page gets the whole run.
        given = last.isascii() and last.isdigit() and len(last) <= 18
        queue = self.slot.follow(int(last) if given else None)
        response = web.StreamResponse(
            headers={"Content-Type": "text/event-stream", "Cache-Control": "no-store"}
        )
        await response.prepare(request)
        try:
            while True:
                try:
                    event = await asyncio.wait_for(queue.get(), 15)
                except asyncio.TimeoutError:
                    await response.write(b": still here\n\n")
                    continue
                if event is None:
                    break
                data = json.dumps(event, separators=(",", ":"))
                await response.write(f"id: {event['seq']}\ndata: {data}\n\n".encode())
        except ConnectionResetError:
            pass
        finally:
            self.slot.unfollow(queue)
        return response

    # Records.

    async def _read(self, read: Callable[[], _T]) -> _T:
        return await asyncio.get_running_loop().run_in_executor(self._readers, read)

    async def runs(self, request: web.Request) -> web.Response:
        try:
            runs = await self._read(lambda: self.store.newest_runs(LISTED_RUNS))
            kept = await self._read(self.store.kept_records)
        except RecordsError as error:
            return _records_unread(error)
        playing = self.slot.run_id if self.slot.playing else None
        for row in runs:
            row["note"] = self._note(row, playing, kept)
        return web.json_response({"runs": runs})

    def _note(self, row: dict[str, Any], playing: int | None, kept: list[Path]) -> str | None:
        """Why a row has no end: its run is playing, its record is kept beside the
        database, or it is lost, and why; None for a row with its end."""
        if row["ended_at"] is not None:
            return None
        if row["id"] == playing:
            return "playing"
        prefix = f"{Path(self.store.path).name}.run-{row['id']}-"
        for path in kept:
            if path.name.startswith(prefix):
                return f"its record is kept in {path} until the database takes it"
        return self._failures.get(
            row["id"], "the database holds no record of its end: its run never closed"
        )

    async def run(self, request: web.Request) -> web.Response:
        run_id = int(request.match_info["run"])
        try:
            stored = await self._read(lambda: self.store.run(run_id))
        except RecordsError as error:
            return _records_unread(error)
        if stored is None:
            return security.refusal(404, "no such run")
        return web.json_response(
            {
                "run": stored.row,
                "spins": [_spin_row(spin) for spin in stored.spins],
                "chart": self._chart(run_id).is_file(),
                "report": self._report(run_id).is_file(),
            }
        )

    def _chart(self, run_id: int) -> Path:
        return self._charts / f"{stored_run_name(run_id)}.png"

    def _report(self, run_id: int) -> Path:
        return self._outbox / f"{stored_run_name(run_id)}.eml"

    async def chart(self, request: web.Request) -> web.StreamResponse:
        return self._run_file(self._chart(int(request.match_info["run"])), "image/png", "chart")

    async def report(self, request: web.Request) -> web.StreamResponse:
        path = self._report(int(request.match_info["run"]))
        return self._run_file(path, "text/plain; charset=utf-8", "e-mail report")

    @staticmethod
    def _run_file(path: Path, kind: str, what: str) -> web.StreamResponse:
        if not path.is_file():
            return security.refusal(404, f"this run has no {what}")
        return web.FileResponse(path, headers={"Content-Type": kind})

    def close(self) -> None:
        """Lets go of the readers' threads; a read still waiting for a lock ends with its
        wait and is answered to no one."""
        self._readers.shutdown(wait=False, cancel_futures=True)


def shown(value: object) -> str:
    """A value as a refusal repeats it: whole when short, else only how long it is."""
    text = value if isinstance(value, str) else json.dumps(value)
    if len(text) > LONGEST_ECHO:
        return f"a value of {len(text)} characters"
    return text


def _records_unread(error: RecordsError) -> web.Response:
    """Why the records could not be read: busy for a while under another program's lock,
    or not readable at all (the reason, not the file, which the page has no need of)."""
    if isinstance(error, RecordsBusy):
        return security.refusal(
            503,
            "the records are busy: another program has held their database locked for more "
            f"than {error.seconds:g} s; try again later",
        )
    return security.refusal(500, f"the records could not be read: {error.reason}")


def relayed_record(run_id: int, failure: str, events: list[dict[str, Any]]) -> dict[str, Any]:
    """The record of a run whose worker died, from the events it relayed: failed, with its
    spins and its balance so far."""
    spins = [event for event in events if event.get("type") == "spin"]
    values: dict[str, Any] = {
        "ended_at": real_now().isoformat(timespec="seconds"),
        "failure": failure,
    }
    if spins:
        values["final_balance"] = spins[-1]["balance"]
    rows = [
        [
            s["spin"],
            s["result"],
            s["red"],
            s["black"],
            s["stake"],
            s["colour"],
            s["net"],
            s["balance"],
        ]
        for s in spins
    ]
    return {"id": run_id, "values": values, "spins": rows}


def _spin_row(spin: dict[str, Any]) -> dict[str, Any]:
    """A spin of the database as the page's spin log shows it."""
    result = spin["result"]
    return {
        "spin": spin["number"],
        "result": result,
        "result_colour": colour_of(result) if result is not None else "",
        "red": spin["red"],
        "black": spin["black"],
        "stake": spin["stake"] or 0.0,
        "colour": spin["colour"],
        "net": spin["net"] or 0.0,
        "balance": spin["balance"],
    }


def listening_socket(host: str, port: int) -> socket.socket:
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    return socket.create_server((host, port), family=family)


def url_of(host: str, port: int, token: str) -> str:
    shown = f"[{host}]" if ":" in host else host
    return f"http://{shown}:{port}/?token={token}"


async def serve(
    settings: ServerSettings,
    rules: PlanRules,
    announce: Callable[[str], None],
) -> None:
    """Serves until SIGINT or SIGTERM, then ends the run in progress as interrupted and
    returns."""
    page_folder.remove_abandoned()
    try:
        made = tempfile.TemporaryDirectory(prefix=page_folder.folder_prefix())
    except OSError as error:
        raise page_folder.PageError(
            f"no folder for the page in {tempfile.gettempdir()}: {error.strerror or error}"
        ) from None
    with made as folder:
        page = page_folder.prepare(Path(folder))
        server = TableServer(settings, rules, page)
        taking_in = asyncio.create_task(server.take_in_kept_records())
        sock = listening_socket(settings.host, settings.port)
        port = sock.getsockname()[1]
        runner = web.AppRunner(server.application(port), access_log=None)
        await runner.setup()
        loop = asyncio.get_running_loop()
        assert runner.server is not None
        listening = await loop.create_server(server.idle.protocol_factory(runner.server), sock=sock)
        done = asyncio.Event()
        for signum in (signal.SIGINT, signal.SIGTERM):
            loop.add_signal_handler(signum, done.set)
        announce(url_of(settings.host, port, settings.token))
        try:
            await done.wait()
        finally:
            for signum in (signal.SIGINT, signal.SIGTERM):
                loop.remove_signal_handler(signum)
            taking_in.cancel()
            await server.slot.shutdown()
            listening.close()
            with contextlib.suppress(Exception):
                await runner.cleanup()
            server.close()
