"""The `quintara` command: one subcommand per module, listed in `main`."""
