"""The stand-in host's page, served live: `quintara serve`.

The host's own `index.html`, `scripts.js` and stylesheet live in `page/`; at start they
are copied into a folder of the server's own and edited there by the real installer
(`page_folder`). The server (`server`) serves that page with a chart library from an
installed package, answers the page's questions (the table, the odds, the records) and
plays each run in a worker process of its own (`run_worker`), whose events reach every
open page as a stream (`live_run`). `security` keeps it a local tool: the token, the
Host and the Origin of every request.

Everything here but the page needs the `[web]` extra (aiohttp and plotly).
"""
