// Times a comparison of the nine plans at (1, 100, 20, 100) on each of the four tables:
// the simulator's, a maximum stake of 20, La Partage, and both. Each figure is the median
// of 11 comparisons; the plans whose chains pass the bound are estimated from 100,000
// runs, as the command does, and the time of every plan is shown apart. Last, the solves
// behind the bound of states: the largest chains solved beyond it, median of 3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "compare/plan_comparison.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace {

constexpr int kRepetitions = 11;

double median(std::vector<double> samples) {
  std::nth_element(samples.begin(), samples.begin() + kRepetitions / 2, samples.end());
  return samples[static_cast<std::size_t>(kRepetitions / 2)];
}

template <class Work>
double median_milliseconds(Work&& work) {
  std::vector<double> samples;
  for (int r = 0; r < kRepetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  return median(samples);
}

}  // namespace

int main() {
  const quintara::RunParameters parameters{1, 100, 20, 100};
  struct Named {
    const char* name;
    quintara::TableRules table;
  };
  const Named tables[] = {{"the simulator's table", {}},
                          {"maximum 20", {20.0, false}},
                          {"La Partage", {std::nullopt, true}},
                          {"La Partage, maximum 20", {20.0, true}}};
  const std::vector<quintara::PlanKind> plans(quintara::kEveryPlan.begin(),
                                              quintara::kEveryPlan.end());
  double total = 0.0;
  for (const Named& named : tables) {
    const double whole = median_milliseconds([&] {
      quintara::SpinGenerator spins(1);
      return quintara::compare_plans(parameters, named.table, plans, spins);
    });
    total += whole;
    std::printf("compare nine plans (1, 100, 20, 100) at %s: median %.1f ms\n", named.name, whole);
    for (quintara::PlanKind plan : plans) {
      quintara::PlanFigures figures;
      const double one = median_milliseconds([&] {
        quintara::SpinGenerator spins(1);
        figures = quintara::plan_figures(plan, parameters, named.table, spins);
      });
      const std::string title(quintara::plan_title(plan));
      if (plan == quintara::PlanKind::quintara) {
        std::printf("  %-14s the engine's exact odds: %.2f ms\n", title.c_str(), one);
      } else {
        const bool exact = figures.source == quintara::FigureSource::exact;
        std::printf("  %-14s %9s, %7zu states: %.2f ms\n", title.c_str(),
                    exact ? "exact" : "estimated", figures.states, one);
      }
    }
  }
  std::printf("the four comparisons in all: %.1f ms\n", total);

  struct Large {
    quintara::PlanKind plan;
    double base_unit;
  };
  quintara::ComparisonLimits unbounded;
  unbounded.max_states = 4 * quintara::kMaxExactStates;
  for (const Large& large :
       {Large{quintara::PlanKind::oscars_grind, 0.6}, Large{quintara::PlanKind::dalembert, 0.1}}) {
    const quintara::RunParameters amounts{large.base_unit, 100, 20, 100};
    std::vector<double> samples;
    quintara::PlanFigures figures;
    for (int r = 0; r < 3; ++r) {
      quintara::SpinGenerator spins(1);
      const auto start = std::chrono::steady_clock::now();
      figures = quintara::plan_figures(large.plan, amounts, {}, spins, unbounded);
      const auto stop = std::chrono::steady_clock::now();
      samples.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(samples.begin(), samples.end());
    std::printf("solved beyond the bound: %s at (%g, 100, 20, 100), %zu states: %.0f ms\n",
                std::string(quintara::plan_title(large.plan)).c_str(), large.base_unit,
                figures.states, samples[1]);
  }
  return 0;
}
