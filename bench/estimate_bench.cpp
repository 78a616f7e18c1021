// Times the estimate and the base-unit search in the C++ core alone, on one core, against
// the floor of the work an estimate does: as many wheel results as it draws, from the
// same kernel, walked as a bare chain of dependent loads over eight lanes, with nothing
// else on the chain and nothing counted. Beside them the estimate at huge balances, and
// the literal runs one at a time that it played there before. Every form is timed in
// turn within each round, so a slower spell of the machine falls on all of them alike;
// each figure is a median.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "simulation/play/fast_simulator.hpp"
#include "simulation/play/simulator.hpp"
#include "simulation/runs/base_unit_search.hpp"
#include "simulation/runs/estimate.hpp"
#include "simulation/runs/interleaved_runs.hpp"
#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table.hpp"
#include "simulation/tables/three_step_table.hpp"
#include "simulation/tables/two_step_table.hpp"
#include "simulation/wheel/spin_generator.hpp"
#include "simulation/wheel/split_spin_generator.hpp"
#include "timed_pieces.hpp"

namespace {

using namespace quintara;
using bench::Clock;
using bench::report;
using bench::sink;
using bench::Timed;

// Counts the spins that runs draw.
class CountedSpins {
 public:
  explicit CountedSpins(SpinGenerator& spins) : spins_(spins) {}
  int spin() {
    ++drawn_;
    return spins_.spin();
  }
  long drawn() const { return drawn_; }

 private:
  SpinGenerator& spins_;
  long drawn_ = 0;
};

// The spins that `runs` runs on `table` draw, one run after another, rounded up to a whole
// number of the walk's blocks.
std::size_t spins_of(const StateTable& table, int runs) {
  SpinGenerator spins(7);
  CountedSpins counted(spins);
  for (int i = 0; i < runs; ++i) {
    table.run(counted);
  }
  constexpr std::size_t kBlock = 256;
  return (static_cast<std::size_t>(counted.drawn()) + kBlock - 1) / kBlock * kBlock;
}

// The floor of an estimate's work: its spins drawn by a kernel in one go, then walked by
// eight lanes whose chains hold nothing but their loads, over a table of bare 32-bit row
// offsets with the same rows as the counting rows the estimate walks, and nothing counted.
class Floor {
 public:
  Floor(const CountingTable& table, std::size_t spins) : results_(spins) {
    for (std::size_t row = 0; row < table.size(); ++row) {
      for (std::size_t colour = 0; colour < 3; ++colour) {
        rows_.push_back(StateTable::row_of(table.rows()[row].next[colour]) * kRowBytes);
      }
      rows_.push_back(0);
    }
    start_ = StateTable::row_of(CountingTable::start_entry()) * kRowBytes;
    for (std::size_t result = 0; result < offsets_.size(); ++result) {
      offsets_[result] = static_cast<std::uint8_t>(kColourIndex[result] * sizeof(std::uint32_t));
    }
  }

  void draw(SpinGenerator& spins, SpinKernel kernel) {
    SplitSpinGenerator(spins, kernel).fill(results_.data(), results_.size(), offsets_);
  }

  std::uint32_t walk() const {
    constexpr std::size_t kLanes = 8;
    const auto* rows = reinterpret_cast<const unsigned char*>(rows_.data());
    std::uint32_t lanes[kLanes];
    for (auto& lane : lanes) {
      lane = start_;
    }
    for (std::size_t s = 0; s + kLanes <= results_.size(); s += kLanes) {
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        std::memcpy(&lanes[lane], rows + results_[s + lane] + lanes[lane], sizeof lanes[lane]);
      }
    }
    // Spelt out: a loop over the lanes here has GCC keep a vector copy of four of them,
    // refreshed on every step of the walk above, which then is no longer bare.
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
  }

 private:
  static constexpr std::uint32_t kRowBytes = 4 * sizeof(std::uint32_t);
  std::vector<std::uint32_t> rows_;
  std::vector<std::uint8_t> results_;
  SplitSpinGenerator::Codes offsets_{};
  std::uint32_t start_ = 0;
};

// The estimate on the wheel kernel chosen, its table built as count_successes builds it.
int count_on_kernel(const RunParameters& parameters, SpinGenerator& spins, int runs,
                    SpinKernel kernel) {
  const auto fast = FastSimulator::prepare(parameters);
  const auto table = fast ? CountingTable::build(*fast) : CountingTable::build_literal(parameters);
  SplitSpinGenerator wheel(spins, kernel);
  return count_interleaved(*table, wheel, runs);
}

int count_literal(const RunParameters& parameters, SpinGenerator& spins, int runs) {
  const LiteralSimulator literal(parameters);
  int successes = 0;
  for (int i = 0; i < runs; ++i) {
    successes += literal.run(spins).reached_goal ? 1 : 0;
  }
  return successes;
}

std::vector<SpinKernel> available_kernels() {
  std::vector<SpinKernel> kernels;
  for (SpinKernel kernel : kSpinKernels) {
    if (spin_kernel_available(kernel)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

// The parameter sets whose counting rows the walks of several results per load are
// timed on: 23 to 385 rows.
const RunParameters kWalkedSets[] = {
    {20, 100, 20, 100}, {10, 100, 20, 100},  {5, 100, 20, 100},
    {2, 100, 20, 100},  {2.5, 100, 20, 100}, {1, 100, 15, 100},
    {2, 100, 40, 100},  {1, 100, 20, 100},   {1, 1e15, 20, 100},
};

}  // namespace

int main() {
  const RunParameters parameters{1, 100, 20, 100};
  const std::vector<double> units{0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20};
  SpinGenerator spins(2026);
  const auto table = StateTable::build(*FastSimulator::prepare(parameters));
  const std::size_t floor_spins = spins_of(*table, kRepetitions);
  std::printf(
      "wheel kernel by default: %s; an estimate of (1, 100, 20, 100) draws about %zu "
      "results\n",
      spin_kernel_name(default_spin_kernel()), floor_spins);

  // The first spell of work after a quiet one runs up to 1.7x slower on this machine:
  // a second of estimates first, untimed.
  for (const auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(1);) {
    sink = estimate_percentage(parameters, spins);
  }

  const auto counting = CountingTable::build(*FastSimulator::prepare(parameters));
  Floor floor(*counting, floor_spins);
  for (SpinKernel kernel : available_kernels()) {
    std::vector<Timed> against_floor{
        {std::string("the estimate (table built, 10000 runs walked), ") + spin_kernel_name(kernel),
         [&] { return count_on_kernel(parameters, spins, kRepetitions, kernel); },
         static_cast<int>(floor_spins)},
        {std::string("its floor: as many results drawn, then a bare chain, ") +
             spin_kernel_name(kernel),
         [&] {
           floor.draw(spins, kernel);
           return floor.walk();
         },
         static_cast<int>(floor_spins)},
    };
    char title[160];
    std::snprintf(title, sizeof title,
                  "One estimate (1, 100, 20, 100) against its floor, %s wheel (x: times the floor)",
                  spin_kernel_name(kernel));
    report(title, against_floor, 205, 1);
  }

  std::vector<Timed> pieces{
      {"the floor's bare chain alone", [&] { return floor.walk(); }, static_cast<int>(floor_spins)},
      {"cents tables alone for (1, 100, 20, 100)",
       [&] { return static_cast<double>(FastSimulator::prepare(parameters)->opening_cents()); }},
      {"cents tables and counting rows for (1, 100, 20, 100)",
       [&] {
         return static_cast<double>(
             CountingTable::build(*FastSimulator::prepare(parameters))->size());
       }},
      {"cents tables and state table for (1, 100, 20, 100)",
       [&] {
         return static_cast<double>(StateTable::build(*FastSimulator::prepare(parameters))->size());
       }},
      {"literal counting rows for (1, 1e13, 20, 100)",
       [&] {
         return static_cast<double>(CountingTable::build_literal({1, 1e13, 20, 100})->size());
       }},
      {"literal counting rows for (1, 1e15, 20, 100)",
       [&] {
         return static_cast<double>(CountingTable::build_literal({1, 1e15, 20, 100})->size());
       }},
      {"literal state table for (1, 1e15, 20, 100), 1,313 rows",
       [&] {
         return static_cast<double>(StateTable::build_literal({1, 1e15, 20, 100})->size());
       }},
      // In storage kept from one build to the next, as a count keeps it.
      {"two-result rows for the counting rows of (1, 100, 20, 100)",
       [&] {
         static TwoStepTable::Storage storage;
         return static_cast<double>(TwoStepTable(*counting, storage).rows()[1].next[4]);
       }},
      {"three-result rows for the counting rows of (1, 100, 20, 100)",
       [&] {
         static ThreeStepTable::Storage storage;
         return static_cast<double>(ThreeStepTable(*counting, storage).rows()[1].next[13]);
       }},
  };
  for (SpinKernel kernel : available_kernels()) {
    pieces.emplace_back(
        std::string("180,736 results, ") + spin_kernel_name(kernel) + " wheel",
        [&spins, kernel] {
          static std::vector<std::uint8_t> results(180736);
          SplitSpinGenerator(spins, kernel).fill(results.data(), results.size());
          return results[7];
        },
        180736);
  }
  report("Its pieces", pieces, 5, 41, false);

  // Three results per load against two and one, their rows' build included, on counting
  // rows of sizes from the smallest of the search's to the largest seen, at 1e15.
  std::vector<CountingTable> walked_tables;
  for (const RunParameters& walked : kWalkedSets) {
    const auto fast = FastSimulator::prepare(walked);
    walked_tables.push_back(
        *(fast ? CountingTable::build(*fast) : CountingTable::build_literal(walked)));
  }
  for (const CountingTable& walked : walked_tables) {
    std::vector<Timed> strides;
    for (const auto& [stride, name] : {std::pair{Stride::three, "three results per load"},
                                       std::pair{Stride::one, "one result per load"},
                                       std::pair{Stride::two, "two results per load"}}) {
      strides.emplace_back(name, [&spins, &walked, stride = stride] {
        SplitSpinGenerator wheel(spins);
        return count_interleaved(walked, wheel, kRepetitions, {}, stride);
      });
    }
    char title[120];
    std::snprintf(title, sizeof title,
                  "10000 runs walked on %zu counting rows (x: times two per load)", walked.size());
    report(title, strides, 205, 1, true, 2);
  }

  std::vector<Timed> balances;
  for (double balance : {1e15, 1e13, 1e10, 100.0}) {
    char name[80];
    std::snprintf(name, sizeof name, "estimate of (1, %g, 20, 100)", balance);
    balances.emplace_back(name, [&spins, balance] {
      return estimate_percentage({1, balance, 20, 100}, spins);
    });
  }
  report("The estimate at any balance, default wheel (x: times the one at 100)", balances, 205, 1);

  std::vector<Timed> literal{
      {"10000 runs of (1, 1e13, 20, 100) played literally one at a time, as before",
       [&] {
         return count_literal({1, 1e13, 20, 100}, spins, kRepetitions);
       }},
      {"the estimate of (1, 1e13, 20, 100) on its literal counting rows",
       [&] {
         return estimate_percentage({1, 1e13, 20, 100}, spins);
       }},
  };
  report("Beyond exact cents (x: times the estimate)", literal, 33, 1);

  // The four smallest units cannot reach the goal of (100, 20, 100) before the plan ends,
  // and their counts are known without a walk; the second search leaves them out.
  const std::vector<double> units_in_reach{1, 2, 2.5, 5, 10, 20};
  std::vector<Timed> search{
      {"search over 10 eligible units (0.1 ... 20; 100, 20, 100)",
       [&] { return choose_base_unit(units, 100, 20, 100, spins).percentage; }},
      {"search over the 6 of them that can reach the goal (1 ... 20)",
       [&] { return choose_base_unit(units_in_reach, 100, 20, 100, spins).percentage; }},
      {"one estimate of (1, 100, 20, 100)", [&] { return estimate_percentage(parameters, spins); }},
  };
  report("The search against one estimate (x: times the estimate)", search, 55, 1);

  // The walk costs about the same per spin at every unit, so a search costs at least about
  // as many estimates as the spins it walks are spins of one: the bound below its ratio
  // that no faster build reaches.
  constexpr int kManyRuns = 100000;
  const double one_spins = static_cast<double>(spins_of(*table, kManyRuns));
  for (const auto* searched : {&units, &units_in_reach}) {
    std::size_t walked_spins = 0;
    std::size_t walked_rows = 0;
    for (double unit : *searched) {
      const auto fast = FastSimulator::prepare({unit, 100, 20, 100});
      const auto unit_counting = CountingTable::build(*fast);
      if (unit_counting->goal_in_reach() && !unit_counting->goal_certain()) {
        walked_spins += spins_of(*StateTable::build(*fast), kManyRuns);
        walked_rows += unit_counting->size();
      }
    }
    std::printf(
        "  the search over %zu units walks %.3fx the spins of one (runs of %d each), on "
        "%.2fx its counting rows\n",
        searched->size(), static_cast<double>(walked_spins) / one_spins, kManyRuns,
        static_cast<double>(walked_rows) / static_cast<double>(counting->size()));
  }
  return 0;
}
