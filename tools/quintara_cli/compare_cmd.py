"""`quintara compare`: the classic staking plans beside Quintara, exactly, at one table.

Every plan plays the same run under the same rules: the stake is named before each spin
in whole base units, the run goes on while the balance is below the goal line, the
balance less the stake stays at or above the loss floor and the table takes the stake;
a zero loses the stake (half of it at La Partage) and counts as a loss for every plan.
Each classic plan's figures come from every state of its run, solved exactly; where a
plan has too many states to solve in about a second, they are estimated from simulated
runs and marked so. Quintara's are the engine's own exact odds at the table.
"""

from __future__ import annotations

import argparse
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from quintara_cli import engine, options, output, plots, printing, run_checks

# Every plan the comparison knows, by the key `--plans` takes, in the order it lists them;
# the odds module's PLANS holds the same keys.
PLAN_KEYS = (
    "flat",
    "martingale",
    "paroli",
    "dalembert",
    "fibonacci",
    "labouchere",
    "oscars-grind",
    "1-3-2-6",
    "quintara",
)
# Amounts beyond this are too large for the comparison's whole cents.
MAX_AMOUNT = 1e9

SUMMARY = """\
the classic plans and Quintara side by side, exactly, at the same table

Flat betting, Martingale, Paroli, D'Alembert, Fibonacci, Labouchere, Oscar's Grind,
1-3-2-6 and Quintara played with the same amounts at the same table (its maximum stake,
La Partage): each plan's exact probability of reaching the goal, expected result, money
staked, spins and how its runs end, with the best plan for the goal marked. A plan whose
states are too many to solve in about a second is estimated from simulated runs instead,
and marked so.
"""

END_COLUMNS = (
    ("goal", "goal"),
    ("loss_limit", "loss limit"),
    ("table_max", "table max"),
    ("plan_end", "plan end"),
)


@dataclass(frozen=True)
class CompareArgs:
    """What `quintara compare` is asked."""

    run: options.RunAmounts
    table: options.TableRules
    plans: tuple[str, ...]
    seed: int | None
    outputs: options.Outputs


def plan_list(text: str) -> tuple[str, ...]:
    """Comma-separated plan keys, each once, in the order given."""
    chosen: list[str] = []
    for entry in (item.strip().lower() for item in text.split(",")):
        if entry == "":
            raise argparse.ArgumentTypeError(f"{text!r} has an empty entry")
        if entry not in PLAN_KEYS:
            raise argparse.ArgumentTypeError(
                f"{entry!r} is not a plan; the plans are {', '.join(PLAN_KEYS)}"
            )
        if entry in chosen:
            raise argparse.ArgumentTypeError(f"{entry!r} is given twice")
        chosen.append(entry)
    return tuple(chosen)


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = options.add_subcommand(subparsers, "compare", run_command, SUMMARY)
    options.add_amounts(parser, options.RUN_PARAMETERS, options.amount_types(MAX_AMOUNT))
    options.add_table_rules(parser, table_max=None, largest=MAX_AMOUNT)
    parser.add_argument(
        "--plans",
        type=plan_list,
        default=PLAN_KEYS,
        metavar="PLAN,...",
        help=f"the plans to compare, comma separated, of {', '.join(PLAN_KEYS)} (default: all)",
    )
    options.add_seed(
        parser, "seed of the simulated runs of a plan with too many states (default: a new one)"
    )
    options.add_outputs(parser, "the final balance's cumulative distribution, one line per plan")


def parse(args: argparse.Namespace, parser: argparse.ArgumentParser) -> CompareArgs:
    run = options.RunAmounts(**options.amounts_of(args, parser, options.RUN_PARAMETERS))
    run_checks.refuse_amounts_lost_in_rounding(
        parser, run.initial_balance, goals=[run.goal], max_loss=run.max_loss, units=[run.base_unit]
    )
    if round(run.base_unit * 100) == 0:
        parser.error(
            f"argument --base-unit: {run.base_unit:g} rounds to a stake of no cents, so a "
            "run would never end"
        )
    run_checks.warn_about_loss_limit("compare", run.initial_balance, run.max_loss)
    return CompareArgs(
        run, options.table_rules_of(args), args.plans, args.seed, options.outputs_of(args)
    )


def best_plan(rows: list[dict[str, Any]]) -> int | None:
    """The row with the highest probability of reaching the goal (the first of equals),
    or none where no plan reaches it at all or none has figures."""
    best = None
    for index, row in enumerate(rows):
        if row["source"] == "none":
            continue
        if best is None or row["success_probability"] > rows[best]["success_probability"]:
            best = index
    if best is None or rows[best]["success_probability"] <= 0:
        return None
    return best


def report(asked: CompareArgs) -> dict[str, Any]:
    """Every figure of the command, as the JSON output holds it."""
    module = engine.load()
    run, table = asked.run, asked.table
    found = module.compare_plans(
        *run.as_tuple(), table.table_max, table.la_partage, list(asked.plans), asked.seed
    )
    goal_line = run.initial_balance + run.goal
    rows = []
    for row in found:
        known = row["source"] != "none"
        staked = row["expected_staked"]
        result = row["expected_final_balance"] - run.initial_balance if known else None
        rows.append(
            {
                "plan": row["plan"],
                "title": row["title"],
                "source": row["source"],
                "states": row["states"],
                "runs": row["runs"],
                "interval_95": None if row["interval_95"] is None else list(row["interval_95"]),
                "success_probability": row["success_probability"] if known else None,
                "expected_final_balance": row["expected_final_balance"] if known else None,
                "expected_result": result,
                "expected_staked": staked if known else None,
                "expected_result_per_staked": result / staked if known and staked else None,
                "expected_spins": row["expected_spins"] if known else None,
                "end_reasons": row["end_reasons"] if known else None,
                "distribution": [
                    {"balance": balance, "probability": p, "reaches_goal": balance >= goal_line}
                    for balance, p in row["distribution"]
                ],
            }
        )
    best = best_plan(rows)
    for index, row in enumerate(rows):
        row["best"] = index == best
    return {
        "parameters": run.as_dict(),
        "table": table.as_dict(),
        "goal_line": goal_line,
        "loss_floor": run.initial_balance - run.max_loss,
        "max_exact_states": module.MAX_EXACT_STATES,
        "seed": asked.seed,
        "best_plan": None if best is None else rows[best]["plan"],
        "plans": rows,
    }


def _percent(p: float | None, width: int = 8) -> str:
    return f"{'-':>{width}}" if p is None else f"{100 * p:{width}.4f}"


def print_text(data: dict[str, Any]) -> None:
    p = data["parameters"]
    print(
        f"Plans compared: base unit {p['base_unit']:g}, balance {p['initial_balance']:g}, "
        f"goal {p['goal']:g} (goal line {data['goal_line']:g}), loss limit {p['max_loss']:g} "
        f"(floor {data['loss_floor']:g})"
    )
    print(f"  at {options.TableRules(**data['table']).text()}")
    print()
    print(
        f"  {'plan':<14}{'reaching':>12}{'':6}{'expected':>10}{'money':>11}{'expected':>10}"
        f"  how runs end (%)"
    )
    ends = "".join(f"{title:>11}" for _, title in END_COLUMNS)
    print(f"  {'':<14}{'the goal %':>12}{'':6}{'result':>10}{'staked':>11}{'spins':>10}  {ends}")
    notes = []
    for row in data["plans"]:
        mark = " best " if row["best"] else "      "
        estimated = row["source"] == "estimated"
        probability = _percent(row["success_probability"], 11)
        flag = "~" if estimated else " "
        if row["source"] == "none":
            print(f"  {row['title']:<14}{'no figures':>12}")
            notes.append(
                f"{row['title']}: more than {data['max_exact_states']} states, and runs too "
                "long to simulate: no figures"
            )
            continue
        # Each column keeps a space before it, however wide an amount comes out.
        result = printing.amount(row["expected_result"], places=4, sign=True, width=9)
        staked = printing.amount(row["expected_staked"], width=10)
        spins = f"{row['expected_spins']:9.2f}"
        shares = "".join(f"{100 * row['end_reasons'][key]:11.2f}" for key, _ in END_COLUMNS)
        print(f"  {row['title']:<14}{probability}{flag}{mark} {result} {staked} {spins}  {shares}")
        if estimated:
            low, high = row["interval_95"]
            notes.append(
                f"~ {row['title']}: more than {data['max_exact_states']} states, beyond what "
                f"is solved in about a second; estimated from {row['runs']} simulated runs, "
                f"95% interval {100 * low:.2f} % to {100 * high:.2f} %"
            )
    print()
    if data["best_plan"] is None:
        print("  no plan reaches the goal at this table")
    else:
        best = next(row for row in data["plans"] if row["best"])
        print(
            f"  best for the goal: {best['title']}, "
            f"{100 * best['success_probability']:.4f} % of runs reach it"
            + (" (estimated)" if best["source"] == "estimated" else "")
        )
        close = _within_reach(data["plans"], best)
        if close:
            print(
                f"    its 95% interval reaches below {', '.join(close)}: the estimate does "
                "not settle which is best"
            )
    print(
        "  every plan loses the house's share of what it stakes: "
        + ("1/74 at La Partage" if data["table"]["la_partage"] else "1/37")
    )
    for note in notes:
        print(f"  {note}")


def _within_reach(rows: list[dict[str, Any]], best: dict[str, Any]) -> list[str]:
    """The other plans that an estimated best's 95% interval does not clear."""
    if best["source"] != "estimated":
        return []
    low = best["interval_95"][0]
    return [
        row["title"]
        for row in rows
        if row is not best and row["source"] != "none" and row["success_probability"] >= low
    ]


def _label(row: dict[str, Any]) -> str:
    if row["source"] == "none":
        return f"{row['title']}: no figures"
    text = f"{row['title']} {100 * row['success_probability']:.1f} %"
    if row["source"] == "estimated":
        text += " (estimated)"
    if row["best"]:
        text += ", best for the goal"
    return text


def draw(asked: CompareArgs, path: Path, data: dict[str, Any]) -> None:
    run = asked.run
    plots.cumulative(
        path,
        [
            (
                _label(row),
                [(final["balance"], final["probability"]) for final in row["distribution"]],
                row["source"] == "estimated",
            )
            for row in data["plans"]
        ],
        data["goal_line"],
        data["loss_floor"],
        f"Final balance per plan: base unit {run.base_unit:g}, balance {run.initial_balance:g}, "
        f"goal {run.goal:g}, loss limit {run.max_loss:g}\nat {asked.table.text()}",
    )


run_command = output.analysis(parse, report, draw, print_text, "the final balance per plan")
