"""The host's e-mail report of a finished run: an .eml file, or a message sent by SMTP.

The report carries the engine's own values (outcome, amounts, its duration) and what the
host saw of the run: the loss limit, the table's maximum, the seed, every booked spin and
why the run stopped. It is dated in real time, whatever the table's clock says. An .eml
file is named after its run, so no report overwrites another, and is written whole or
not at all. A report that cannot be delivered raises `ReportError`, naming the file or
the server and the cause.

Sending goes through an SMTP server only when `QUINTARA_SMTP_HOST` names one; the port
(`QUINTARA_SMTP_PORT`, 587 by default), STARTTLS (`QUINTARA_SMTP_STARTTLS`, on unless
"0") and the login (`QUINTARA_SMTP_USER`, `QUINTARA_SMTP_PASSWORD`) come from the
environment too. Credentials are read at the moment of sending and never written out.
"""

from __future__ import annotations

import numbers
import os
import smtplib
from collections.abc import Mapping
from dataclasses import dataclass
from email.message import EmailMessage
from email.utils import formatdate, make_msgid
from pathlib import Path
from typing import TYPE_CHECKING

from .files import failure_text, written_whole
from .journal import STOP_TEXTS
from .reporter import signed, stop_sentence
from .wheel import colour_of

if TYPE_CHECKING:
    from .journal import RunJournal

REPORT_FIELDS = (
    "casino",
    "table",
    "to_addr",
    "outcome",
    "currency",
    "base_unit",
    "initial_balance",
    "final_balance",
    "goal",
    "total_time",
    "strategy",
)


class ReportError(RuntimeError):
    """A report that could not be written or sent."""


@dataclass
class Delivery:
    """Where a report went: the file written, or the server it was handed to."""

    to_addr: str
    path: Path | None = None
    server: str | None = None


def _amount(value: object) -> str:
    """Two decimals for a number, anything else as the host was given it."""
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return f"{float(value):.2f}"
    return str(value)


def _history(journal: RunJournal) -> list[str]:
    lines = ["Spin  Result     Red Black  Stake               Net       Balance"]
    for spin in journal.spins:
        stake = f"{spin.stake:.2f} on {spin.colour}" if spin.stake_cents else "no stake"
        lines.append(
            f"{spin.number:4d}  {spin.result:2d} {colour_of(spin.result):<5}  {spin.red:3d} "
            f"{spin.black:5d}  {stake:<18}  {signed(spin.net):>8}  {spin.balance:12.2f}"
        )
    return lines


def compose(report: Mapping[str, object], journal: RunJournal, from_addr: str) -> EmailMessage:
    """The report of a closed run: the engine's own values, with what the host saw."""
    request, layout = journal.request, journal.table.layout
    currency = report["currency"]
    ended = journal.ended_at or journal.started_at
    message = EmailMessage()
    message["Subject"] = (
        f"{report['strategy']} at {report['casino']}, {report['table']}: {report['outcome']}"
        + (f" ({STOP_TEXTS[journal.stop_reason]})" if journal.stop_reason else "")
    )
    message["From"] = from_addr
    message["To"] = str(report["to_addr"])
    message["Date"] = formatdate(ended.timestamp(), localtime=True)
    message["Message-ID"] = make_msgid(domain="quintara.invalid")
    facts = [
        f"The {report['strategy']} run at {report['casino']}, {report['table']} "
        f"is over: {report['outcome']}.",
        f"Why it stopped: {stop_sentence(journal)}.",
        "",
        f"Base unit:        {_amount(report['base_unit'])} {currency}",
        f"Opening balance:  {_amount(report['initial_balance'])} {currency}",
        f"Goal:             {_amount(report['goal'])} {currency} "
        f"(goal line {request.goal_line:.2f})",
        f"Loss limit:       {request.max_loss:.2f} {currency} "
        f"(no stake that could take the balance below {request.loss_floor:.2f})",
        f"Table maximum:    {journal.table.max_bets()[6]:.2f} {currency}, La Partage "
        f"{'on' if layout.la_partage else 'off'}",
        f"Final balance:    {_amount(report['final_balance'])} {currency}",
        f"Spins:            {len(journal.spins)} booked, {journal.bets_placed} bets placed, "
        f"{journal.total_staked:.2f} {currency} staked, largest stake "
        f"{journal.largest_stake:.2f}",
        f"Lowest balance:   {journal.lowest_balance:.2f} {currency}",
        f"Wheel seed:       {journal.table.wheel.seed}",
        f"Started:          {journal.started_at.isoformat(timespec='seconds')}",
        f"Ended:            {ended.isoformat(timespec='seconds')}",
        f"Duration:         {journal.duration_seconds or 0.0:.1f} s "
        f"({report['total_time']} on the table's clock)",
        "",
        *_history(journal),
    ]
    # 8bit keeps the lines as written: the history's columns survive in any mail reader.
    message.set_content("\n".join(facts) + "\n", cte="8bit")
    return message


class Outbox:
    """Delivers run reports: by SMTP when a server is configured, else as .eml files."""

    def __init__(self, folder: str | os.PathLike, environ: Mapping[str, str] | None = None):
        self.folder = Path(folder)
        self._environ = os.environ if environ is None else environ
        self.deliveries: list[Delivery] = []

    def send(
        self, report: Mapping[str, object], journal: RunJournal, *, from_addr: str, name: str
    ) -> Delivery:
        message = compose(report, journal, from_addr)
        host = self._environ.get("QUINTARA_SMTP_HOST")
        delivery = self._send_smtp(message, host) if host else self._write(message, name)
        self.deliveries.append(delivery)
        return delivery

    def _write(self, message: EmailMessage, name: str) -> Delivery:
        path = self.folder / f"{name}.eml"
        try:
            self.folder.mkdir(parents=True, exist_ok=True)
            number = 1
            while True:
                try:
                    # Exclusive: a report never overwrites an earlier one.
                    written_whole(path, message.as_bytes(), exclusive=True)
                    return Delivery(to_addr=message["To"], path=path)
                except FileExistsError:
                    number += 1
                    path = self.folder / f"{name}-{number}.eml"
        except OSError as error:
            raise ReportError(
                f"the report {path} could not be written: {failure_text(error)}"
            ) from error

    def _send_smtp(self, message: EmailMessage, host: str) -> Delivery:
        port = int(self._environ.get("QUINTARA_SMTP_PORT", "587"))
        try:
            with smtplib.SMTP(host, port, timeout=30) as server:
                if self._environ.get("QUINTARA_SMTP_STARTTLS", "1") != "0":
                    server.starttls()
                user = self._environ.get("QUINTARA_SMTP_USER")
                if user:
                    server.login(user, self._environ.get("QUINTARA_SMTP_PASSWORD", ""))
                server.send_message(message)
        except OSError as error:  # smtplib's errors are OSErrors too
            raise ReportError(
                f"the report to {message['To']} could not be sent via {host}:{port}: {error}"
            ) from error
        return Delivery(to_addr=message["To"], server=f"{host}:{port}")
