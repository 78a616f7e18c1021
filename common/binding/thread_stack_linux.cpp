/*
 * Reads the stack's lowest address and size from the calling thread's pthread attributes.
 */
#include <pthread.h>

#include "thread_stack.hpp"

namespace quintara::binding {

StackBounds calling_thread_stack() noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
    return {};
  }
  void* lowest = nullptr;
  std::size_t size = 0;
  const int found = pthread_attr_getstack(&attributes, &lowest, &size);
  // Destroyed before the result is checked, so a failed query releases the attributes too.
  pthread_attr_destroy(&attributes);
  if (found != 0) {
    return {};
  }
  return {reinterpret_cast<std::uintptr_t>(lowest), size};
}

}  // namespace quintara::binding
