// The in-place kernel for CPUs with AVX-512BW (byte_kernels_avx512bw.h)
// over the CPU's own intrinsics, compiled for those CPUs alone by target
// attributes: the rest of the library is built for the compiler's baseline.
#include "byte_kernels_in_place.h"

#ifdef QUILLON_IN_PLACE
#include <immintrin.h>

#define QUILLON_KERNEL gnu::target("avx512f,avx512bw,popcnt")

namespace quillon_kernels::avx512bw {

// #nocov start: the primitives run only where the CPU has AVX-512BW; the
// kernel's own lines are counted from the SIMDe build of the native tests.
namespace {

using Vec = __m512i;

[[QUILLON_KERNEL]] Vec load64(const char* at) { return _mm512_loadu_si512(at); }

[[QUILLON_KERNEL]] void store64(char* at, Vec value) { _mm512_storeu_si512(at, value); }

[[QUILLON_KERNEL]] void store64_aligned(char* at, Vec value) { _mm512_store_si512(at, value); }

[[QUILLON_KERNEL]] void stream64(char* at, Vec value) {
  _mm512_stream_si512(reinterpret_cast<__m512i*>(at), value);
}

// The bytes a masked load or store of the first `n`, 0 < n <= 64, touches:
// memory past them is neither read nor written, and cannot fault.
std::uint64_t first(std::ptrdiff_t n) { return ~std::uint64_t{0} >> (64 - n); }

[[QUILLON_KERNEL]] Vec load_prefix(const char* at, std::ptrdiff_t n) {
  return _mm512_maskz_loadu_epi8(first(n), at);
}

[[QUILLON_KERNEL]] void store_prefix(char* at, Vec value, std::ptrdiff_t n) {
  _mm512_mask_storeu_epi8(at, first(n), value);
}

[[QUILLON_KERNEL]] std::uint64_t escs_in(Vec block, Vec escs) {
  return _mm512_cmpeq_epi8_mask(block, escs);
}

[[QUILLON_KERNEL]] Vec broadcast_esc() { return _mm512_set1_epi8(esc); }

[[QUILLON_KERNEL]] void fence() { _mm_sfence(); }

} // namespace
// #nocov end

#include "byte_kernels_avx512bw.h"

} // namespace quillon_kernels::avx512bw

#endif
