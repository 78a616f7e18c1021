// Times the estimate and the base-unit search in the C++ core alone, on one core, against
// the floor of the work an estimate does (wheel_floor.hpp): as many wheel results as it
// draws, from the cheapest exact kernel of its generator class on each instruction set,
// walked bare at its own step and entry width, with nothing counted; and that floor with
// the estimate's table builds added. Beside them the estimate at huge balances, and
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
#include "wheel_floor.hpp"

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
  const bench::BareThreeStepWalk bare(*counting);
  // The floor's results, rounded up to whole vectors of its AVX-512 kernel.
  std::vector<std::uint8_t> floor_results((floor_spins + 127) / 128 * 128);
  bench::FloorStreams floor_streams(spins);
  SplitSpinGenerator::Codes entry_offsets{};
  for (std::size_t result = 0; result < entry_offsets.size(); ++result) {
    entry_offsets[result] = static_cast<std::uint8_t>(kColourIndex[result] * sizeof(std::uint64_t));
  }
  const bench::PortableFloor portable_floor(entry_offsets);
  // The cheapest exact draw on each instruction set: the floor's own sixteen-stream kernels
  // on AVX-512 and AVX2, its two-stream one on the portable path.
  const auto floor_fill = [&](SpinKernel kernel, std::uint8_t* out, std::size_t count,
                              const SplitSpinGenerator::Codes& codes) {
    if (kernel == SpinKernel::portable && &codes == &entry_offsets) {
      portable_floor.fill(floor_streams, out, count);
      return;
    }
    if (kernel == SpinKernel::portable) {
      bench::PortableFloor(codes).fill(floor_streams, out, count);
      return;
    }
#if QUINTARA_FLOOR_AVX512
    if (kernel == SpinKernel::avx512) {
      bench::fill_floor_avx512(floor_streams, out, count, codes);
      return;
    }
    if (kernel == SpinKernel::avx2) {
      bench::fill_floor_avx2(floor_streams, out, count, codes);
      return;
    }
#endif
    SplitSpinGenerator(spins, kernel).fill(out, count, codes);
  };
  for (SpinKernel kernel : {SpinKernel::avx512, SpinKernel::avx2, SpinKernel::portable}) {
    if (spin_kernel_available(kernel) &&
        !bench::check_floor_wheel(spin_kernel_name(kernel),
                                  [&](std::uint8_t* out, std::size_t count) {
                                    floor_fill(kernel, out, count, SplitSpinGenerator::kResults);
                                  })) {
      std::printf("the floor's %s wheel fails its chi-square checks\n", spin_kernel_name(kernel));
      return 1;
    }
  }
  // What an estimate builds before it walks: the cents tables, the counting rows and
  // their three-result rows, in storage kept from one build to the next as a count keeps it.
  const auto builds = [&] {
    static ThreeStepTable::Storage storage;
    const auto built = CountingTable::build(*FastSimulator::prepare(parameters));
    return static_cast<double>(ThreeStepTable(*built, storage).rows()[1].next[13]);
  };
  for (SpinKernel kernel : available_kernels()) {
    std::vector<Timed> against_floor{
        {std::string("the estimate (table built, 10000 runs walked), ") + spin_kernel_name(kernel),
         [&] { return count_on_kernel(parameters, spins, kRepetitions, kernel); },
         static_cast<int>(floor_spins)},
        {"the estimate's builds: cents tables, counting and three-result rows", builds},
        {std::string("its floor: as many results drawn, then walked bare, ") +
             spin_kernel_name(kernel),
         [&] {
           floor_fill(kernel, floor_results.data(), floor_results.size(), entry_offsets);
           return static_cast<double>(bare.walk(floor_results.data(), floor_spins));
         },
         static_cast<int>(floor_spins)},
    };
    char title[160];
    std::snprintf(title, sizeof title,
                  "One estimate (1, 100, 20, 100) against its floor, %s wheel (x: times the floor)",
                  spin_kernel_name(kernel));
    report(title, against_floor, 205, 1);
    const double estimate = bench::median(against_floor[0].microseconds);
    const double built = bench::median(against_floor[1].microseconds);
    const double bare_floor = bench::median(against_floor[2].microseconds);
    std::printf("  the estimate / its floor: %.2fx; / its floor and builds (%.1f us): %.2fx\n",
                estimate / bare_floor, bare_floor + built, estimate / (bare_floor + built));
  }

  std::vector<Timed> pieces{
      {"the floor's bare walk alone, three results per load",
       [&] { return static_cast<double>(bare.walk(floor_results.data(), floor_spins)); },
       static_cast<int>(floor_spins)},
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
  pieces.emplace_back(
      "180,736 results, the floor's two-stream portable wheel",
      [&] {
        static std::vector<std::uint8_t> results(180736);
        portable_floor.fill(floor_streams, results.data(), results.size());
        return results[7];
      },
      180736);
#if QUINTARA_FLOOR_AVX512
  if (spin_kernel_available(SpinKernel::avx512)) {
    pieces.emplace_back(
        "180,736 results, the floor's sixteen-stream AVX-512 wheel",
        [&] {
          static std::vector<std::uint8_t> results(180736);
          bench::fill_floor_avx512(floor_streams, results.data(), results.size(), entry_offsets);
          return results[7];
        },
        180736);
  }
  if (spin_kernel_available(SpinKernel::avx2)) {
    pieces.emplace_back(
        "180,736 results, the floor's sixteen-stream AVX2 wheel",
        [&] {
          static std::vector<std::uint8_t> results(180736);
          bench::fill_floor_avx2(floor_streams, results.data(), results.size(), entry_offsets);
          return results[7];
        },
        180736);
  }
#endif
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
