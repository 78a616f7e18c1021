"""The `quintara` command: one subcommand per module, `NAME_cmd.py`, listed in `main`."""
