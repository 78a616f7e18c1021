"""Connections that hold the server without asking anything: closed after a while.

A client that opens a connection and sends its request's head a byte at a time (or
never), or keeps a connection open with nothing under way, would otherwise hold it for
good, and enough of them would keep every page out. So each connection has `seconds` to
bring its next request's head from the moment it opens or its last request ends; one
that brings none in that time is closed. A request under way (the event stream of a
page, a read waiting for the records) is never cut.
"""

from __future__ import annotations

import asyncio
from collections.abc import Awaitable
from dataclasses import dataclass
from typing import Any, Callable

from aiohttp import web

Handler = Callable[[web.Request], Awaitable[web.StreamResponse]]


@dataclass
class _Connection:
    requests: int = 0
    under_way: int = 0


class IdleConnections:
    """Watches the connections of one server: `protocol_factory` wraps the server's own,
    `middleware` counts each connection's requests."""

    def __init__(self, seconds: float) -> None:
        self.seconds = seconds
        self._connections: dict[Any, _Connection] = {}

    def protocol_factory(self, make: Callable[[], Any]) -> Callable[[], Any]:
        def made() -> Any:
            protocol = make()
            self._connections[protocol] = _Connection()
            self._arm(protocol, 0)
            return protocol

        return made

    def _arm(self, protocol: Any, requests: int) -> None:
        asyncio.get_running_loop().call_later(self.seconds, self._check, protocol, requests)

    def _check(self, protocol: Any, requests: int) -> None:
        connection = self._connections.get(protocol)
        transport = getattr(protocol, "transport", None)
        if connection is None:
            return
        if transport is None or transport.is_closing():
            del self._connections[protocol]
            return
        if connection.under_way == 0 and connection.requests == requests:
            del self._connections[protocol]
            transport.close()

    @web.middleware
    async def middleware(self, request: web.Request, handler: Handler) -> web.StreamResponse:
        connection = self._connections.get(request.protocol)
        if connection is None:
            return await handler(request)
        connection.requests += 1
        connection.under_way += 1
        try:
            return await handler(request)
        finally:
            connection.under_way -= 1
            if connection.under_way == 0:
                self._arm(request.protocol, connection.requests)
