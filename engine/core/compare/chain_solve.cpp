/*
 * Turns a finished chain into a plan's figures. A sparse solve gives the expected visits to each
 * going-on state; a pass over those states sums spins and stakes and moves the mass of results
 * that end the run onto the endings. A pass over the endings then gives the success probability
 * and the split by reason, and the endings, sorted and merged by balance, give the distribution
 * and its mean.
 */
#include "compare/chain_solve.hpp"

#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "odds/odds_tally.hpp"

namespace quintara {

namespace {

// The same division as in the chain's build, so a balance meets the goal line here exactly as it
// did there.
double cents_value(std::int64_t cents) noexcept {
  return static_cast<double>(cents) / 100.0;
}

// The chance of each result of a spin, in the order of a state's successors: a win, a
// loss on the other colour, a zero.
constexpr double kResultShares[3] = {kWinShare, kWinShare, kZeroShare};

// Expected visits of every going-on state, from the start.
Eigen::VectorXd expected_visits(const PlanChain& chain) {
  const auto size = static_cast<Eigen::Index>(chain.stakes.size());
  std::vector<Eigen::Triplet<double>> entries;
  // At most four entries a state: the diagonal and one for each result.
  entries.reserve(chain.stakes.size() * 4);
  for (Eigen::Index from = 0; from < size; ++from) {
    entries.emplace_back(from, from, 1.0);
    const auto& next = chain.successors[static_cast<std::size_t>(from)];
    for (std::size_t result = 0; result < 3; ++result) {
      if (next[result] >= 0) {
        // Transposed: the row of a state gathers the mass flowing into it.
        entries.emplace_back(next[result], from, -kResultShares[result]);
      }
    }
  }
  Eigen::SparseMatrix<double> system(size, size);
  // Entries at the same place are summed, which the build relies on: without La Partage a loss and
  // a zero share a successor, and their two shares must add up.
  system.setFromTriplets(entries.begin(), entries.end());
  system.makeCompressed();
  Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::COLAMDOrdering<int>> solver;
  solver.analyzePattern(system);
  solver.factorize(system);
  if (solver.info() != Eigen::Success) {
    throw std::runtime_error("the plan's chain could not be factorised: " +
                             solver.lastErrorMessage());
  }
  Eigen::VectorXd start = Eigen::VectorXd::Zero(size);
  start[chain.start] = 1.0;
  Eigen::VectorXd visits = solver.solve(start);
  if (solver.info() != Eigen::Success) {
    throw std::runtime_error("the plan's chain could not be solved");
  }
  return visits;
}

}  // namespace

PlanFigures solve_chain(const PlanChain& chain, PlanKind plan, const RunParameters& parameters) {
  PlanFigures figures;
  figures.plan = plan;
  figures.source = FigureSource::exact;
  figures.states = chain.stakes.size();
  std::vector<double> ending_mass(chain.ending_cents.size(), 0.0);
  if (chain.start < 0) {
    // The run is over before its first spin, so one ending takes all the mass and no system is
    // solved. Endings are stored as complements: -1 is ending 0, -3 is ending 2.
    ending_mass[static_cast<std::size_t>(~chain.start)] = 1.0;
  } else {
    const Eigen::VectorXd visits = expected_visits(chain);
    for (std::size_t state = 0; state < chain.stakes.size(); ++state) {
      const double visited = visits[static_cast<Eigen::Index>(state)];
      figures.expected_spins += visited;
      figures.expected_staked += visited * chain.stakes[state];
      const auto& next = chain.successors[state];
      // Without La Partage a zero leads where a loss does, and its share adds to the loss's.
      for (std::size_t result = 0; result < 3; ++result) {
        if (next[result] < 0) {
          ending_mass[static_cast<std::size_t>(~next[result])] += visited * kResultShares[result];
        }
      }
    }
  }
  const double goal_line = parameters.goal_line();
  std::vector<std::pair<std::int64_t, double>> finals;
  finals.reserve(ending_mass.size());
  for (std::size_t ending = 0; ending < ending_mass.size(); ++ending) {
    const double mass = ending_mass[ending];
    const double balance = cents_value(chain.ending_cents[ending]);
    if (balance >= goal_line) {
      figures.success_probability += mass;
    }
    switch (chain.ending_reasons[ending]) {
      case EndReason::goal:
        figures.end_reasons.goal += mass;
        break;
      case EndReason::loss_limit:
        figures.end_reasons.loss_limit += mass;
        break;
      case EndReason::table_max:
        figures.end_reasons.table_max += mass;
        break;
      case EndReason::plan_end:
        figures.end_reasons.plan_end += mass;
        break;
      case EndReason::uncovered:
        figures.end_reasons.uncovered += mass;
        break;
    }
    finals.emplace_back(chain.ending_cents[ending], mass);
  }
  // Runs can end on the same balance with different plan memories. Sorting puts these endings side
  // by side, so 1500 cents with masses 0.1 and 0.2 become one entry of 15.00 with 0.3. Comparing
  // doubles for equality holds because equal cents give the same quotient.
  std::sort(finals.begin(), finals.end());
  for (const auto& [cents, mass] : finals) {
    if (!figures.distribution.empty() &&
        figures.distribution.back().balance == cents_value(cents)) {
      figures.distribution.back().probability += mass;
    } else {
      figures.distribution.push_back({cents_value(cents), mass});
    }
  }
  for (const FinalBalance& final_balance : figures.distribution) {
    figures.expected_final_balance += final_balance.probability * final_balance.balance;
  }
  return figures;
}

}  // namespace quintara
