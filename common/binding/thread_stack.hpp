// The calling thread's stack as the operating system reserved it.
//
// One file per platform answers (thread_stack_linux.cpp, thread_stack_windows.cpp, and
// thread_stack_unknown.cpp elsewhere); the build picks the file, so no platform test
// reaches the code that uses the answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quintara::binding {

// The lowest address and the size of a thread's stack, which grows down towards `lowest`;
// a size of 0 when the platform does not say.
struct StackBounds {
  std::uintptr_t lowest = 0;
  std::size_t size = 0;
};

// The bounds of the calling thread's stack.
StackBounds calling_thread_stack() noexcept;

}  // namespace quintara::binding
