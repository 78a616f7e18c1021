#include "live/live_run.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "live/chip_split.hpp"
#include "plan/rounding.hpp"
#include "plan/stake.hpp"

namespace quintara {

LiveRun::LiveRun(Host& host, Clock& clock, const RunParameters& parameters, bool live_stats,
                 std::function<std::string()> from_addr)
    : host_(host),
      clock_(clock),
      parameters_(parameters),
      live_stats_(live_stats),
      from_addr_(std::move(from_addr)) {}

void LiveRun::play() {
  start_ = clock_.now();
  scan_start_position();
  balance_ = round_opening_balance(parameters_.initial_balance);
  bet_amount_ = stake_for(plan_, parameters_.base_unit);
  wait_out_light_phase();
  if (live_stats_) {
    open_live_graph();
  }
  while (may_continue()) {
    plan_.choose_colour();
    if (host_.can_I_bet()) {
      place_bet();
    }
    just_start_ = false;
    if (!take_outcome()) {
      break;
    }
    clock_.sleep(kPassPause);
  }
  close();
}

void LiveRun::scan_start_position() {
  // Without open bets there is no settled history to start from: wait for the table.
  while (!host_.can_I_bet()) {
    clock_.sleep(kStartRetryPause);
  }
  int result = 0;
  for (std::int64_t index = 1; result == 0; ++index) {
    result = host_.result_check(index);
  }
  plan_.start(result);
}

void LiveRun::wait_out_light_phase() {
  bool mute_called = false;
  bool message_told = false;
  while (host_.is_light()) {
    if (!mute_called) {
      host_.mute();
      mute_called = true;
    }
    if (!message_told) {
      host_.speak_message();
      clock_.sleep(kMessagePause);
      host_.speak_message();
      message_told = true;
    }
  }
}

void LiveRun::open_live_graph() {
  live_graph_ = host_.create_live_graph();
  live_graph_->update_graph({0}, {parameters_.initial_balance}, 0.0);
  live_graph_->keep_alive();
}

bool LiveRun::may_continue() {
  // The table's maximum is asked afresh each time, and only once the money allows a bet.
  return balance_ < parameters_.goal_line() &&
         balance_ >= parameters_.continuation_floor(bet_amount_) &&
         round_cents(bet_amount_) <= host_.max_bet();
}

void LiveRun::place_bet() {
  spins_.push_back(spin_ - 1);
  balances_.push_back(balance_);
  const double stake = round_cents(bet_amount_);
  const std::vector<ChipStack> split = host_.find_best_combination(stake);
  // Only the chips stand on the table: a split short of the stake (a table without small
  // chips, or none at all) is lost or won as what it is. The plan's stake still drives
  // the plan and the loop's bounds.
  const double placed = round_cents(check_chip_split(split, stake));
  if (!just_start_ && live_stats_) {
    live_graph_->update_graph(spins_, balances_, placed);
    live_graph_->keep_alive();
  }
  for (const ChipStack& stack : split) {
    host_.click_at_base_unit(stack.chip, balance_);
    for (std::int64_t click = 0; click < stack.count; ++click) {
      if (plan_.winning_numbers == Colour::red) {
        host_.click_on_red();
      } else if (plan_.winning_numbers == Colour::black) {
        host_.click_on_black();
      }
    }
  }
  balance_ = round_cents(balance_ - placed);
  staked_on_spin_ += placed;
}

bool LiveRun::take_outcome() {
  // A closed spin followed by open bets means the spin the stake stood on is over.
  if (!host_.bet_time_closed() || !host_.can_I_bet()) {
    return true;
  }
  ++spin_;
  const int result = host_.result_check(1);
  // Money is settled only for what stood on the spin: nothing after a pass that placed
  // nothing, both stakes after two passes that staked on the same spin. The plan moves
  // on every result either way.
  const double stood = staked_on_spin_;
  staked_on_spin_ = 0.0;
  const Booking booking = plan_.book(result);
  if (booking != Booking::ignored) {
    if (booking == Booking::win) {
      balance_ = round_cents(balance_ + 2 * stood);
    }
    if (plan_.exhausted()) {
      return false;
    }
    bet_amount_ = stake_for(plan_, parameters_.base_unit);
  }
  if (host_.is_la_partage_table() && result == 0) {
    // Rounded like every other change of the book, so the balance stays on whole cents
    // and the goal and floor tests see the amount the table holds.
    balance_ = round_cents(balance_ + round_cents(0.5 * stood));
  }
  return true;
}

std::string LiveRun::outcome_text() {
  if (balance_ > parameters_.initial_balance) {
    return "Won";
  }
  if (balance_ < parameters_.initial_balance) {
    return "Lost";
  }
  return round_cents(bet_amount_) > host_.max_bet() ? "Table Limit" : "Tied";
}

void LiveRun::close() {
  spins_.push_back(spin_ - 1);
  balances_.push_back(balance_);
  if (live_stats_) {
    live_graph_->update_graph(spins_, balances_, 0.0);
    live_graph_->keep_alive();
  }
  const std::string outcome = outcome_text();

  const double elapsed = clock_.now() - start_;
  if (!std::isfinite(elapsed) || std::fabs(elapsed) > 9.0e15) {
    throw std::range_error("the clock gave a run duration that is not a number of seconds");
  }
  HostValue total_time = host_.format_time(static_cast<std::int64_t>(std::trunc(elapsed)));
  const std::string formatted_date = format_date(clock_.today());

  host_.save_balance(spins_);
  host_.save_balance(balances_);
  host_.save_data({formatted_date, balance_, outcome, total_time});
  host_.send_email({outcome, balance_, total_time, from_addr_()});
  if (live_stats_) {
    live_graph_->run();
  }
}

std::string format_date(const CalendarDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
  return text;
}

}  // namespace quintara
