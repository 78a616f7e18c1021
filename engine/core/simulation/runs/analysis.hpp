// The engine's analysis operations as the host calls them: the estimate with its
// progress line, and the base-unit search over the host's candidates.
#pragma once

#include "host/console.hpp"
#include "host/host.hpp"
#include "plan/run_parameters.hpp"
#include "simulation/runs/base_unit_search.hpp"

namespace quintara {

inline constexpr std::string_view kProbabilityMessage =
    "Please wait while calculating the probability ...";
inline constexpr std::string_view kBaseUnitMessage =
    "Please wait while calculating the optimal base unit ...";

// Writes the progress line, then estimates the percentage of successful runs.
double percentage(const RunParameters& parameters, Console& console, Computation& computation);

// Writes the progress line, asks the host for its units and chooses among them.
BaseUnitChoice optimal_base_unit(Host& host, double initial_balance, double goal, double max_loss,
                                 Console& console, Computation& computation);

}  // namespace quintara
