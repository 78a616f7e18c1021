#include "compare/classic_plans.hpp"

#include <algorithm>
#include <stdexcept>

namespace quintara {

namespace {

// The Fibonacci numbers the plan stakes, 1, 1, 2, 3, 5, ...: the 92nd is the last that
// a long long holds, far beyond any stake a run in cents can place.
long long fibonacci(long long step) {
  long long before = 1;
  long long current = 1;
  for (long long i = 1; i <= std::min<long long>(step, 91); ++i) {
    const long long next = before + current;
    before = current;
    current = next;
  }
  return before;
}

constexpr std::array<long long, 4> kOneThreeTwoSix{1, 3, 2, 6};
// Paroli's stakes after none, one and two wins in a row.
constexpr std::array<long long, 3> kParoli{1, 2, 4};
// Martingale doubles at most this often in its memory; a run in cents stops long before.
constexpr long long kMostDoublings = 62;

}  // namespace

std::string_view plan_key(PlanKind plan) noexcept {
  switch (plan) {
    case PlanKind::flat:
      return "flat";
    case PlanKind::martingale:
      return "martingale";
    case PlanKind::paroli:
      return "paroli";
    case PlanKind::dalembert:
      return "dalembert";
    case PlanKind::fibonacci:
      return "fibonacci";
    case PlanKind::labouchere:
      return "labouchere";
    case PlanKind::oscars_grind:
      return "oscars-grind";
    case PlanKind::one_three_two_six:
      return "1-3-2-6";
    case PlanKind::quintara:
      return "quintara";
  }
  return "";
}

std::string_view plan_title(PlanKind plan) noexcept {
  switch (plan) {
    case PlanKind::flat:
      return "Flat";
    case PlanKind::martingale:
      return "Martingale";
    case PlanKind::paroli:
      return "Paroli";
    case PlanKind::dalembert:
      return "D'Alembert";
    case PlanKind::fibonacci:
      return "Fibonacci";
    case PlanKind::labouchere:
      return "Labouchere";
    case PlanKind::oscars_grind:
      return "Oscar's Grind";
    case PlanKind::one_three_two_six:
      return "1-3-2-6";
    case PlanKind::quintara:
      return "Quintara";
  }
  return "";
}

ClassicPlan::ClassicPlan(PlanKind kind) : kind_(kind) {
  if (kind == PlanKind::quintara) {
    throw std::invalid_argument("Quintara is played by the engine's own rules");
  }
}

// The memories: Martingale its doublings since the last win, Paroli its wins in a row,
// D'Alembert its stake, Fibonacci its step, 1-3-2-6 its place in the four stakes,
// Labouchère its line, Oscar's Grind its series' count and its stake.
PlanMemory ClassicPlan::start() const {
  switch (kind_) {
    case PlanKind::flat:
      return {};
    case PlanKind::dalembert:
      return {1};
    case PlanKind::labouchere:
      return {1, 2, 3};
    case PlanKind::oscars_grind:
      return {0, 1};
    default:
      return {0};
  }
}

long long ClassicPlan::units(const PlanMemory& memory) const {
  switch (kind_) {
    case PlanKind::flat:
      return 1;
    case PlanKind::martingale:
      return 1LL << memory[0];
    case PlanKind::paroli:
      return kParoli[static_cast<std::size_t>(memory[0])];
    case PlanKind::dalembert:
      return memory[0];
    case PlanKind::fibonacci:
      return fibonacci(memory[0]);
    case PlanKind::labouchere:
      return memory.size() == 1 ? memory.front() : memory.front() + memory.back();
    case PlanKind::oscars_grind:
      return memory[1];
    case PlanKind::one_three_two_six:
      return kOneThreeTwoSix[static_cast<std::size_t>(memory[0])];
    case PlanKind::quintara:
      break;
  }
  return 0;
}

PlanMemory ClassicPlan::after_win(const PlanMemory& memory) const {
  PlanMemory next = memory;
  win(next);
  return next;
}

PlanMemory ClassicPlan::after_loss(const PlanMemory& memory) const {
  PlanMemory next = memory;
  lose(next);
  return next;
}

void ClassicPlan::win(PlanMemory& memory) const {
  switch (kind_) {
    case PlanKind::flat:
      break;
    case PlanKind::martingale:
      memory[0] = 0;
      break;
    case PlanKind::paroli:
      memory[0] = (memory[0] + 1) % 3;
      break;
    case PlanKind::dalembert:
      memory[0] = std::max(1LL, memory[0] - 1);
      break;
    case PlanKind::fibonacci:
      memory[0] = std::max(0LL, memory[0] - 2);
      break;
    case PlanKind::labouchere:
      // Both ends crossed off; an empty line starts again.
      if (memory.size() <= 2) {
        memory = start();
      } else {
        memory.pop_back();
        memory.erase(memory.begin());
      }
      break;
    case PlanKind::oscars_grind: {
      // A series that reaches +1 starts again; otherwise one unit more, but never more
      // than takes the series to +1.
      const long long count = memory[0] + memory[1];
      if (count >= 1) {
        memory = start();
      } else {
        memory = {count, std::min(memory[1] + 1, 1 - count)};
      }
      break;
    }
    case PlanKind::one_three_two_six:
      memory[0] = (memory[0] + 1) % 4;
      break;
    case PlanKind::quintara:
      break;
  }
}

void ClassicPlan::lose(PlanMemory& memory) const {
  switch (kind_) {
    case PlanKind::flat:
      break;
    case PlanKind::martingale:
      memory[0] = std::min(memory[0] + 1, kMostDoublings);
      break;
    case PlanKind::paroli:
    case PlanKind::one_three_two_six:
      memory[0] = 0;
      break;
    case PlanKind::dalembert:
    case PlanKind::fibonacci:
      memory[0] += 1;
      break;
    case PlanKind::labouchere:
      memory.push_back(units(memory));
      break;
    case PlanKind::oscars_grind:
      // The whole stake comes off the series' count, a La Partage zero's too.
      memory[0] -= memory[1];
      break;
    case PlanKind::quintara:
      break;
  }
}

}  // namespace quintara
