# Cross-builds for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix): the
# POSIX threading variant, whose libstdc++ has std::thread and std::mutex.
#
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#
# Libraries come from the mingw-w64 sysroot only. Packages are looked for there and on the
# build machine too, so that header-only ones (pybind11 from the venv, Eigen from
# libeigen3-dev) are found; packages with a compiled library for Linux (GoogleTest) are
# built from source instead (see tests/cpp/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUINTARA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUINTARA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUINTARA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUINTARA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUINTARA_MINGW_TRIPLE})
# The Windows Python built against (Python_LIBRARY: its import library in libs/) is a root
# of its own, so that FindPython finds its DLL beside it and links the modules to the DLL.
if(Python_LIBRARY)
  get_filename_component(QUINTARA_WINDOWS_PYTHON "${Python_LIBRARY}/../.." ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${QUINTARA_WINDOWS_PYTHON}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The modules and test programs carry their own C and C++ runtime, so that a host loads
# them without mingw-w64's DLLs beside them: libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# pybind11 takes the modules' file suffix from Python_SOABI (cp311-win_amd64), not from the
# build machine's interpreter.
set(PYBIND11_USE_CROSSCOMPILING ON)

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
