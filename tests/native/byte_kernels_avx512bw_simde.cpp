// The library's AVX-512BW kernel (src/byte_kernels_avx512bw.h) over SIMDe's
// portable forms of its intrinsics, so that the native tests, the fuzz
// target and valgrind run it on a CPU without AVX-512, where the library's
// own build of it never runs. SIMDe 0.7.4 has no masked loads and stores
// nor streaming stores: those are written here with what they promise, the
// masked ones touching no byte past the first `n`.
#include "byte_kernels_in_place.h"

#ifdef QUILLON_IN_PLACE
#include <simde/x86/avx512.h>

#define QUILLON_KERNEL

namespace quillon_kernels::avx512bw_simde {

namespace {

using Vec = simde__m512i;

Vec load64(const char* at) { return simde_mm512_loadu_si512(at); }

void store64(char* at, Vec value) { simde_mm512_storeu_si512(at, value); }

void store64_aligned(char* at, Vec value) { simde_mm512_store_si512(at, value); }

void stream64(char* at, Vec value) { simde_mm512_store_si512(at, value); }

Vec load_prefix(const char* at, std::ptrdiff_t n) {
  char bytes[64] = {};
  std::memcpy(bytes, at, static_cast<std::size_t>(n));
  return simde_mm512_loadu_si512(bytes);
}

void store_prefix(char* at, Vec value, std::ptrdiff_t n) {
  char bytes[64];
  simde_mm512_storeu_si512(bytes, value);
  std::memcpy(at, bytes, static_cast<std::size_t>(n));
}

std::uint64_t escs_in(Vec block, Vec escs) { return simde_mm512_cmpeq_epi8_mask(block, escs); }

Vec broadcast_esc() { return simde_mm512_set1_epi8(esc); }

void fence() { simde_mm_sfence(); }

} // namespace

#include "byte_kernels_avx512bw.h"

} // namespace quillon_kernels::avx512bw_simde

#endif
