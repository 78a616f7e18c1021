// The `quintara_cli._odds` module: the engine core's exact odds, exact base-unit search,
// odds map, stake table, Monte-Carlo estimate and the comparison of plans as plain
// functions for the `quintara` command.
//
// Every function converts its arguments, then computes without the GIL, so a progress
// bar or another thread keeps running meanwhile. A table is described by `table_max`
// (None for no maximum), `la_partage` and `covered_only` (a table that refuses a stake
// above the balance, ending the run); without them every figure is the simulator's.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compare/classic_plans.hpp"
#include "compare/plan_comparison.hpp"
#include "odds/exact_base_unit_search.hpp"
#include "odds/exact_odds.hpp"
#include "odds/odds_map.hpp"
#include "odds/table_rules.hpp"
#include "plan/plan.hpp"
#include "plan/stake.hpp"
#include "simulation/runs/base_unit_search.hpp"
#include "simulation/runs/estimate.hpp"
#include "simulation/wheel/spin_generator.hpp"
#include "simulation/wheel/spin_stream.hpp"

namespace py = pybind11;

namespace {

using quintara::RunParameters;
using quintara::TableRules;

// The estimate counts its runs in an int.
constexpr int kMaxRuns = std::numeric_limits<int>::max();

// A fixed seed replays a stream; none takes a child of the process's own stream.
quintara::SpinGenerator generator_for(std::optional<std::uint64_t> seed) {
  // Only the presence of a seed is tested, not its value, so seed 0 is a fixed seed like any
  // other. Without one, each call splits a new child off the process's stream.
  return seed ? quintara::SpinGenerator(*seed) : quintara::SpinStream::process().split();
}

// Builds a Python dict, so it must be called with the GIL held. A name given twice would keep only
// its last figure.
py::dict probabilities(std::initializer_list<std::pair<const char*, double>> entries) {
  py::dict result;
  for (const auto& [name, probability] : entries) {
    result[name] = probability;
  }
  return result;
}

// Works in two stages: the core fills a plain C++ result without the GIL, then the GIL is taken
// back and that result is copied into Python objects. Keep the stages apart, since no Python
// object may be created or touched while the lock is released.
py::dict exact_odds(double base_unit, double initial_balance, double goal, double max_loss,
                    std::optional<double> table_max, bool la_partage, bool covered_only) {
  // Declared outside the block so that the result outlives the scope in which the GIL is released.
  quintara::ExactOdds odds;
  {
    // The destructor takes the GIL back at the closing brace, also when the core throws, so
    // pybind11 turns a C++ exception into a Python one with the lock held.
    py::gil_scoped_release unlocked;
    // The braced list is filled by position and its four members are all doubles, so two swapped
    // arguments would still compile and give wrong odds.
    odds = quintara::exact_odds({base_unit, initial_balance, goal, max_loss},
                                TableRules{table_max, la_partage, covered_only});
  }
  py::list distribution;
  for (const quintara::FinalBalance& final_balance : odds.distribution) {
    distribution.append(py::make_tuple(final_balance.balance, final_balance.probability));
  }
  py::dict result;
  result["success_probability"] = odds.success_probability;
  result["distribution"] = distribution;
  result["expected_final_balance"] = odds.expected_final_balance;
  // Spins as every tool counts them: after the start, as the live run books them.
  result["expected_spins"] = odds.expected_played_spins;
  result["expected_staked"] = odds.expected_staked;
  const quintara::EndReasons& ends = odds.end_reasons;
  // plan_row uses the same five keys; change them together, so that a caller can read both dicts
  // with the same code.
  result["end_reasons"] = probabilities({{"goal", ends.goal},
                                         {"loss_limit", ends.loss_limit},
                                         {"table_max", ends.table_max},
                                         {"plan_end", ends.plan_end},
                                         {"uncovered", ends.uncovered}});
  const quintara::OutcomeTexts& outcomes = odds.outcomes;
  result["outcomes"] = probabilities({{"Won", outcomes.won},
                                      {"Lost", outcomes.lost},
                                      {"Tied", outcomes.tied},
                                      {"Table Limit", outcomes.table_limit}});
  return result;
}

double exact_probability(double base_unit, double initial_balance, double goal, double max_loss,
                         std::optional<double> table_max, bool la_partage, bool covered_only) {
  // The whole body can run without the GIL because it handles only plain numbers: pybind11
  // converts the arguments before the call and the result after it, when `unlocked` has already
  // been destroyed.
  py::gil_scoped_release unlocked;
  return quintara::exact_success_probability({base_unit, initial_balance, goal, max_loss},
                                             TableRules{table_max, la_partage, covered_only});
}

// `units` is a C++ copy of the Python sequence, made before the GIL is released, so another thread
// may change its list during the search without effect here. The index returned counts positions
// in the sequence as it was passed, ineligible units included.
std::pair<std::size_t, double> exact_search(const std::vector<double>& units,
                                            double initial_balance, double goal, double max_loss,
                                            std::optional<double> table_max, bool la_partage,
                                            bool covered_only) {
  py::gil_scoped_release unlocked;
  const auto choice = quintara::choose_base_unit_exactly(
      units, initial_balance, goal, max_loss, TableRules{table_max, la_partage, covered_only});
  return {choice.index, choice.probability};
}

// (eligible, success probability, expected final balance) per cell, unit by unit.
std::vector<std::tuple<bool, double, double>> exact_map(const std::vector<double>& units,
                                                        const std::vector<double>& goals,
                                                        double initial_balance, double max_loss,
                                                        std::optional<double> table_max,
                                                        bool la_partage) {
  std::vector<quintara::MapCell> cells;
  {
    py::gil_scoped_release unlocked;
    // The third table rule is left at its default here, since the map offers no `covered_only`
    // argument.
    cells = quintara::exact_odds_map(units, goals, initial_balance, max_loss,
                                     TableRules{table_max, la_partage});
  }
  std::vector<std::tuple<bool, double, double>> rows;
  rows.reserve(cells.size());
  for (const quintara::MapCell& cell : cells) {
    // The rows stay flat, in the core's order: with 3 goals, the cell of unit 1 and goal 2 (both
    // counted from 0) is row 1 * 3 + 2 = 5. The caller needs the number of goals to find a cell.
    rows.emplace_back(cell.eligible, cell.success_probability, cell.expected_final_balance);
  }
  return rows;
}

// The count of successful runs; `progress(runs)` hears how many have started now and then,
// and all of them at the end.
int monte_carlo_successes(double base_unit, double initial_balance, double goal, double max_loss,
                          int runs, std::optional<std::uint64_t> seed,
                          const std::function<void(int)>& progress) {
  // Checked before a generator is made, so a refused call takes nothing from the process's stream.
  // Zero passes this check.
  if (runs < 0) {
    throw py::value_error("runs must not be negative");
  }
  const RunParameters parameters{base_unit, initial_balance, goal, max_loss};
  // Between stretches of runs the count hears Ctrl-C and moves the progress bar, with the
  // GIL held only for that; it draws nothing, so a seed gives the same count either way.
  const quintara::RunProgress report = [&](int started) {
    // The count runs with the GIL released, so the callback must take it before any call into
    // Python, and gives it back on return or throw.
    py::gil_scoped_acquire held;
    // A nonzero result means that a signal handler raised, as Ctrl-C does, and left its exception
    // pending. error_already_set picks that exception up, which needs the GIL, and the throw
    // leaves through count_successes, so the caller gets KeyboardInterrupt and no partial count.
    if (PyErr_CheckSignals() != 0) {
      throw py::error_already_set();
    }
    // None from Python arrives as an empty std::function, and calling an empty one would throw,
    // hence the test here and again after the count. An exception raised by the Python callback
    // ends the count in the same way as a signal.
    if (progress) {
      progress(started);
    }
  };
  int successes = 0;
  {
    py::gil_scoped_release unlocked;
    quintara::SpinGenerator spins = generator_for(seed);
    successes = quintara::count_successes(parameters, spins, runs, report);
  }
  // Reached only when the count has finished without an exception. The GIL is held again here, so
  // the callback is called directly instead of through `report`, which would also check for
  // signals.
  if (progress) {
    progress(runs);
  }
  return successes;
}

// The second figure is the choice's percentage, not a probability as in exact_search, so the two
// results can't be compared as they stand. One generator serves the whole search.
std::pair<std::size_t, double> monte_carlo_search(const std::vector<double>& units,
                                                  double initial_balance, double goal,
                                                  double max_loss,
                                                  std::optional<std::uint64_t> seed) {
  py::gil_scoped_release unlocked;
  quintara::SpinGenerator spins = generator_for(seed);
  const auto choice = quintara::choose_base_unit(units, initial_balance, goal, max_loss, spins);
  return {choice.index, choice.percentage};
}

// Whether the table takes a run's first stake, one base unit rounded to cents.
bool first_stake_taken(double base_unit, std::optional<double> table_max) {
  // The stake comes from stake_for instead of from `base_unit` itself, so that the rounded amount
  // is tested: a base unit of 5.004 is put to the table as 5.00.
  const quintara::Plan start{1, 0, quintara::Colour::none};
  // La partage concerns what zero does to a stake already placed, not whether the table takes it,
  // so false serves for both kinds of table.
  return TableRules{table_max, false}.takes(quintara::stake_for(start, base_unit));
}

// Tries the key of each known plan in turn. The match is exact, so a different case or a stray
// space is refused with a ValueError that quotes the name.
quintara::PlanKind plan_named(const std::string& key) {
  for (quintara::PlanKind plan : quintara::kEveryPlan) {
    if (quintara::plan_key(plan) == key) {
      return plan;
    }
  }
  throw py::value_error("unknown plan '" + key + "'");
}

// The switch has no default, so a compiler can warn when a new source is added without a name.
// `none` breaks out to the final return, which also covers a value outside the enumeration.
const char* source_name(quintara::FigureSource source) {
  switch (source) {
    case quintara::FigureSource::exact:
      return "exact";
    case quintara::FigureSource::estimated:
      return "estimated";
    case quintara::FigureSource::none:
      break;
  }
  return "none";
}

// Creates Python objects throughout, so compare_plans calls it only after its block without the
// GIL has ended.
py::dict plan_row(const quintara::PlanFigures& figures) {
  py::dict row;
  row["plan"] = std::string(quintara::plan_key(figures.plan));
  row["title"] = std::string(quintara::plan_title(figures.plan));
  row["source"] = source_name(figures.source);
  row["states"] = figures.states;
  row["runs"] = figures.runs;
  // The key is present in either case, with None where there is no interval, so callers can read
  // it without first testing for it.
  if (figures.interval_95) {
    row["interval_95"] = py::make_tuple(figures.interval_95->first, figures.interval_95->second);
  } else {
    row["interval_95"] = py::none();
  }
  row["success_probability"] = figures.success_probability;
  row["expected_final_balance"] = figures.expected_final_balance;
  row["expected_spins"] = figures.expected_spins;
  row["expected_staked"] = figures.expected_staked;
  const quintara::EndReasons& ends = figures.end_reasons;
  row["end_reasons"] = probabilities({{"goal", ends.goal},
                                      {"loss_limit", ends.loss_limit},
                                      {"table_max", ends.table_max},
                                      {"plan_end", ends.plan_end},
                                      {"uncovered", ends.uncovered}});
  py::list distribution;
  for (const quintara::FinalBalance& final_balance : figures.distribution) {
    distribution.append(py::make_tuple(final_balance.balance, final_balance.probability));
  }
  row["distribution"] = distribution;
  return row;
}

// One dict per plan asked for, in the order asked; None asks for every plan.
py::list compare_plans(double base_unit, double initial_balance, double goal, double max_loss,
                       std::optional<double> table_max, bool la_partage,
                       const std::optional<std::vector<std::string>>& plans,
                       std::optional<std::uint64_t> seed) {
  std::vector<quintara::PlanKind> kinds;
  // Names are resolved before the GIL is released and before a generator is made, so one unknown
  // name fails the call before any figure is computed. A name given twice is passed on twice, and
  // an empty list is not None: it leaves `kinds` empty instead of asking for every plan.
  if (plans) {
    for (const std::string& key : *plans) {
      kinds.push_back(plan_named(key));
    }
  } else {
    kinds.assign(quintara::kEveryPlan.begin(), quintara::kEveryPlan.end());
  }
  std::vector<quintara::PlanFigures> rows;
  {
    py::gil_scoped_release unlocked;
    quintara::SpinGenerator spins = generator_for(seed);
    rows = quintara::compare_plans({base_unit, initial_balance, goal, max_loss},
                                   TableRules{table_max, la_partage}, kinds, spins);
  }
  py::list result;
  for (const quintara::PlanFigures& figures : rows) {
    result.append(plan_row(figures));
  }
  return result;
}

// Pairs of key and title. The keys are those plan_named accepts, as both read plan_key, and their
// order is the one compare_plans asks for when `plans` is None.
std::vector<std::pair<std::string, std::string>> plan_names() {
  std::vector<std::pair<std::string, std::string>> names;
  for (quintara::PlanKind plan : quintara::kEveryPlan) {
    names.emplace_back(quintara::plan_key(plan), quintara::plan_title(plan));
  }
  return names;
}

// Copies the table into new lists at each call, so a Python caller may change what it gets without
// touching the engine's table.
std::vector<std::vector<int>> stake_table() {
  std::vector<std::vector<int>> rows;
  for (const auto& row : quintara::kStakeTable) {
    rows.emplace_back(row.begin(), row.end());
  }
  return rows;
}

}  // namespace

// The name here must match that of the built extension module, or Python can't import it. Each
// py::arg is tied to a C++ parameter by position alone, so the lists below must follow the order
// of the signatures: two swapped names of doubles would compile and misdirect the values.
PYBIND11_MODULE(_odds, module) {
  module.doc() = "Exact odds and Monte-Carlo estimates of the Quintara plan for the command line.";
  module.attr("REPETITIONS") = quintara::kRepetitions;
  // Lets callers check a number of runs beforehand: a larger one doesn't fit the int parameter,
  // and pybind11 would refuse the call with a TypeError.
  module.attr("MAX_RUNS") = kMaxRuns;
  module.def("exact_odds", &exact_odds, py::arg("base_unit"), py::arg("initial_balance"),
             py::arg("goal"), py::arg("max_loss"), py::arg("table_max") = py::none(),
             py::arg("la_partage") = false, py::arg("covered_only") = false,
             "The exact distribution of one run's final balance, with the probability of "
             "each way it ends and of each outcome text, as a dict.");
  module.def("exact_probability", &exact_probability, py::arg("base_unit"),
             py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"),
             py::arg("table_max") = py::none(), py::arg("la_partage") = false,
             py::arg("covered_only") = false,
             "The exact probability that one run reaches its goal.");
  module.def("exact_search", &exact_search, py::arg("units"), py::arg("initial_balance"),
             py::arg("goal"), py::arg("max_loss"), py::arg("table_max") = py::none(),
             py::arg("la_partage") = false, py::arg("covered_only") = false,
             "(index, probability) of the first eligible unit with the best exact odds.");
  module.def("exact_map", &exact_map, py::arg("units"), py::arg("goals"),
             py::arg("initial_balance"), py::arg("max_loss"), py::arg("table_max") = py::none(),
             py::arg("la_partage") = false,
             "(eligible, probability, expected final balance) for every unit with every "
             "goal, unit by unit.");
  // A negative seed doesn't convert to the unsigned 64-bit parameter, so it is refused with a
  // TypeError before the function runs.
  module.def("monte_carlo_successes", &monte_carlo_successes, py::arg("base_unit"),
             py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"),
             py::arg("runs") = quintara::kRepetitions, py::arg("seed") = py::none(),
             py::arg("progress") = py::none(),
             "How many of `runs` simulated runs reach the goal; `progress(done)` is called "
             "as the runs go.");
  module.def("monte_carlo_search", &monte_carlo_search, py::arg("units"),
             py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"),
             py::arg("seed") = py::none(),
             "(index, percentage) chosen by the 10000-run estimate of every eligible unit.");
  // Bound straight to the core function without a wrapper, so it runs with the GIL held.
  module.def("is_eligible", &quintara::is_eligible, py::arg("unit"), py::arg("initial_balance"),
             py::arg("goal"), py::arg("max_loss"),
             "Whether the search considers `unit`: at most the goal, the balance and the loss "
             "limit.");
  module.def("first_stake_taken", &first_stake_taken, py::arg("base_unit"),
             py::arg("table_max") = py::none(),
             "Whether a table with maximum `table_max` (None: no maximum) takes one base unit.");
  module.def("stake_table", &stake_table, "The stake table in base units, row by row.");
  // Built once, at import, whereas stake_table is a function and builds its list anew at each
  // call.
  module.attr("PLANS") = plan_names();
  module.attr("MAX_EXACT_STATES") = quintara::kMaxExactStates;
  module.def("compare_plans", &compare_plans, py::arg("base_unit"), py::arg("initial_balance"),
             py::arg("goal"), py::arg("max_loss"), py::arg("table_max") = py::none(),
             py::arg("la_partage") = false, py::arg("plans") = py::none(),
             py::arg("seed") = py::none(),
             "Every plan's figures at the table, exact or estimated from simulated runs where "
             "its states are too many, one dict per plan in the order asked (None: all).");
}
