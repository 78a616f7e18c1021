// A live table that spins a seeded wheel as fast as the live run asks.
//
// Bets are always open and every spin is over by the next outcome step, so the run
// places one stake per spin; the table's history that the start scan reads is the same
// wheel. The table answers `max_bet` with its maximum (none is an infinite one) and
// `is_la_partage_table` as told, and records what the run staked, how many results it
// read and what its close reported. How the run ended it reads off the conversation:
// a run whose last result read was not followed by the pass's pause ended with the plan;
// one whose last loop test asked the maximum ended at the table's limit; the others by
// the goal line or the continuation floor, as the final balance shows. A table that
// takes only covered stakes refuses, before its first chip, a stake above the balance
// the run hands it: the run ends there with `StakeRefused`, on the balance before that
// stake, and the table notes the outcome its host records for it.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/clock.hpp"
#include "host/host.hpp"
#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace quintara::testing {

// What a table that takes only covered stakes throws at a stake above the balance.
class StakeRefused : public std::runtime_error {
 public:
  StakeRefused() : std::runtime_error("the balance does not cover the stake") {}
};

// How one live run went, as the table saw it.
struct PlayedRun {
  enum class End { goal, loss_limit, table_max, plan_end, uncovered };
  End end = End::goal;
  double final_balance = 0.0;
  std::string outcome;
  std::int64_t results_read = 0;
  // The results read once the start scan has found its non-zero result: the spins the
  // run books.
  std::int64_t results_after_start = 0;
  double staked = 0.0;
};

// One table for one run: host and clock in one.
class SpinningTable final : public Host, public Clock {
 public:
  SpinningTable(SpinGenerator& wheel, const TableRules& table, const RunParameters& parameters)
      : wheel_(wheel), table_(table), parameters_(parameters) {}

  const PlayedRun& played() const { return played_; }

  bool can_I_bet() override { return true; }
  int result_check(std::int64_t) override {
    ++played_.results_read;
    const int result = wheel_.spin();
    if (started_) {
      ++played_.results_after_start;
      result_since_pause_ = true;
    } else {
      started_ = result != 0;
    }
    return result;
  }
  bool is_light() override { return false; }
  void mute() override {}
  void speak_message() override {}
  double max_bet() override {
    ++max_asks_since_pause_;
    return table_.table_max.value_or(std::numeric_limits<double>::infinity());
  }
  std::vector<ChipStack> find_best_combination(double stake) override {
    played_.staked += stake;
    pending_stake_ = stake;
    // The whole stake as one chip; a level position stakes nothing and needs none.
    if (stake == 0.0) {
      return {};
    }
    return {{0, stake, 1}};
  }
  void click_at_base_unit(std::size_t, double balance) override {
    if (table_.covered_only && pending_stake_ > balance) {
      played_.staked -= pending_stake_;
      played_.end = PlayedRun::End::uncovered;
      played_.final_balance = balance;
      const double opening = parameters_.initial_balance;
      played_.outcome = balance > opening ? "Won" : balance < opening ? "Lost" : "Tied";
      throw StakeRefused();
    }
  }
  void click_on_red() override {}
  void click_on_black() override {}
  bool bet_time_closed() override { return true; }
  bool is_la_partage_table() override { return table_.la_partage; }
  HostValue format_time(std::int64_t) override { return {}; }
  void save_balance(const std::vector<std::int64_t>&) override {}
  void save_balance(const std::vector<double>&) override {}
  void save_data(const RunRecord& record) override {
    played_.final_balance = record.final_balance;
    played_.outcome = record.outcome;
    // The close asks the maximum once more for a balance equal to the opening one.
    const int loop_asks =
        max_asks_since_pause_ - (record.final_balance == parameters_.initial_balance ? 1 : 0);
    if (result_since_pause_) {
      played_.end = PlayedRun::End::plan_end;
    } else if (loop_asks > 0) {
      played_.end = PlayedRun::End::table_max;
    } else if (record.final_balance >= parameters_.goal_line()) {
      played_.end = PlayedRun::End::goal;
    } else {
      played_.end = PlayedRun::End::loss_limit;
    }
  }
  void send_email(const RunReport&) override {}
  std::vector<double> get_base_units() override { return {}; }
  std::unique_ptr<LiveGraph> create_live_graph() override {
    throw std::logic_error("the spinning table plays without a live graph");
  }

  double now() override { return 0.0; }
  void sleep(double) override {
    result_since_pause_ = false;
    max_asks_since_pause_ = 0;
  }
  CalendarDate today() override { return {}; }

 private:
  SpinGenerator& wheel_;
  const TableRules& table_;
  const RunParameters& parameters_;
  PlayedRun played_;
  bool started_ = false;
  bool result_since_pause_ = false;
  int max_asks_since_pause_ = 0;
  double pending_stake_ = 0.0;
};

}  // namespace quintara::testing
