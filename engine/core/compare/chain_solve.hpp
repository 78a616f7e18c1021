// The exact figures of a plan's chain, from one sparse linear solve.
//
// With Q the chance of going from one going-on state to another in a spin, the
// expected number of spins a run makes in each state, v, solves (I - Q)^T v = e_start.
// Everything else follows from v: the expected spins are its sum, the expected money
// staked its sum weighted by the stakes, and the chance of each ending the mass that
// flows into it, v_i times the chance of the result that leads there. The solve is a
// sparse LU factorisation of Eigen's, with a fill-reducing column order: a chain whose
// balances rise and fall by a stake is banded, so it factorises with little fill.
#pragma once

#include "compare/plan_chain.hpp"
#include "compare/plan_figures.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

// The figures of `chain`, built for `plan` at these amounts. Throws
// std::runtime_error if the factorisation fails, which a chain whose every run ends
// never makes it do.
PlanFigures solve_chain(const PlanChain& chain, PlanKind plan, const RunParameters& parameters);

}  // namespace quintara
