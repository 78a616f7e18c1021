/*
 * Carries the engine's requests to the host's Python modules and turns the answers into C++
 * values. Yes-or-no answers go through truth, while numbers, chip splits and unit lists are
 * checked entry by entry and refused if unusable. The host's original objects from the latest
 * split and the latest unit list are kept as members, so later calls can name them by index. That
 * makes order matter: clicking a chip or wording a refusal relies on the last split read, and
 * looking up a base unit relies on the last list.
 */
#include "python_host.hpp"

#include <pybind11/stl.h>

#include <string>
#include <utility>

#include "arguments.hpp"
#include "host_answers.hpp"

namespace quintara::binding {

namespace {

constexpr const char* kPlanName = "Quintara";

// Owns a reference to the host's graph object, so the graph lives at least as long as this
// wrapper, and forwards each update to the method of the same name.
class PythonLiveGraph final : public LiveGraph {
 public:
  explicit PythonLiveGraph(py::object graph) : graph_(std::move(graph)) {}

  void update_graph(const std::vector<std::int64_t>& spins, const std::vector<double>& balances,
                    double stake) override {
    // Both casts build new Python lists, so a graph that keeps or changes them does not affect the
    // engine's vectors.
    graph_.attr("update_graph")(kPlanName, py::cast(spins), py::cast(balances), stake);
  }
  void keep_alive() override { graph_.attr("keep_alive")(); }
  void run() override { graph_.attr("run")(); }

 private:
  py::object graph_;
};

}  // namespace

// The modules are held by reference and must outlive this object; the caller's values are moved in
// and owned.
PythonHost::PythonHost(const HostModules& modules, HostArguments arguments)
    : modules_(modules), arguments_(std::move(arguments)) {}

bool PythonHost::can_I_bet() {
  return truth(call("can_I_bet", arguments_.casino, arguments_.table));
}

int PythonHost::result_check(std::int64_t n) {
  const py::object answer = call("result_check", arguments_.casino, arguments_.table, n);
  // Form comes before value: 17.0 or True is a TypeError, -1 a ValueError. An integer too large
  // for 64 bits is clipped to a limit and so still lands outside 0 to 36.
  if (!is_whole_number(answer)) {
    refuse_type("result_check", answer, "which is not a winning number from 0 to 36");
  }
  const std::int64_t result = as_int64(answer);
  if (result < 0 || result > 36) {
    refuse_value("result_check", answer, "which is not a winning number from 0 to 36");
  }
  return static_cast<int>(result);
}

bool PythonHost::is_light() {
  return truth(call("is_light", arguments_.casino, arguments_.table));
}

void PythonHost::mute() {
  call("mute", arguments_.casino, arguments_.table);
}

void PythonHost::speak_message() {
  call("speak_message");
}

double PythonHost::max_bet() {
  const py::object answer = call("max_bets", arguments_.casino, arguments_.table);
  // A str counts as a sequence in Python, so it is excluded by hand; a non-sequence gets size -1
  // with no error pending and is refused below with the short ones.
  const bool sequence = PySequence_Check(answer.ptr()) && !PyUnicode_Check(answer.ptr());
  const Py_ssize_t size = sequence ? PySequence_Size(answer.ptr()) : -1;
  if (size < 0 && PyErr_Occurred()) {
    throw py::error_already_set();  // the host's own failure, from its __len__
  }
  // Index 6 is the seventh element, so a list of 7 is the shortest accepted.
  if (size <= 6) {
    refuse_type("max_bets", answer, "which is not a sequence with an element 6");
  }
  const py::object maximum = py::reinterpret_steal<py::object>(PySequence_GetItem(answer.ptr(), 6));
  if (!maximum) {
    throw py::error_already_set();
  }
  const std::optional<double> value = answer_number("max_bets", answer, "whose element 6", maximum);
  if (!value) {
    refuse_type("max_bets", answer, "whose element 6 is not a number");
  }
  return *value;
}

// Reads a whole split into local lists and stores them only once each entry has passed, so a
// malformed answer leaves the previous split in place. Chips may be of any type that answer_number
// converts, but counts must be whole numbers. An empty mapping gives an empty result.
std::vector<ChipStack> PythonHost::find_best_combination(double stake) {
  py::object answer = call("find_best_combination", arguments_.casino, arguments_.table,
                           arguments_.currency, stake, arguments_.version);
  // PyMapping_Check also accepts lists, because they support subscripts, hence the second test for
  // `items`.
  if (!PyMapping_Check(answer.ptr()) || !py::hasattr(answer, "items")) {
    refuse_type("find_best_combination", answer, "which is not a mapping of chips to counts");
  }
  // Every entry is read before the first chip is clicked; the run then checks the values.
  std::vector<py::object> chips;
  std::vector<py::object> counts;
  std::vector<ChipStack> stacks;
  double total = 0.0;
  py::object beyond_clicks;
  for (const py::handle entry : answer.attr("items")()) {
    if (!PyTuple_Check(entry.ptr()) || PyTuple_GET_SIZE(entry.ptr()) != 2) {
      refuse_type("find_best_combination", answer,
                  "whose entry " + shown(entry) + " is not a chip with its count");
    }
    const py::handle chip = PyTuple_GET_ITEM(entry.ptr(), 0);
    const py::handle count = PyTuple_GET_ITEM(entry.ptr(), 1);
    const std::optional<double> value =
        answer_number("find_best_combination", answer, "whose chip", chip);
    if (!value) {
      refuse_type("find_best_combination", answer,
                  "whose chip " + shown(chip) + " is not a number");
    }
    if (!is_whole_number(count)) {
      refuse_type("find_best_combination", answer,
                  "whose count " + shown(count) + " is not a whole number");
    }
    // The count's own __index__ may be host code, so it is turned into a plain int here, and the
    // overflow test, the clipped count and the total all use that one int.
    const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(count.ptr()));
    if (!whole) {
      throw py::error_already_set();
    }
    int overflow = 0;
    // Only the overflow flag matters here: it is positive above 2**63 - 1, and no Python error is
    // set. A count below the range needs no flag, since it is clipped to a limit that is still
    // negative.
    PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow > 0 && !beyond_clicks) {
      beyond_clicks = py::reinterpret_borrow<py::object>(count);
    }
    // The size before the push is this entry's index in chips and counts: 0 for the first entry, 1
    // for the second. The pushes below must come after this line.
    stacks.push_back({chips.size(), *value, as_int64(whole)});
    // The total uses the unclipped count, so an oversized one weighs in at its real magnitude.
    total += *value * as_nearest_double(whole);
    chips.push_back(py::reinterpret_borrow<py::object>(chip));
    counts.push_back(py::reinterpret_borrow<py::object>(count));
  }
  // Stored before any refusal below, because `refusal` words its message from these members.
  combination_ = std::move(answer);
  chips_ = std::move(chips);
  counts_ = std::move(counts);
  // The run decides on counts it can click, which end at 2**63 - 1: a larger one would
  // reach it clipped, and a split of tiny chips could then pass for the stake.
  if (beyond_clicks) {
    // With a stake of 5, a chip of 1.0 counted 2**63 times totals about 9.2e18 and is refused as
    // more than the stake. A chip of 1e-30 with that count totals about 9.2e-12, so it gets the
    // error about the count instead. Entry 0 is a filler, as the message for this reason reads
    // only the total and the stake.
    if (total > stake + kSplitTolerance) {
      throw RefusedChipSplit(RefusedChipSplit::Reason::more_than_stake, 0, total, stake);
    }
    throw py::value_error("find_best_combination returned " + shown(combination_) +
                          ", whose count " + shown(beyond_clicks) +
                          " is more chips than any table places");
  }
  return stacks;
}

// Call this before the next split is read: the entry is an index into the latest chips and counts,
// and at() throws if it does not fit them.
std::string PythonHost::refusal(const RefusedChipSplit& refused) const {
  std::string why;
  switch (refused.reason()) {
    case RefusedChipSplit::Reason::chip_not_positive:
      why = "whose chip " + shown(chips_.at(refused.entry())) + " is not a positive number";
      break;
    case RefusedChipSplit::Reason::count_below_zero:
      why = "whose count " + shown(counts_.at(refused.entry())) + " is below 0";
      break;
    case RefusedChipSplit::Reason::more_than_stake:
      why = "whose chips add up to " + shown(py::float_(refused.total())) +
            ", more than the stake of " + shown(py::float_(refused.stake()));
      break;
  }
  return "find_best_combination returned " + shown(combination_) + ", " + why;
}

// `chip` is the index that find_best_combination put in the stack, so the host receives the very
// object it used as a key. The current balance is the engine's double, the initial one the
// caller's own value.
void PythonHost::click_at_base_unit(std::size_t chip, double balance) {
  call("click_at_base_unit", arguments_.casino, arguments_.table, arguments_.currency,
       chips_.at(chip), balance, arguments_.initial_balance, arguments_.version);
}

void PythonHost::click_on_red() {
  call("click_on_red", arguments_.casino, arguments_.table);
}

void PythonHost::click_on_black() {
  call("click_on_black", arguments_.casino, arguments_.table);
}

bool PythonHost::bet_time_closed() {
  return truth(call("bet_time_closed", arguments_.casino, arguments_.table));
}

bool PythonHost::is_la_partage_table() {
  const py::object answer = call("la_partage_tables");
  // What `in` needs: __contains__, __iter__ or __getitem__. A failure inside any of them
  // is the answer's own.
  const PySequenceMethods* sequence = Py_TYPE(answer.ptr())->tp_as_sequence;
  // A failed search reports TypeError both for an object that cannot be searched, such as None,
  // and for a TypeError raised inside the answer's own __contains__. This test tells them apart,
  // so that only the first is reworded.
  const bool searchable = (sequence != nullptr && sequence->sq_contains != nullptr) ||
                          Py_TYPE(answer.ptr())->tp_iter != nullptr ||
                          PySequence_Check(answer.ptr());
  const int found = PySequence_Contains(answer.ptr(), arguments_.table.ptr());
  if (found < 0) {
    if (searchable || !PyErr_ExceptionMatches(PyExc_TypeError)) {
      throw py::error_already_set();
    }
    // Taking the pending error into `cause` clears it, which lets the answer's repr run;
    // raise_from then sets the new TypeError with that cause, and the throw below picks it up.
    py::error_already_set cause;
    py::raise_from(
        cause, PyExc_TypeError,
        ("la_partage_tables returned " + shown(answer) + ", which cannot be searched for the table")
            .c_str());
    throw py::error_already_set();
  }
  return found == 1;
}

HostValue PythonHost::format_time(std::int64_t seconds) {
  return HostValue(call("format_time", seconds));
}

void PythonHost::save_balance(const std::vector<std::int64_t>& spins) {
  call("save_balance", py::cast(spins));
}

void PythonHost::save_balance(const std::vector<double>& balances) {
  call("save_balance", py::cast(balances));
}

// The host receives one list, and its order is the contract: date, casino, plan, base unit,
// initial balance, goal, final balance, outcome, total time.
void PythonHost::save_data(const RunRecord& record) {
  py::list row;
  row.append(record.formatted_date);
  row.append(arguments_.casino);
  row.append(kPlanName);
  row.append(arguments_.base_unit);
  row.append(arguments_.initial_balance);
  row.append(arguments_.goal);
  row.append(record.final_balance);
  row.append(record.outcome);
  // The cast succeeds only if the value holds a py::object, as format_time wraps it; any other
  // type throws std::bad_any_cast.
  row.append(std::any_cast<py::object>(record.total_time));
  call("save_data", row);
}

void PythonHost::send_email(const RunReport& report) {
  using namespace pybind11::literals;
  // Everything is passed by position except from_addr, so the order must match the host's
  // parameters.
  call("send_email", arguments_.casino, arguments_.table, arguments_.to_addr, report.outcome,
       arguments_.currency, arguments_.base_unit, arguments_.initial_balance, report.final_balance,
       arguments_.goal, std::any_cast<py::object>(report.total_time), kPlanName,
       "from_addr"_a = report.from_addr);
}

std::vector<double> PythonHost::get_base_units() {
  const py::object answer =
      call("get_base_units", arguments_.casino, arguments_.table, arguments_.currency);
  // Strings and bytes are sequences too, and are ruled out here so that their characters or byte
  // values are not read as amounts.
  if (!PySequence_Check(answer.ptr()) || PyUnicode_Check(answer.ptr()) ||
      PyBytes_Check(answer.ptr())) {
    refuse_type("get_base_units", answer, "which is not a sequence of amounts");
  }
  const Py_ssize_t size = PySequence_Size(answer.ptr());
  if (size < 0) {
    throw py::error_already_set();
  }
  std::vector<py::object> units;
  std::vector<double> amounts;
  for (Py_ssize_t i = 0; i < size; ++i) {
    // Each item is a new reference owned by `unit`. Converting an element may run host code, so a
    // list that shrinks meanwhile ends in the IndexError raised here.
    auto unit = py::reinterpret_steal<py::object>(PySequence_GetItem(answer.ptr(), i));
    if (!unit) {
      throw py::error_already_set();
    }
    const std::optional<double> amount =
        answer_number("get_base_units", answer, "whose element " + std::to_string(i), unit);
    if (!amount) {
      refuse_type("get_base_units", answer,
                  "whose element " + std::to_string(i) + " is not a number");
    }
    units.push_back(std::move(unit));
    amounts.push_back(*amount);
  }
  // Units and amounts share indexes, so an index chosen from the amounts finds its original object
  // through base_unit_at. The old list is replaced only after the whole answer has been read.
  base_units_ = std::move(units);
  return amounts;
}

std::unique_ptr<LiveGraph> PythonHost::create_live_graph() {
  py::object graph = modules_.live_graph.attr("LiveGraph")(
      "Live Stats", kPlanName, "assets/Rotaflux_logo.ico", arguments_.initial_balance);
  return std::make_unique<PythonLiveGraph>(std::move(graph));
}

}  // namespace quintara::binding
