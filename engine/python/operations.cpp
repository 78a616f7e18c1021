/*
 * Turns calls from Python into calls of the engine's core and publishes them on the module. The
 * three wrappers defined here keep one order: check the stack room, bind the arguments against a
 * signature, convert the amounts, and only then compute. A signature's parameter order fixes the
 * positions at which the bound values are read afterwards. The live run is implemented elsewhere
 * and only registered here.
 */
#include "operations.hpp"

#include <array>

#include "arguments.hpp"
#include "headroom.hpp"
#include "host_modules.hpp"
#include "live_run_binding.hpp"
#include "python_console.hpp"
#include "python_host.hpp"
#include "simulation/play/simulator.hpp"
#include "simulation/runs/analysis.hpp"
#include "simulation/wheel/spin_stream.hpp"

namespace quintara::binding {

namespace {

const Signature kSimulator{"Quintara_Simulator",
                           {"base_unit", "initial_balance", "goal", "max_loss"}};
const Signature kPercentage{"Quintara_Percentage",
                            {"base_unit", "initial_balance", "goal", "max_loss"}};
// The order is relied on below: optimal_base_unit takes values[0] to values[2] as the host's own
// objects and values[3] to values[5] as amounts, so a parameter moved here must be moved there
// too.
const Signature kOptimalBaseUnit{
    "Quintara_Optimal_Base_Unit",
    {"casino", "table", "currency", "initial_balance", "goal", "max_loss"}};

// The four run parameters from the bound values at `first`, in their fixed order.
RunParameters run_parameters(const Signature& signature, const std::vector<py::object>& values,
                             std::size_t first = 0) {
  // Braced initialisers run left to right, so the amounts are converted in signature order and
  // fill RunParameters by position. With `first` at 0, max_loss comes from values[3].
  return {to_amount(signature, "base_unit", values[first]),
          to_amount(signature, "initial_balance", values[first + 1]),
          to_amount(signature, "goal", values[first + 2]),
          to_amount(signature, "max_loss", values[first + 3])};
}

py::str simulator(const py::args& args, const py::kwargs& kwargs) {
  require_stack_room("Quintara_Simulator");
  const auto values = bind_arguments(kSimulator, args, kwargs);
  const RunParameters parameters = run_parameters(kSimulator, values);
  bool reached_goal = false;
  {
    // From here to the end of the scope no Python object may be touched: `parameters` was
    // converted beforehand, and the result goes into a plain bool declared outside. The GIL is
    // back before py::str builds the answer.
    py::gil_scoped_release release;
    reached_goal = SpinStream::process().with_generator(
        [&](SpinGenerator& spins) { return simulate_literal(parameters, spins).reached_goal; });
  }
  return py::str(reached_goal ? "yes" : "no");
}

double percentage(const py::args& args, const py::kwargs& kwargs) {
  require_stack_room("Quintara_Percentage");
  const auto values = bind_arguments(kPercentage, args, kwargs);
  const RunParameters parameters = run_parameters(kPercentage, values);
  PythonConsole console;
  GilReleasingComputation computation;
  return quintara::percentage(parameters, console, computation);
}

py::tuple optimal_base_unit(const py::args& args, const py::kwargs& kwargs) {
  require_stack_room("Quintara_Optimal_Base_Unit");
  const auto values = bind_arguments(kOptimalBaseUnit, args, kwargs);
  const double initial_balance = to_amount(kOptimalBaseUnit, "initial_balance", values[3]);
  const double goal = to_amount(kOptimalBaseUnit, "goal", values[4]);
  const double max_loss = to_amount(kOptimalBaseUnit, "max_loss", values[5]);

  HostArguments table;
  table.casino = values[0];
  table.table = values[1];
  table.currency = values[2];
  PythonHost host(host_modules(), std::move(table));
  PythonConsole console;
  GilReleasingComputation computation;
  try {
    const BaseUnitChoice choice =
        quintara::optimal_base_unit(host, initial_balance, goal, max_loss, console, computation);
    // The core answers with a position, which picks the object out of the host's latest
    // get_base_units answer. The caller so receives the host's own object, not a double made from
    // it.
    return py::make_tuple(host.base_unit_at(choice.index), choice.percentage);
  } catch (const NoBaseUnits& empty) {
    // With no base unit there is nothing to choose from, so the core's exception reaches Python as
    // a ValueError that names the host operation at its origin.
    throw py::value_error(std::string("Quintara_Optimal_Base_Unit(): get_base_units returned an "
                                      "empty list: ") +
                          empty.what());
  }
}

}  // namespace

void register_operations(py::module_& module) {
  define_operation(module, live_run_signature(), &live_run,
                   "Plays the Quintara plan at the host's table until the goal, the loss limit, "
                   "the table's maximum or the end of the plan stops it, then hands the run's "
                   "record and report to the host.");
  // The signature passed here is the same object the wrapper binds against, so one parameter list
  // serves both.
  define_operation(module, kSimulator, &simulator,
                   "Plays one run of the plan on random spins; \"yes\" if it reaches the goal.");
  define_operation(module, kPercentage, &percentage,
                   "The percentage of 10000 simulated runs that reach the goal.");
  define_operation(module, kOptimalBaseUnit, &optimal_base_unit,
                   "The host's base unit for the table with the best estimate, and that "
                   "estimate.");
}

}  // namespace quintara::binding
