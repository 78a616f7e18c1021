/*
 * Turns a Python call of the live run into engine terms: the arguments are bound and converted
 * first, then a host and a clock built on Python drive one run to its end. The caller's own
 * objects travel beside their converted amounts, so host operations receive exactly what was
 * passed in. A refused chip split leaves the run as an engine exception and reaches the caller as
 * ValueError.
 */
#include "live_run_binding.hpp"

#include "arguments.hpp"
#include "headroom.hpp"
#include "live/live_run.hpp"
#include "live/sender_address.hpp"
#include "python_clock.hpp"
#include "python_host.hpp"

namespace quintara::binding {

namespace {

const Signature kStrategy{"Quintara_Strategy",
                          {"casino", "table", "currency", "base_unit", "initial_balance", "goal",
                           "max_loss", "number", "to_addr", "version", "liveStats"}};

}  // namespace

const Signature& live_run_signature() {
  return kStrategy;
}

void live_run(const py::args& args, const py::kwargs& kwargs) {
  // A host operation may start another run inside this one.
  require_stack_room("Quintara_Strategy");
  // The indexes below follow the order of the names in kStrategy, so both must change together.
  const auto values = bind_arguments(kStrategy, args, kwargs);
  const RunParameters parameters{to_amount(kStrategy, "base_unit", values[3]),
                                 to_amount(kStrategy, "initial_balance", values[4]),
                                 to_amount(kStrategy, "goal", values[5]),
                                 to_amount(kStrategy, "max_loss", values[6])};
  const bool live_stats = truth(values[10]);

  HostArguments arguments;
  arguments.casino = values[0];
  arguments.table = values[1];
  arguments.currency = values[2];
  arguments.base_unit = values[3];
  arguments.initial_balance = values[4];
  arguments.goal = values[5];
  arguments.to_addr = values[8];
  arguments.version = values[9];

  PythonHost host(host_modules(), std::move(arguments));
  PythonClock clock;
  LiveRun run(host, clock, parameters, live_stats, [] { return sender_address(); });
  try {
    run.play();
  } catch (const RefusedChipSplit& refused) {
    // The host still holds the refused answer, so it is declared outside the try to word the
    // message.
    throw py::value_error(host.refusal(refused));
  }
}

}  // namespace quintara::binding
