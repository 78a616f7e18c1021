// The process-wide random stream that every simulated run draws from.
//
// The engine fixes no seed: the stream is seeded from the system on first use. Host
// threads may simulate at once (the binding lets them run while the core computes), so
// the stream is guarded: a single simulated run draws from it under its lock, and an
// estimate takes a child stream seeded from it and plays its 10000 runs unlocked.
// A forked child process gets a stream of its own, seeded afresh: it neither replays the
// parent's draws nor inherits a lock that another thread held at the fork.
#pragma once

#include <mutex>

#include "simulation/wheel/spin_generator.hpp"

namespace quintara {

// A thread-safe source of wheel results and of independent child generators.
class SpinStream {
 public:
  // The stream of this process, seeded from std::random_device when the library loads.
  static SpinStream& process();

  explicit SpinStream(SpinGenerator generator) noexcept : generator_(generator) {}

  // Runs `work` with exclusive use of the stream's own generator.
  template <class Work>
  auto with_generator(Work&& work) {
    std::lock_guard<std::mutex> lock(mutex_);
    return work(generator_);
  }

  // A new generator seeded from the next draws of this stream.
  SpinGenerator split();

 private:
  friend void register_fork_handlers(SpinStream& stream);

  std::mutex mutex_;
  SpinGenerator generator_;
};

}  // namespace quintara
