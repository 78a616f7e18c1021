// The `quintara_cli._odds` module: the engine core's exact odds, exact base-unit search,
// stake table and Monte-Carlo estimate as plain functions for the `quintara` command.
//
// Every function converts its arguments, then computes without the GIL, so a progress
// bar or another thread keeps running meanwhile.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "odds/exact_base_unit_search.hpp"
#include "odds/exact_odds.hpp"
#include "plan/plan.hpp"
#include "simulation/base_unit_search.hpp"
#include "simulation/estimate.hpp"
#include "simulation/spin_generator.hpp"
#include "simulation/spin_stream.hpp"

namespace py = pybind11;

namespace {

using quintara::RunParameters;

// A fixed seed replays a stream; none takes a child of the process's own stream.
quintara::SpinGenerator generator_for(std::optional<std::uint64_t> seed) {
  return seed ? quintara::SpinGenerator(*seed) : quintara::SpinStream::process().split();
}

py::dict exact_odds(double base_unit, double initial_balance, double goal, double max_loss) {
  quintara::ExactOdds odds;
  {
    py::gil_scoped_release unlocked;
    odds = quintara::exact_odds({base_unit, initial_balance, goal, max_loss});
  }
  py::list distribution;
  for (const quintara::FinalBalance& final_balance : odds.distribution) {
    distribution.append(py::make_tuple(final_balance.balance, final_balance.probability));
  }
  py::dict result;
  result["success_probability"] = odds.success_probability;
  result["distribution"] = distribution;
  result["expected_final_balance"] = odds.expected_final_balance;
  result["expected_spins"] = odds.expected_spins;
  result["expected_staked"] = odds.expected_staked;
  return result;
}

double exact_probability(double base_unit, double initial_balance, double goal, double max_loss) {
  py::gil_scoped_release unlocked;
  return quintara::exact_success_probability({base_unit, initial_balance, goal, max_loss});
}

std::pair<std::size_t, double> exact_search(const std::vector<double>& units,
                                            double initial_balance, double goal, double max_loss) {
  py::gil_scoped_release unlocked;
  const auto choice = quintara::choose_base_unit_exactly(units, initial_balance, goal, max_loss);
  return {choice.index, choice.probability};
}

int monte_carlo_successes(double base_unit, double initial_balance, double goal, double max_loss,
                          int runs, std::optional<std::uint64_t> seed) {
  if (runs < 0) {
    throw py::value_error("runs must not be negative");
  }
  py::gil_scoped_release unlocked;
  quintara::SpinGenerator spins = generator_for(seed);
  return quintara::count_successes({base_unit, initial_balance, goal, max_loss}, spins, runs);
}

std::pair<std::size_t, double> monte_carlo_search(const std::vector<double>& units,
                                                  double initial_balance, double goal,
                                                  double max_loss,
                                                  std::optional<std::uint64_t> seed) {
  py::gil_scoped_release unlocked;
  quintara::SpinGenerator spins = generator_for(seed);
  const auto choice = quintara::choose_base_unit(units, initial_balance, goal, max_loss, spins);
  return {choice.index, choice.percentage};
}

std::vector<std::vector<int>> stake_table() {
  std::vector<std::vector<int>> rows;
  for (const auto& row : quintara::kStakeTable) {
    rows.emplace_back(row.begin(), row.end());
  }
  return rows;
}

}  // namespace

PYBIND11_MODULE(_odds, module) {
  module.doc() = "Exact odds and Monte-Carlo estimates of the Quintara plan for the command line.";
  module.attr("REPETITIONS") = quintara::kRepetitions;
  module.def("exact_odds", &exact_odds, py::arg("base_unit"), py::arg("initial_balance"),
             py::arg("goal"), py::arg("max_loss"),
             "The exact distribution of one simulated run's final balance, as a dict.");
  module.def("exact_probability", &exact_probability, py::arg("base_unit"),
             py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"),
             "The exact probability that one simulated run reaches its goal.");
  module.def("exact_search", &exact_search, py::arg("units"), py::arg("initial_balance"),
             py::arg("goal"), py::arg("max_loss"),
             "(index, probability) of the first eligible unit with the best exact odds.");
  module.def("monte_carlo_successes", &monte_carlo_successes, py::arg("base_unit"),
             py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"),
             py::arg("runs") = quintara::kRepetitions, py::arg("seed") = py::none(),
             "How many of `runs` simulated runs reach the goal.");
  module.def("monte_carlo_search", &monte_carlo_search, py::arg("units"),
             py::arg("initial_balance"), py::arg("goal"), py::arg("max_loss"),
             py::arg("seed") = py::none(),
             "(index, percentage) chosen by the 10000-run estimate of every eligible unit.");
  module.def("is_eligible", &quintara::is_eligible, py::arg("unit"), py::arg("initial_balance"),
             py::arg("goal"), py::arg("max_loss"),
             "Whether the search considers `unit`: at most the goal, the balance and the loss "
             "limit.");
  module.def("stake_table", &stake_table, "The stake table in base units, row by row.");
}
