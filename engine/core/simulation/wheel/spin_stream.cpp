#include "simulation/wheel/spin_stream.hpp"

#include <random>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace quintara {

namespace {

SpinGenerator seeded_from_system() {
  std::random_device device;
  std::array<std::uint64_t, 4> seed{};
  for (auto& word : seed) {
    word = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  return SpinGenerator(seed);
}

}  // namespace

// Holds the lock across fork() so the child never starts with it taken by a thread that
// does not exist there, and reseeds the child.
void register_fork_handlers(SpinStream& stream) {
#if !defined(_WIN32)
  static SpinStream* registered = &stream;
  ::pthread_atfork([] { registered->mutex_.lock(); }, [] { registered->mutex_.unlock(); },
                   [] {
                     registered->generator_ = seeded_from_system();
                     registered->mutex_.unlock();
                   });
#else
  (void)stream;
#endif
}

namespace {

// The process's stream is built when the library is loaded, before any thread can draw
// from it, with its fork handlers in place from the start: a fork racing a thread's first
// draw would otherwise copy a half-initialised stream or a held lock.
struct ProcessStream {
  SpinStream stream{seeded_from_system()};
  ProcessStream() { register_fork_handlers(stream); }
};

ProcessStream process_stream;

}  // namespace

SpinStream& SpinStream::process() {
  return process_stream.stream;
}

SpinGenerator SpinStream::split() {
  return with_generator([](SpinGenerator& parent) {
    std::array<std::uint64_t, 4> seed{};
    for (auto& word : seed) {
      word = parent.next();
    }
    return SpinGenerator(seed);
  });
}

}  // namespace quintara
