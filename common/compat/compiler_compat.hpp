// What GCC and Clang spell with builtins and attributes, spelled for MSVC too.
//
// The engine's wheel kernels and the stack guard use a few compiler-specific features: the
// current frame's address, target attributes that let one function use AVX2 or AVX-512
// in a file compiled for the baseline, the processor's feature check, and silencing one
// warning around one kernel. Each is named here once; nothing else tests the compiler.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// The address of the calling function's frame: a point on the thread's stack.
#if defined(_MSC_VER) && !defined(__clang__)
#define QUINTARA_FRAME_ADDRESS() (_AddressOfReturnAddress())
#else
#define QUINTARA_FRAME_ADDRESS() (__builtin_frame_address(0))
#endif

// Whether one function can be compiled for AVX2 or AVX-512 in a file built for x86-64's
// baseline: with GCC and Clang by QUINTARA_TARGET, with MSVC always.
#if (defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))) || \
    (defined(_MSC_VER) && defined(_M_X64))
#define QUINTARA_X86_64_TARGETED_FUNCTIONS 1
#else
#define QUINTARA_X86_64_TARGETED_FUNCTIONS 0
#endif

// Compiles one function for wider instructions than the file's baseline. MSVC needs no
// attribute: it emits any intrinsic in any function.
#if defined(_MSC_VER) && !defined(__clang__)
#define QUINTARA_TARGET(features)
#else
#define QUINTARA_TARGET(features) __attribute__((target(features)))
#endif

// Silences GCC's maybe-uninitialized warning between PUSH and POP (GCC reports vector
// registers that the kernel fills lane by lane); other compilers do not report it.
#if defined(__GNUC__) && !defined(__clang__)
#define QUINTARA_IGNORE_MAYBE_UNINITIALIZED_PUSH \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define QUINTARA_IGNORE_MAYBE_UNINITIALIZED_POP _Pragma("GCC diagnostic pop")
#else
#define QUINTARA_IGNORE_MAYBE_UNINITIALIZED_PUSH
#define QUINTARA_IGNORE_MAYBE_UNINITIALIZED_POP
#endif

namespace quintara::compat {

#if defined(_MSC_VER) && !defined(__clang__)
namespace detail {

// CPUID leaf 7's feature words, and whether the operating system saves the AVX (and, with
// `wide`, the AVX-512) register state across context switches.
struct CpuidLeaf7 {
  unsigned ebx = 0;
  unsigned ecx = 0;
};

inline CpuidLeaf7 leaf7() {
  int registers[4] = {};
  __cpuid(registers, 0);
  if (registers[0] < 7) {
    return {};
  }
  __cpuidex(registers, 7, 0);
  return {static_cast<unsigned>(registers[1]), static_cast<unsigned>(registers[2])};
}

inline bool os_saves_state(bool wide) {
  int registers[4] = {};
  __cpuid(registers, 1);
  const unsigned features = static_cast<unsigned>(registers[2]);
  const bool osxsave = (features & (1u << 27)) != 0;
  const bool avx = (features & (1u << 28)) != 0;
  if (!osxsave || !avx) {
    return false;
  }
  const unsigned long long xcr0 = _xgetbv(0);
  const unsigned long long needed = wide ? 0xe6ULL : 0x6ULL;  // SSE, AVX (+ opmask, ZMM)
  return (xcr0 & needed) == needed;
}

}  // namespace detail

inline bool cpu_has_avx2() {
  return detail::os_saves_state(false) && (detail::leaf7().ebx & (1u << 5)) != 0;
}

// AVX-512 F, BW, VL and VBMI, with AVX2: what the widest wheel kernel uses.
inline bool cpu_has_avx512_vbmi() {
  if (!cpu_has_avx2() || !detail::os_saves_state(true)) {
    return false;
  }
  const detail::CpuidLeaf7 leaf = detail::leaf7();
  const bool f = (leaf.ebx & (1u << 16)) != 0;
  const bool bw = (leaf.ebx & (1u << 30)) != 0;
  const bool vl = (leaf.ebx & (1u << 31)) != 0;
  const bool vbmi = (leaf.ecx & (1u << 1)) != 0;
  return f && bw && vl && vbmi;
}
#else
// The check may run in a load-time initialiser, before libgcc's own: initialise first.
inline bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

inline bool cpu_has_avx512_vbmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi");
}
#endif

}  // namespace quintara::compat
