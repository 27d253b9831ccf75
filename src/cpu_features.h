// What the CPU says of itself, asked once: the answers do not change while
// the process runs. Internal to the byte kernels.
#ifndef QUILLON_CPU_FEATURES_H
#define QUILLON_CPU_FEATURES_H

#include <cstddef>

namespace quillon_kernels {

// Whether the CPU, and the system for its registers, has AVX2 (with
// POPCNT), and AVX-512BW (with AVX-512F).
bool cpu_has_avx2();
bool cpu_has_avx512bw();

// The size in bytes of one instance of the CPU's last-level cache, as CPUID
// gives it (leaf 0x8000001D on AMD, 4 on Intel), or 0 where it does not.
std::size_t last_level_cache_bytes();

} // namespace quillon_kernels

#endif
