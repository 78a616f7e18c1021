"""The host's e-mail report of a finished run: an .eml file, or a message sent by SMTP.

Sending goes through an SMTP server only when `QUINTARA_SMTP_HOST` names one; the port
(`QUINTARA_SMTP_PORT`, 587 by default), STARTTLS (`QUINTARA_SMTP_STARTTLS`, on unless
"0") and the login (`QUINTARA_SMTP_USER`, `QUINTARA_SMTP_PASSWORD`) come from the
environment too. Credentials are read at the moment of sending and never written out.
"""

from __future__ import annotations

import itertools
import os
import numbers
import smtplib
import time
from dataclasses import dataclass
from email.message import EmailMessage
from email.utils import formatdate, make_msgid
from pathlib import Path
from typing import Mapping, Optional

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


@dataclass
class Delivery:
    """Where a report went: the file written, or the server it was handed to."""

    to_addr: str
    path: Optional[Path] = None
    server: Optional[str] = None


def _amount(value: object) -> str:
    """Two decimals for a number, anything else as the host was given it."""
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return f"{float(value):.2f}"
    return str(value)


def compose(report: Mapping[str, object], from_addr: str, date: float) -> EmailMessage:
    message = EmailMessage()
    message["Subject"] = (
        f"{report['strategy']} at {report['casino']}, {report['table']}: {report['outcome']}"
    )
    message["From"] = from_addr
    message["To"] = str(report["to_addr"])
    message["Date"] = formatdate(date, localtime=True)
    message["Message-ID"] = make_msgid(domain="quintara.invalid")
    currency = report["currency"]
    message.set_content(
        "\n".join(
            [
                f"The {report['strategy']} run at {report['casino']}, {report['table']} "
                f"is over: {report['outcome']}.",
                "",
                f"Base unit:       {_amount(report['base_unit'])} {currency}",
                f"Opening balance: {_amount(report['initial_balance'])} {currency}",
                f"Final balance:   {_amount(report['final_balance'])} {currency}",
                f"Goal:            {_amount(report['goal'])} {currency}",
                f"Duration:        {report['total_time']}",
            ]
        )
        + "\n"
    )
    return message


class Outbox:
    """Delivers run reports: by SMTP when a server is configured, else as .eml files."""

    def __init__(self, folder: str | os.PathLike, environ: Optional[Mapping[str, str]] = None):
        self.folder = Path(folder)
        self._environ = os.environ if environ is None else environ
        self.deliveries: list[Delivery] = []
        self._numbers = itertools.count(1)

    def send(self, report: Mapping[str, object], from_addr: str, date: float) -> Delivery:
        message = compose(report, from_addr, date)
        host = self._environ.get("QUINTARA_SMTP_HOST")
        if host:
            delivery = self._send_smtp(message, host)
        else:
            delivery = self._write(message, date)
        self.deliveries.append(delivery)
        return delivery

    def _write(self, message: EmailMessage, date: float) -> Delivery:
        self.folder.mkdir(parents=True, exist_ok=True)
        while True:
            stamp = time.strftime("%Y%m%d-%H%M%S", time.localtime(date))
            path = self.folder / f"report-{stamp}-{next(self._numbers)}.eml"
            try:
                # Exclusive creation: a report never overwrites an earlier one.
                with open(path, "xb") as file:
                    file.write(message.as_bytes())
            except FileExistsError:
                continue
            return Delivery(to_addr=message["To"], path=path)

    def _send_smtp(self, message: EmailMessage, host: str) -> Delivery:
        port = int(self._environ.get("QUINTARA_SMTP_PORT", "587"))
        with smtplib.SMTP(host, port, timeout=30) as server:
            if self._environ.get("QUINTARA_SMTP_STARTTLS", "1") != "0":
                server.starttls()
            user = self._environ.get("QUINTARA_SMTP_USER")
            if user:
                server.login(user, self._environ.get("QUINTARA_SMTP_PASSWORD", ""))
            server.send_message(message)
        return Delivery(to_addr=message["To"], server=f"{host}:{port}")
