// The in-place kernel for CPUs with AVX2, compiled for them alone by target
// attributes: the rest of the library is built for the compiler's baseline.
#include "byte_kernels_in_place.h"

#ifdef QUILLON_IN_PLACE
#include <immintrin.h>

#define QUILLON_AVX2 gnu::target("avx2,popcnt")

namespace quillon_kernels::avx2 {

namespace {

[[QUILLON_AVX2]] __m256i load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

[[QUILLON_AVX2]] void store32(char* at, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

[[QUILLON_AVX2]] void store32_aligned(char* at, __m256i value) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), value);
}

[[QUILLON_AVX2]] void stream32(char* at, __m256i value) {
  _mm256_stream_si256(reinterpret_cast<__m256i*>(at), value);
}

[[QUILLON_AVX2]] std::uint64_t escs_in(__m256i block, __m256i escs) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, escs)));
}

[[QUILLON_AVX2]] std::uint64_t escs_in_group(const char* in, __m256i escs) {
  return escs_in(load32(in), escs) | escs_in(load32(in + 32), escs) << 32;
}

// Nonzero bytes where either block has an ESC.
[[QUILLON_AVX2]] __m256i escs_or(__m256i x, __m256i y, __m256i escs) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(x, escs), _mm256_cmpeq_epi8(y, escs));
}

// Copies 256 bytes at a time from `in` to `out`, which is on a 32-byte
// boundary (a store across a cache line costs about twice one that is not),
// with `store`, up to `stop` or the first 256 bytes that hold an ESC.
template <void (*store)(char*, __m256i)>
[[QUILLON_AVX2]] Escaped copy_run(const char* in, const char* const stop, char* out,
                                  __m256i escs) {
  for (; in != stop; in += 256, out += 256) {
    // Named, not an array, which GCC keeps in memory at -O2.
    const __m256i a = load32(in), b = load32(in + 32), c = load32(in + 64), d = load32(in + 96),
                  e = load32(in + 128), f = load32(in + 160), g = load32(in + 192),
                  h = load32(in + 224);
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(escs_or(a, b, escs), escs_or(c, d, escs)),
                        _mm256_or_si256(escs_or(e, f, escs), escs_or(g, h, escs)));
    if (!_mm256_testz_si256(any, any)) break;
    store(out, a);
    store(out + 32, b);
    store(out + 64, c);
    store(out + 96, d);
    store(out + 128, e);
    store(out + 160, f);
    store(out + 192, g);
    store(out + 224, h);
  }
  return {in, out};
}

// The 64 bytes at `in`, whose ESC are the bits of `escs_at`, escaped to
// `out`, as double_escapes() does with SSE2: the group is stored whole, and
// from each ESC on the bytes up to the next one are stored again, one
// further along per ESC so far. Reads up to 31 bytes past the group and
// writes up to 31 past its output.
[[QUILLON_AVX2]] void escape_group(const char* in, char* out, std::uint64_t escs_at,
                                   __m256i escs) {
  store32(out, load32(in));
  store32(out + 32, load32(in + 32));
  if (escs_at == 0) return;
  if (escs_at == ~std::uint64_t{0}) {
    store32(out + 64, escs);
    store32(out + 96, escs);
    return;
  }
  int doubled = 0;
  while (escs_at != 0) {
    const int at = __builtin_ctzll(escs_at);
    escs_at &= escs_at - 1;
    // Up to and including the next ESC, whose first copy goes here too.
    const int stop = escs_at == 0 ? 64 : __builtin_ctzll(escs_at) + 1;
    ++doubled;
    for (int from = at; from < stop; from += 32) {
      store32(out + from + doubled, load32(in + from));
    }
  }
}

} // namespace

// Runs without ESC go 256 bytes at a time through copy_run(), the output
// brought to a boundary first by up to two unaligned stores: to 32 bytes, or
// with `stream` to a whole cache line, since a line that streaming and
// cached stores both write is written back in part, which made input with
// an ESC every 4 KiB a quarter slower than cached stores alone. A group of
// 64 bytes with an ESC goes through escape_group(). A group goes only where
// 32 more bytes of input follow it, and where its output, 32 bytes more and
// its ESC bytes fit before `out_end`.
[[QUILLON_AVX2]] Escaped escape(const char* in, const char* end, char* out, char* const out_end,
                                bool stream) {
  const char* const begin = in;
  const __m256i escs = _mm256_set1_epi8(esc);
  const std::uintptr_t boundary = stream ? 64 : 32;
  // Whether the last group held no ESC, the sign of a run that the loop of
  // 256 bytes pays for; in dense input it would only cost its test.
  bool in_run = true;
  while (end - in >= 96) {
    if (in_run) {
      const auto past = reinterpret_cast<std::uintptr_t>(out) & (boundary - 1);
      if (past != 0 && out_end - out >= 64) {
        const auto step = static_cast<std::ptrdiff_t>(boundary - past);
        if ((escs_in_group(in, escs) & ((std::uint64_t{1} << step) - 1)) == 0) {
          // The store that ends at the boundary writes nothing past it; the
          // bytes before `out` it writes again are those the last group, which
          // held no ESC, copied as they are. At the start of the input there
          // are none, and one store from `out` goes past the boundary instead.
          if (step > 32 || in - begin < 32) store32(out, load32(in));
          if (step > 32 || in - begin >= 32) store32(out + step - 32, load32(in + step - 32));
          in += step;
          out += step;
        }
      }
      if ((reinterpret_cast<std::uintptr_t>(out) & (boundary - 1)) == 0) {
        const std::ptrdiff_t room = out_end - out < end - in ? out_end - out : end - in;
        const char* const stop = in + room / 256 * 256;
        const Escaped copied = stream ? copy_run<stream32>(in, stop, out, escs)
                                      : copy_run<store32_aligned>(in, stop, out, escs);
        in = copied.in;
        out = copied.out;
      }
      if (end - in < 96) break;
    }
    const std::uint64_t escs_at = escs_in_group(in, escs);
    const auto doubles = static_cast<std::ptrdiff_t>(__builtin_popcountll(escs_at));
    if (out_end - out < 64 + doubles + 32) break;
    escape_group(in, out, escs_at, escs);
    in_run = escs_at == 0;
    in += 64;
    out += 64 + doubles;
  }
  if (stream) _mm_sfence();
  // The last bytes, 32 at a time while they hold no ESC. Then, where the
  // 32 bytes that end the input hold none either, one store that ends where
  // the copy ends: the bytes it writes again were copied by this call, after
  // its last ESC, so it writes them as they are.
  while (end - in >= 32 && out_end - out >= 32) {
    const __m256i block = load32(in);
    if (escs_in(block, escs) != 0) break;
    store32(out, block);
    in += 32;
    out += 32;
  }
  const std::ptrdiff_t left = end - in;
  if (left != 0 && left < 32 && in - begin >= 32 && out_end - out >= left) {
    const __m256i last = load32(end - 32);
    if (escs_in(last, escs) == 0) {
      store32(out + left - 32, last);
      return {end, out + left};
    }
  }
  return escape_rest(in, end, out, out_end);
}

// count_byte() for ESC, 64 bytes at a time.
[[QUILLON_AVX2]] std::size_t count_escs(const char* in, const char* end) {
  const __m256i escs = _mm256_set1_epi8(esc);
  std::size_t total = 0;
  for (; end - in >= 64; in += 64) {
    total += static_cast<std::size_t>(__builtin_popcountll(escs_in_group(in, escs)));
  }
  return total + count_byte(in, end, esc);
}

} // namespace quillon_kernels::avx2

#endif
