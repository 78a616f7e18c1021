// A scripted table for the live run: host, live graph and clock in one call log.
//
// Every call the run makes, on the host, on the live graph or on the clock, is appended
// to one log as readable text ("result_check(3)", "click_at_base_unit(#0, 100)",
// "sleep(1)"), so a test states the whole conversation in order. Answers come from a
// script of queues; a queue that runs dry falls back to a steady answer, except the
// results, whose end fails the run loudly. Any call can be told to fail: the call is
// logged and then throws an InjectedFault carrying its number.
#pragma once

#include <any>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/clock.hpp"
#include "host/host.hpp"

namespace quintara::testing {

// The failure a FakeTable throws at its scripted call; `call` is that call's number.
struct InjectedFault : std::runtime_error {
  explicit InjectedFault(std::size_t number)
      : std::runtime_error("injected fault at call " + std::to_string(number)), call(number) {}
  std::size_t call;
};

// What the table answers. Queues are answered front first.
struct TableScript {
  std::deque<bool> can_bet;  // then true
  std::deque<int> results;   // every result_check, start scan and outcome steps alike
  std::deque<bool> light;    // then false
  std::deque<bool> closed;   // bet_time_closed, then true
  std::deque<double> max_bets;
  double max_bet_after = 1000.0;
  // The chips for a stake; by default the stake as one chip, and none for a stake of 0.
  std::function<std::vector<ChipStack>(double)> chips = [](double stake) {
    return stake > 0 ? std::vector<ChipStack>{{0, stake, 1}} : std::vector<ChipStack>{};
  };
  bool la_partage = false;
  // Answers of Clock::now; then a clock that starts at 1000 s and moves only by sleep().
  std::deque<double> times;
  CalendarDate date{2027, 3, 5};
  std::size_t fail_at = 0;  // the 1-based call that throws; 0 for none
};

// Shortest text that reads back as the same double: 0.8, 99.5, 100.
inline std::string number_text(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

inline std::string number_text(std::int64_t value) {
  return std::to_string(value);
}

template <class T>
std::string list_text(const std::vector<T>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i == 0 ? "" : ", ") + number_text(values[i]);
  }
  return text + "]";
}

class FakeTable final : public Host, public Clock {
 public:
  explicit FakeTable(TableScript script) : script_(std::move(script)) {}

  const std::vector<std::string>& log() const { return log_; }
  // The log without the clock's calls, for tests about the host conversation alone.
  std::vector<std::string> host_log() const {
    std::vector<std::string> calls;
    for (const std::string& call : log_) {
      if (call != "now" && call != "today" && call.rfind("sleep(", 0) != 0) {
        calls.push_back(call);
      }
    }
    return calls;
  }
  // Only the calls whose text starts with one of `names`.
  std::vector<std::string> calls_to(const std::vector<std::string>& names) const {
    std::vector<std::string> calls;
    for (const std::string& call : log_) {
      for (const std::string& name : names) {
        if (call.rfind(name, 0) == 0) {
          calls.push_back(call);
          break;
        }
      }
    }
    return calls;
  }
  // The value format_time answered, for identity checks on the record and the e-mail.
  const std::string& last_total_time() const { return total_time_; }

  bool can_I_bet() override {
    record("can_I_bet");
    return next(script_.can_bet, true);
  }
  int result_check(std::int64_t n) override {
    record("result_check(" + std::to_string(n) + ")");
    if (script_.results.empty()) {
      throw std::logic_error("the run read more results than the script holds");
    }
    const int result = script_.results.front();
    script_.results.pop_front();
    return result;
  }
  bool is_light() override {
    record("is_light");
    return next(script_.light, false);
  }
  void mute() override { record("mute"); }
  void speak_message() override { record("speak_message"); }
  double max_bet() override {
    record("max_bet");
    return next(script_.max_bets, script_.max_bet_after);
  }
  std::vector<ChipStack> find_best_combination(double stake) override {
    record("find_best_combination(" + number_text(stake) + ")");
    return script_.chips(stake);
  }
  void click_at_base_unit(std::size_t chip, double balance) override {
    record("click_at_base_unit(#" + std::to_string(chip) + ", " + number_text(balance) + ")");
  }
  void click_on_red() override { record("click_on_red"); }
  void click_on_black() override { record("click_on_black"); }
  bool bet_time_closed() override {
    record("bet_time_closed");
    return next(script_.closed, true);
  }
  bool is_la_partage_table() override {
    record("is_la_partage_table");
    return script_.la_partage;
  }
  HostValue format_time(std::int64_t seconds) override {
    record("format_time(" + std::to_string(seconds) + ")");
    total_time_ = "T" + std::to_string(seconds);
    return HostValue(total_time_);
  }
  void save_balance(const std::vector<std::int64_t>& spins) override {
    record("save_balance(" + list_text(spins) + ")");
  }
  void save_balance(const std::vector<double>& balances) override {
    record("save_balance(" + list_text(balances) + ")");
  }
  void save_data(const RunRecord& data) override {
    record("save_data(" + data.formatted_date + ", " + number_text(data.final_balance) + ", " +
           data.outcome + ", " + std::any_cast<std::string>(data.total_time) + ")");
  }
  void send_email(const RunReport& report) override {
    record("send_email(" + report.outcome + ", " + number_text(report.final_balance) + ", " +
           std::any_cast<std::string>(report.total_time) + ", " + report.from_addr + ")");
  }
  std::vector<double> get_base_units() override {
    record("get_base_units");
    return {};
  }
  std::unique_ptr<LiveGraph> create_live_graph() override {
    record("create_live_graph");
    return std::make_unique<Graph>(*this);
  }

  double now() override {
    record("now");
    if (script_.times.empty()) {
      return clock_;
    }
    const double time = script_.times.front();
    script_.times.pop_front();
    return time;
  }
  void sleep(double seconds) override {
    record("sleep(" + number_text(seconds) + ")");
    clock_ += seconds;
  }
  CalendarDate today() override {
    record("today");
    return script_.date;
  }

 private:
  // The live graph logs into its table's log.
  class Graph final : public LiveGraph {
   public:
    explicit Graph(FakeTable& table) : table_(table) {}
    void update_graph(const std::vector<std::int64_t>& spins, const std::vector<double>& balances,
                      double stake) override {
      table_.record("update_graph(" + list_text(spins) + ", " + list_text(balances) + ", " +
                    number_text(stake) + ")");
    }
    void keep_alive() override { table_.record("keep_alive"); }
    void run() override { table_.record("run"); }

   private:
    FakeTable& table_;
  };

  // Logs the call, then throws when it is the scripted failing one.
  void record(std::string call) {
    log_.push_back(std::move(call));
    if (log_.size() == script_.fail_at) {
      throw InjectedFault(log_.size());
    }
  }

  template <class T>
  static T next(std::deque<T>& answers, T after) {
    if (answers.empty()) {
      return after;
    }
    const T answer = answers.front();
    answers.pop_front();
    return answer;
  }

  TableScript script_;
  std::vector<std::string> log_;
  std::string total_time_;
  double clock_ = 1000.0;
};

}  // namespace quintara::testing
