"""What keeps the server a local tool: the token, the Host and the Origin of requests.

A page of another site open in the same browser can reach a server on 127.0.0.1, by
cross-site requests or by a name of its own that resolves there (DNS rebinding). So the
Host header must name this server (an address, or `localhost`, with its port), a request
that carries an Origin must carry this server's own, every request but the page's own
files must carry the random token of the URL the server printed, and a request that
changes anything must be JSON, which no plain cross-site form can send.
"""

from __future__ import annotations

import hmac
import ipaddress
import secrets
from collections.abc import Awaitable, Collection
from dataclasses import dataclass, field
from typing import Callable

from aiohttp import web

TOKEN_HEADER = "X-Quintara-Token"
LOOPBACK_NAMES = ("localhost", "127.0.0.1", "::1")

Handler = Callable[[web.Request], Awaitable[web.StreamResponse]]


def new_token() -> str:
    return secrets.token_urlsafe(32)


def is_loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def _is_address(name: str) -> bool:
    try:
        ipaddress.ip_address(name)
    except ValueError:
        return False
    return True


def refusal(status: int, message: str, field_name: str | None = None) -> web.Response:
    body = {"error": message}
    if field_name is not None:
        body["field"] = field_name
    return web.json_response(body, status=status)


@dataclass
class Guard:
    """Checks every request before its handler runs; `public` paths need no token."""

    token: str
    bind_host: str
    port: int = 0
    public: Collection[str] = field(default_factory=tuple)

    def host_allowed(self, host_header: str) -> bool:
        name, _, port = host_header.rpartition(":")
        if not name or port != str(self.port):
            return False
        name = name[1:-1] if name.startswith("[") and name.endswith("]") else name
        if name in LOOPBACK_NAMES or name == self.bind_host:
            return True
        if is_loopback(self.bind_host):
            return False
        # Listening beyond loopback, the machine's addresses are allowed, and the name it
        # was told to listen on; a name no one gave it is a rebinding attempt.
        return _is_address(name) or name == self.bind_host

    def token_given(self, request: web.Request) -> bool:
        given = request.headers.get(TOKEN_HEADER) or request.query.get("token") or ""
        return hmac.compare_digest(given.encode(), self.token.encode())

    @web.middleware
    async def middleware(self, request: web.Request, handler: Handler) -> web.StreamResponse:
        if not self.host_allowed(request.headers.get("Host", "")):
            return refusal(403, "this server answers only under its own address")
        origin = request.headers.get("Origin")
        if origin is not None and origin != f"http://{request.headers['Host']}":
            return refusal(403, "requests from another site are refused")
        if request.path not in self.public and not self.token_given(request):
            return refusal(403, "this request needs the token of the URL the server printed")
        not_allowed = request.match_info.http_exception
        if isinstance(not_allowed, web.HTTPMethodNotAllowed):
            answer = refusal(405, f"{request.method} is not a method of {request.path}")
            answer.headers["Allow"] = ", ".join(sorted(not_allowed.allowed_methods))
            return answer
        if request.method not in ("GET", "HEAD") and request.content_type != "application/json":
            return refusal(415, "a request that changes anything must send JSON")
        return await handler(request)


CONTENT_SECURITY_POLICY = (
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'none'"
)


async def add_headers(request: web.Request, response: web.StreamResponse) -> None:
    """The headers every answer carries: no framing, no sniffing, and no token in the
    Referer of a link the page opens."""
    response.headers.setdefault("Content-Security-Policy", CONTENT_SECURITY_POLICY)
    response.headers.setdefault("X-Content-Type-Options", "nosniff")
    response.headers.setdefault("Referrer-Policy", "no-referrer")
    response.headers.setdefault("X-Frame-Options", "DENY")
    if request.path.startswith("/api/"):
        response.headers.setdefault("Cache-Control", "no-store")
