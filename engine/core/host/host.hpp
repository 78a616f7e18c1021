// The host application as the engine sees it.
//
// Every table action, record and report goes through this interface; the Python binding
// implements it on the host's modules `Rotaflux` and `Live_Graph`, and the tests on
// scripted fakes. An implementation is bound to one table: the host's own identification
// values (casino, table, currency), `version`, `to_addr` and the caller's amounts "as
// passed" stay on its side and are handed on unchanged, so the core deals only in the
// numbers it computes with. Host failures travel through the core as whatever exception
// the implementation throws; the core catches nothing.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quintara {

// A host value the engine stores and hands back without looking at it.
using HostValue = std::any;

// One entry of a chip combination: the host's chip (by its place in the combination
// the host returned), the money one of it is worth, and how many of it to click onto the
// colour.
struct ChipStack {
  std::size_t chip = 0;
  double value = 0.0;
  std::int64_t count = 0;
};

// What the close of a live run hands to `save_data`; the implementation adds the
// casino, the plan's name and the caller's base unit, balance and goal.
struct RunRecord {
  std::string formatted_date;
  double final_balance = 0.0;
  std::string outcome;
  HostValue total_time;
};

// What the close hands to `send_email`; the implementation adds the table's
// identification, the recipient and the caller's amounts.
struct RunReport {
  std::string outcome;
  double final_balance = 0.0;
  HostValue total_time;
  std::string from_addr;
};

// The host's live-graph window of one run.
class LiveGraph {
 public:
  virtual ~LiveGraph() = default;
  virtual void update_graph(const std::vector<std::int64_t>& spins,
                            const std::vector<double>& balances, double stake) = 0;
  virtual void keep_alive() = 0;
  virtual void run() = 0;
};

// The host's operations on one table.
class Host {
 public:
  virtual ~Host() = default;

  virtual bool can_I_bet() = 0;
  // The winning number, 0 to 36, of the n-th latest spin.
  virtual int result_check(std::int64_t n) = 0;
  virtual bool is_light() = 0;
  virtual void mute() = 0;
  virtual void speak_message() = 0;
  // The table's maximum stake: element 6 of the host's `max_bets` answer.
  virtual double max_bet() = 0;
  // The stake split into chips, in the host's own order. The run checks the split before
  // it clicks any of it (see chip_split.hpp).
  virtual std::vector<ChipStack> find_best_combination(double stake) = 0;
  // Selects a chip of the latest combination; `balance` is the book before the stake.
  virtual void click_at_base_unit(std::size_t chip, double balance) = 0;
  virtual void click_on_red() = 0;
  virtual void click_on_black() = 0;
  virtual bool bet_time_closed() = 0;
  // Whether this table is among the host's `la_partage_tables`.
  virtual bool is_la_partage_table() = 0;
  virtual HostValue format_time(std::int64_t seconds) = 0;
  virtual void save_balance(const std::vector<std::int64_t>& spins) = 0;
  virtual void save_balance(const std::vector<double>& balances) = 0;
  virtual void save_data(const RunRecord& record) = 0;
  virtual void send_email(const RunReport& report) = 0;
  // The table's candidate base units, in the host's order.
  virtual std::vector<double> get_base_units() = 0;
  // Creates the live graph, opening at `initial_balance` as the caller passed it.
  virtual std::unique_ptr<LiveGraph> create_live_graph() = 0;
};

}  // namespace quintara
