// Setting and clearing the test process's environment variables, with POSIX's calls or
// the C runtime's on Windows (which has no setenv; an empty value there clears the
// variable, so "set to empty" and "unset" are one case on Windows).
#pragma once

#include <cstdlib>

namespace quintara::testing {

inline void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

inline void clear_environment(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace quintara::testing
