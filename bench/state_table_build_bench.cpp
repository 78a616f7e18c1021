// Times the building of the state tables and of the counting rows that the estimate walks,
// alone, on one core: the cents tables and the state table of one estimate, each table
// alone from its cents tables, the ten of the base-unit search, and the literal ones beyond
// exact cents. Every
// piece is timed in turn within each round, so a slower spell of the machine falls on all
// of them alike; each figure is a median. Run two builds of it one after the other, a few
// times in turn, to compare them.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "simulation/play/fast_simulator.hpp"
#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table.hpp"
#include "timed_pieces.hpp"

namespace {

using namespace quintara;
using bench::Clock;
using bench::sink;
using bench::Timed;

}  // namespace

int main() {
  const RunParameters parameters{1, 100, 20, 100};
  const RunParameters huge{1, 1e13, 20, 100};
  const std::vector<double> units{0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20};
  const FastSimulator fast = *FastSimulator::prepare(parameters);

  std::vector<Timed> pieces{
      {"cents tables alone for (1, 100, 20, 100)",
       [&] { return static_cast<double>(FastSimulator::prepare(parameters)->opening_cents()); }},
      {"cents tables and state table for (1, 100, 20, 100)",
       [&] {
         return static_cast<double>(StateTable::build(*FastSimulator::prepare(parameters))->size());
       }},
      {"state table alone from the cents tables of (1, 100, 20, 100)",
       [&] { return static_cast<double>(StateTable::build(fast)->size()); }},
      {"cents and state tables of the search's ten units (100, 20, 100)",
       [&] {
         std::size_t rows = 0;
         for (double unit : units) {
           rows += StateTable::build(*FastSimulator::prepare({unit, 100, 20, 100}))->size();
         }
         return static_cast<double>(rows);
       }},
      {"counting rows alone from the cents tables of (1, 100, 20, 100)",
       [&] { return static_cast<double>(CountingTable::build(fast)->size()); }},
      {"cents tables and counting rows of the search's ten units (100, 20, 100)",
       [&] {
         std::size_t rows = 0;
         for (double unit : units) {
           rows += CountingTable::build(*FastSimulator::prepare({unit, 100, 20, 100}))->size();
         }
         return static_cast<double>(rows);
       }},
      {"literal state table for (1, 1e13, 20, 100)",
       [&] { return static_cast<double>(StateTable::build_literal(huge)->size()); }},
      {"literal counting rows for (1, 1e13, 20, 100)",
       [&] { return static_cast<double>(CountingTable::build_literal(huge)->size()); }},
  };

  // The first spell of work after a quiet one runs slower on this machine: a second of
  // builds first, untimed.
  for (const auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(1);) {
    sink = pieces[1].work();
  }

  constexpr int kRounds = 20;
  constexpr int kPerRound = 200;
  bench::report("State table builds", pieces, kRounds, kPerRound, false, 2);
  std::printf("  rows: %zu for (1, 100, 20, 100), %zu for (1, 1e13, 20, 100)\n",
              StateTable::build(fast)->size(), StateTable::build_literal(huge)->size());
  return 0;
}
