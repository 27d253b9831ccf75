// What the kernels that write an envelope straight into a string's room
// share: whether this build has them, how far a pass got, the scalar code
// that ends a pass, and the kernels themselves, one source per instruction
// set. Internal to the byte kernels.
#ifndef QUILLON_BYTE_KERNELS_IN_PLACE_H
#define QUILLON_BYTE_KERNELS_IN_PLACE_H

#include "byte_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Whether a string can be given room and written straight into it without
// being filled first: resize_and_overwrite from C++23, and the standard
// libraries' own forms of it before that (libstdc++'s from GCC 14, libc++'s
// __resize_default_init). Filling the room first costs more than the pass
// that writing into it saves, so only there are there kernels that write in
// place: each compiled for its instruction set alone, by target attributes,
// and chosen at run time by what the CPU says it has.
#if (defined(__cpp_lib_string_resize_and_overwrite) ||                                       \
     (defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 14) || defined(_LIBCPP_VERSION)) &&  \
    defined(__x86_64__) && defined(__GNUC__)
#define QUILLON_IN_PLACE 1
#endif

namespace quillon_kernels {

constexpr std::uint64_t ones = 0x0101010101010101u;
// An eight-byte word of nothing but ESC.
constexpr std::uint64_t all_escs = ones * static_cast<unsigned char>(esc);

// Whether an eight-byte word holds an ESC: a byte of `word ^ all_escs` is
// zero exactly where one does, and the classic zero-byte test is exact for
// the word as a whole, whatever its byte order.
inline bool has_esc(std::uint64_t word) {
  const std::uint64_t zero_where_esc = word ^ all_escs;
  return ((zero_where_esc - ones) & ~zero_where_esc & (ones << 7)) != 0;
}

// The eight bytes at `in` escaped to `out` where they hold no ESC or nothing
// else: returns how many bytes that took, 8 or 16. Else 0, with the eight
// bytes written once, for what is written next to go over.
inline std::ptrdiff_t escape_word(const char* in, char* out) {
  std::uint64_t word;
  std::memcpy(&word, in, 8);
  std::memcpy(out, &word, 8);
  if (word == all_escs) {
    std::memcpy(out + 8, &word, 8);
    return 16;
  }
  return has_esc(word) ? 0 : 8;
}

// How far an escaping pass got: the first byte it did not read and the end
// of what it wrote.
struct Escaped {
  const char* in;
  char* out;
};

// Escapes [in, end) to `out`, never writing at or past `out_end`: words of
// eight without ESC or with nothing else whole, the rest a byte at a time.
// Stops where the next byte does not fit.
inline Escaped escape_rest(const char* in, const char* end, char* out, char* const out_end) {
  while (in != end) {
    if (end - in >= 8 && out_end - out >= 16) {
      if (const std::ptrdiff_t made = escape_word(in, out)) {
        out += made;
        in += 8;
        continue;
      }
    }
    const std::ptrdiff_t size = *in == esc ? 2 : 1;
    if (out_end - out < size) break;
    out[0] = *in;
    out[size - 1] = *in;
    out += size;
    ++in;
  }
  return {in, out};
}

#ifdef QUILLON_IN_PLACE
// An in-place kernel: escapes [in, end) to `out`, never writing at or past
// `out_end`, and stops where the next byte does not fit. With `stream`, runs
// without ESC go around the cache, in whole cache lines, and are ordered
// before the kernel returns.
using Kernel = Escaped (*)(const char* in, const char* end, char* out, char* out_end,
                           bool stream);
// How many ESC [in, end) holds.
using Counter = std::size_t (*)(const char* in, const char* end);

namespace avx2 {
Escaped escape(const char* in, const char* end, char* out, char* out_end, bool stream);
std::size_t count_escs(const char* in, const char* end);
} // namespace avx2

namespace avx512bw {
Escaped escape(const char* in, const char* end, char* out, char* out_end, bool stream);
std::size_t count_escs(const char* in, const char* end);
} // namespace avx512bw

// An in-place escaper's kernel and its count of ESC, which the kernel's
// caller takes when the room runs out; neither for the other escapers.
struct InPlace {
  Kernel escape = nullptr;
  Counter count = nullptr;
};

InPlace in_place(Escaper escaper);

#ifdef QUILLON_SIMDE
// The same AVX-512BW kernel compiled against SIMDe's portable forms of its
// intrinsics, in the native tests' builds alone, so that it runs on any CPU.
namespace avx512bw_simde {
Escaped escape(const char* in, const char* end, char* out, char* out_end, bool stream);
std::size_t count_escs(const char* in, const char* end);
} // namespace avx512bw_simde
#endif
#endif

} // namespace quillon_kernels

#endif
