#include "cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace quillon_kernels {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

// The largest level's size among the data and unified caches that a CPUID
// leaf of the deterministic form lists (0x8000001D and 4 share it), or 0.
std::size_t largest_cache(unsigned leaf) {
  std::size_t bytes = 0;
  unsigned largest_level = 0;
  for (unsigned index = 0; index < 16; ++index) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(leaf, index, &eax, &ebx, &ecx, &edx) == 0) break;
    const unsigned type = eax & 31; // 0: no more caches; 1: data; 3: unified
    if (type == 0) break;
    const unsigned level = (eax >> 5) & 7;
    if ((type == 1 || type == 3) && level >= largest_level) {
      largest_level = level;
      bytes = std::size_t{(ebx >> 22) + 1} * (((ebx >> 12) & 0x3ff) + 1) * ((ebx & 0xfff) + 1) *
              (std::size_t{ecx} + 1);
    }
  }
  return bytes;
}

} // namespace

bool cpu_has_avx2() {
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  }();
  return answer;
}

bool cpu_has_avx512bw() {
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  }();
  return answer;
}

// On AMD, leaf 4 is reserved and reads as no cache; on Intel, 0x8000001D.
std::size_t last_level_cache_bytes() {
  static const std::size_t answer = [] {
    const std::size_t amd = largest_cache(0x8000001D);
    return amd != 0 ? amd : largest_cache(4);
  }();
  return answer;
}

#else

// #nocov start: no suite counts coverage on a CPU other than x86-64
bool cpu_has_avx2() { return false; }
bool cpu_has_avx512bw() { return false; }
std::size_t last_level_cache_bytes() { return 0; }
// #nocov end

#endif

} // namespace quillon_kernels
