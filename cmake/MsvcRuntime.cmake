# With MSVC, each module carries the C++ runtime in itself, as the mingw-w64 build does, so
# a host loads it without msvcp140.dll (which CPython does not ship): vcruntime and the
# C++ standard library are linked in statically (/MT). The C runtime proper stays the
# system's Universal CRT DLL that CPython itself uses, so the module and the interpreter
# share one heap and one environment (a variable that the host sets with os.environ after
# the load is seen by the engine's getenv).
if(MSVC)
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  add_link_options("/NODEFAULTLIB:libucrt$<$<CONFIG:Debug>:d>.lib"
    "ucrt$<$<CONFIG:Debug>:d>.lib")
endif()
