// The staking plans a player compares Quintara with, as rules over their own small state.
//
// Each plan names its next stake in whole base units from what it remembers of the run
// so far, and moves that memory after a win or a loss; a zero counts as a loss for
// every plan, whatever the table gives back of the money. None of them looks at the
// balance: the run's bounds (goal line, loss floor, the table's maximum) are the
// chain's business, so the same rules serve the exact chain, the estimate and the
// tests. A plan's memory is a short list of whole numbers (a count, a stake, the
// Labouchère line), so that every plan is one type to the code that walks them.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace quintara {

// Every plan of a comparison, Quintara included, in the order a comparison lists them.
enum class PlanKind {
  flat,
  martingale,
  paroli,
  dalembert,
  fibonacci,
  labouchere,
  oscars_grind,
  one_three_two_six,
  quintara,
};

inline constexpr std::array<PlanKind, 9> kEveryPlan{
    PlanKind::flat,         PlanKind::martingale,        PlanKind::paroli,
    PlanKind::dalembert,    PlanKind::fibonacci,         PlanKind::labouchere,
    PlanKind::oscars_grind, PlanKind::one_three_two_six, PlanKind::quintara};

// The plan's name as the command and the page take it ("flat", "martingale", ...).
std::string_view plan_key(PlanKind plan) noexcept;

// The plan's name as a player reads it ("Flat", "Martingale", "D'Alembert", ...).
std::string_view plan_title(PlanKind plan) noexcept;

// What a plan remembers of its run; its meaning is the plan's own.
using PlanMemory = std::vector<long long>;

// The rules of one classic plan (every plan but Quintara, whose rules are the engine's).
class ClassicPlan {
 public:
  // Throws std::invalid_argument for Quintara.
  explicit ClassicPlan(PlanKind kind);

  PlanKind kind() const noexcept { return kind_; }

  // The memory at the start of a run.
  PlanMemory start() const;

  // The next stake in base units, always at least 1.
  long long units(const PlanMemory& memory) const;

  // The memory after the stake of `memory` wins, or loses (on a colour or a zero).
  PlanMemory after_win(const PlanMemory& memory) const;
  PlanMemory after_loss(const PlanMemory& memory) const;

  // The same in place, for the simulated runs, which keep one memory a run.
  void win(PlanMemory& memory) const;
  void lose(PlanMemory& memory) const;

 private:
  PlanKind kind_;
};

}  // namespace quintara
