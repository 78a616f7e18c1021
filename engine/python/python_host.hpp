// The host interface implemented on the host's Python modules, for one table.
//
// Each host operation is looked up on `Rotaflux` at the moment it is called, so a host
// that replaces one at run time is honoured. The host's own values are handed on as the
// very same Python objects. Answers the engine cannot act on are refused with an error
// that names the operation and shows the answer, before anything is done with them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "host/host.hpp"
#include "host_modules.hpp"
#include "live/chip_split.hpp"

namespace quintara::binding {

// The caller's values that the host operations receive unchanged. Those an operation
// does not take stay None.
struct HostArguments {
  py::object casino = py::none();
  py::object table = py::none();
  py::object currency = py::none();
  py::object base_unit = py::none();
  py::object initial_balance = py::none();
  py::object goal = py::none();
  py::object to_addr = py::none();
  py::object version = py::none();
};

class PythonHost final : public Host {
 public:
  PythonHost(const HostModules& modules, HostArguments arguments);

  bool can_I_bet() override;
  int result_check(std::int64_t n) override;
  bool is_light() override;
  void mute() override;
  void speak_message() override;
  double max_bet() override;
  std::vector<ChipStack> find_best_combination(double stake) override;
  void click_at_base_unit(std::size_t chip, double balance) override;
  void click_on_red() override;
  void click_on_black() override;
  bool bet_time_closed() override;
  bool is_la_partage_table() override;
  HostValue format_time(std::int64_t seconds) override;
  void save_balance(const std::vector<std::int64_t>& spins) override;
  void save_balance(const std::vector<double>& balances) override;
  void save_data(const RunRecord& record) override;
  void send_email(const RunReport& report) override;
  std::vector<double> get_base_units() override;
  std::unique_ptr<LiveGraph> create_live_graph() override;

  // The base unit at `index` of the latest `get_base_units` answer, as the host gave it.
  py::object base_unit_at(std::size_t index) const { return base_units_.at(index); }

  // The message of a refused split of the latest `find_best_combination` answer, which it
  // shows: "find_best_combination returned {2.0: 1}, whose chips add up to 2.0, more than
  // the stake of 1.0".
  std::string refusal(const RefusedChipSplit& refused) const;

 private:
  template <class... Arguments>
  py::object call(const char* operation, Arguments&&... arguments) {
    return modules_.rotaflux.attr(operation)(std::forward<Arguments>(arguments)...);
  }

  const HostModules& modules_;
  HostArguments arguments_;
  py::object combination_;
  std::vector<py::object> chips_;
  std::vector<py::object> counts_;
  std::vector<py::object> base_units_;
};

}  // namespace quintara::binding
