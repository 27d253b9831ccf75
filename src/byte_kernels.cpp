#include "byte_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
// Whether a string can be given room and written straight into it without
// being filled first: resize_and_overwrite from C++23, and the standard
// libraries' own forms of it before that (libstdc++'s from GCC 14, libc++'s
// __resize_default_init). Filling the room first costs more than the pass
// that writing into it saves, so only there is there an AVX2 kernel that
// writes in place: compiled for that CPU alone, by a target attribute, and
// chosen at run time by what the CPU says it has.
#if (defined(__cpp_lib_string_resize_and_overwrite) ||                                       \
     (defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 14) || defined(_LIBCPP_VERSION)) &&  \
    defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUILLON_AVX2 1
#endif

namespace quillon_kernels {

std::size_t count_byte(const char* begin, const char* end, char byte) {
  // memchr, vectorised at run time, rules out text without the byte (the
  // common case of a replace-all) several times faster than counting it.
  const void* first =
      begin == end ? nullptr : std::memchr(begin, byte, static_cast<std::size_t>(end - begin));
  if (first == nullptr) {
    return 0;
  }
  begin = static_cast<const char*>(first);
  std::size_t total = 0;
  // Counting a 64-byte block into one byte-sized counter is the shape that
  // compilers vectorise at -O2 without -march; std::count is not.
  constexpr std::ptrdiff_t block = 64;
  for (; end - begin >= block; begin += block) {
    unsigned char in_block = 0;
    for (std::ptrdiff_t i = 0; i < block; ++i) {
      in_block += begin[i] == byte;
    }
    total += in_block;
  }
  for (; begin != end; ++begin) {
    total += *begin == byte;
  }
  return total;
}

namespace {

constexpr std::uint64_t ones = 0x0101010101010101u;
// An eight-byte word of nothing but ESC.
constexpr std::uint64_t all_escs = ones * static_cast<unsigned char>(esc);

// Whether an eight-byte word holds an ESC: a byte of `word ^ all_escs` is
// zero exactly where one does, and the classic zero-byte test is exact for
// the word as a whole, whatever its byte order.
bool has_esc(std::uint64_t word) {
  const std::uint64_t zero_where_esc = word ^ all_escs;
  return ((zero_where_esc - ones) & ~zero_where_esc & (ones << 7)) != 0;
}

// The eight bytes at `in` escaped to `out` where they hold no ESC or nothing
// else: returns how many bytes that took, 8 or 16. Else 0, with the eight
// bytes written once, for what is written next to go over.
std::ptrdiff_t escape_word(const char* in, char* out) {
  std::uint64_t word;
  std::memcpy(&word, in, 8);
  std::memcpy(out, &word, 8);
  if (word == all_escs) {
    std::memcpy(out + 8, &word, 8);
    return 16;
  }
  return has_esc(word) ? 0 : 8;
}

// The portable kernel: words without ESC or with nothing else go whole,
// the others, and the last bytes, one at a time. Writes up to
// double_escapes_overrun bytes past its output.
char* double_escapes_in_words(const char* begin, const char* end, char* out) {
  while (begin != end) {
    if (end - begin >= 8) {
      if (const std::ptrdiff_t made = escape_word(begin, out)) {
        out += made;
        begin += 8;
        continue;
      }
    }
    // Writing the second byte unconditionally keeps the loop branch-free;
    // it is kept only behind an ESC.
    for (const char* const stop = begin + std::min<std::ptrdiff_t>(end - begin, 8);
         begin != stop; ++begin) {
      out[0] = *begin;
      out[1] = esc;
      out += 1 + (*begin == esc);
    }
  }
  return out;
}

} // namespace

#ifdef __SSE2__
namespace {

// Every address is formed on the byte pointer and cast only for the
// unaligned access itself: arithmetic on a __m128i pointer that is not
// 16-byte aligned would be undefined even if nothing read through it.
__m128i load16(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

void store16(char* at, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

} // namespace
#endif

// Where SSE2 is part of the baseline (every x86-64), 64 bytes at a time.
// The group is stored whole, which is right up to its first ESC; from each
// ESC on, the bytes up to the next one are stored again, as many bytes
// further along as there are ESC up to and including it. A group may store
// up to 15 bytes past its own output, always covered by the output that
// follows it, so the call as a whole writes no further past its output than
// the word loop does.
char* double_escapes(const char* begin, const char* end, char* out) {
#ifdef __SSE2__
  const __m128i escs = _mm_set1_epi8(esc);
  // Stores from an ESC on load up to 15 bytes past the group, so at least
  // 16 bytes are left to the word loop, which reads nothing past `end` and
  // writes at least as many bytes as it reads over those stores.
  for (; end - begin >= 80; begin += 64) {
    const __m128i a = load16(begin);
    const __m128i b = load16(begin + 16);
    const __m128i c = load16(begin + 32);
    const __m128i d = load16(begin + 48);
    store16(out, a);
    store16(out + 16, b);
    store16(out + 32, c);
    store16(out + 48, d);
    auto mask_of = [escs](__m128i block) {
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, escs))));
    };
    std::uint64_t rest = mask_of(a) | mask_of(b) << 16 | mask_of(c) << 32 | mask_of(d) << 48;
    if (rest == 0) {
      out += 64;
      continue;
    }
    if (rest == ~std::uint64_t{0}) {
      for (int at = 64; at < 128; at += 16) store16(out + at, escs);
      out += 128;
      continue;
    }
    int doubled = 0;
    while (rest != 0) {
      const int at = __builtin_ctzll(rest);
      rest &= rest - 1;
      // Up to and including the next ESC, whose first copy goes here too.
      const int stop = rest == 0 ? 64 : __builtin_ctzll(rest) + 1;
      ++doubled;
      for (int from = at; from < stop; from += 16) {
        store16(out + from + doubled, load16(begin + from));
      }
    }
    out += 64 + doubled;
  }
#endif
  return double_escapes_in_words(begin, end, out);
}

namespace {

// Makes room in `out` for `written` bytes now, then the rest of the
// sequence, [rest, end), unescaped, and `tail`. Where the room left over is
// too small, `out` moves into a new string sized for exactly what remains: a
// new string's reserve gives what it is asked, where one that holds bytes
// may double.
void make_room(std::string& out, std::size_t written, const char* rest, const char* end,
               std::size_t tail) {
  const std::size_t after = static_cast<std::size_t>(end - rest) + tail;
  if (out.capacity() - out.size() >= written + after) {
    return;
  }
  std::string moved;
  moved.reserve(out.size() + written + after + count_byte(rest, end, esc));
  moved.append(out);
  out.swap(moved);
}

constexpr std::ptrdiff_t window = 4096;

// Appends [begin, stop) with its ESC doubled, through a buffer on the stack
// that is kept out of the frame of the sparse path. Returns `stop`.
[[gnu::noinline]] const char* append_window(std::string& out, const char* begin,
                                            const char* stop, const char* end,
                                            std::size_t tail) {
  char doubled[2 * window + double_escapes_overrun];
  const auto size = static_cast<std::size_t>(double_escapes(begin, stop, doubled) - doubled);
  make_room(out, size, stop, end, tail);
  out.append(doubled, size);
  return stop;
}

} // namespace

// Sparse ESC, as in a stream of image chunks, are found with memchr, and
// the runs between them are copied whole (with the length overload of
// append: the pointer-pair one goes through the general replace). Two short
// runs in a row say the input is dense, where a search per ESC costs more
// than looking at every byte, so the next window goes through
// double_escapes(). One short run alone, as where a chunk's ST meets the
// next chunk's introducer, is not taken for density.
void append_escaped(std::string& out, std::string_view sequence, std::size_t tail) {
  constexpr std::ptrdiff_t short_run = 64;
  // Searching a span that fits in L1 at a time means that the copy after a
  // search reads bytes the search has just brought in.
  constexpr std::ptrdiff_t search_span = 16 * 1024;
  // Beyond the size of L2, where the input streams from memory, copying
  // after every span kept the search and the copy from running at full speed
  // (a quarter slower than one search and one copy of everything, at
  // 16 MiB): there, runs without ESC are copied once they reach this much.
  constexpr std::ptrdiff_t large_input = 1 << 20;
  const std::ptrdiff_t batch =
      static_cast<std::ptrdiff_t>(sequence.size()) > large_input ? large_input : search_span;
  int short_runs = 0;
  const char* p = sequence.data(); // the first byte not yet written
  const char* scan = p;            // the first byte not yet searched
  const char* const end = p + sequence.size();
  // How many more ESC the room holds beside the rest of the sequence and the
  // tail: each one found takes one, so that the room is looked at again only
  // once they are used up.
  auto spare_escs = [&] {
    return out.capacity() - out.size() - static_cast<std::size_t>(end - p) - tail;
  };
  std::size_t spare = spare_escs();
  while (p != end) {
    if (short_runs >= 2) {
      p = scan = append_window(out, p, p + std::min(end - p, window), end, tail);
      spare = spare_escs();
      short_runs = 1; // one more short run right after the window goes on
      continue;
    }
    const auto span = static_cast<std::size_t>(std::min(end - scan, search_span));
    const auto* hit = static_cast<const char*>(std::memchr(scan, esc, span));
    if (hit == nullptr) {
      scan += span;
      if (scan == end || scan - p >= batch) {
        out.append(p, static_cast<std::size_t>(scan - p));
        p = scan;
      }
      short_runs = 0;
      continue;
    }
    const auto run = static_cast<std::size_t>(hit - p);
    if (spare == 0) {
      make_room(out, run + 2, hit + 1, end, tail);
      spare = spare_escs();
    }
    --spare;
    if (run != 0) out.append(p, run);
    out.push_back(esc);
    out.push_back(esc);
    short_runs = run < short_run ? short_runs + 1 : 0;
    p = scan = hit + 1;
  }
}

namespace {

constexpr char introducer[] = {esc, 'P'};
constexpr char terminator[] = {esc, '\\'};

#ifdef QUILLON_AVX2
// Gives `out` `room` bytes, has `fill` write into them and return how many
// it wrote, and leaves `out` that long.
template <class Fill>
void overwrite(std::string& out, std::size_t room, Fill fill) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  out.resize_and_overwrite(room, [&fill](char* data, std::size_t) { return fill(data); });
#elif defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 14
  out.__resize_and_overwrite(room, [&fill](char* data, std::size_t) { return fill(data); });
#else
  out.reserve(room);
  out.__resize_default_init(room);
  out.resize(fill(out.data()));
#endif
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
Escaped escape_rest(const char* in, const char* end, char* out, char* const out_end) {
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

[[gnu::target("avx2,popcnt")]] __m256i load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

[[gnu::target("avx2,popcnt")]] void store32(char* at, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

[[gnu::target("avx2,popcnt")]] std::uint64_t escs_in(__m256i block, __m256i escs) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, escs)));
}

// Nonzero bytes where either block has an ESC.
[[gnu::target("avx2,popcnt")]] __m256i escs_or(__m256i x, __m256i y, __m256i escs) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(x, escs), _mm256_cmpeq_epi8(y, escs));
}

[[gnu::target("avx2,popcnt")]] void stream32(char* at, __m256i value) {
  _mm256_stream_si256(reinterpret_cast<__m256i*>(at), value);
}

[[gnu::target("avx2,popcnt")]] void store32_aligned(char* at, __m256i value) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), value);
}

// Eight blocks stored one after another at `out` by `store`.
template <void (*store)(char*, __m256i)>
[[gnu::target("avx2,popcnt")]] void store256(char* out, __m256i a, __m256i b, __m256i c,
                                              __m256i d, __m256i e, __m256i f, __m256i g,
                                              __m256i h) {
  store(out, a);
  store(out + 32, b);
  store(out + 64, c);
  store(out + 96, d);
  store(out + 128, e);
  store(out + 160, f);
  store(out + 192, g);
  store(out + 224, h);
}

// From this much input on, runs without ESC are written around the cache:
// where the input and the output no longer both fit in it, each line of
// output would be read from memory only to be written back. Measured on a
// CPU with 16 MiB of last-level cache for every four cores: 8 MiB went 1.6
// times as fast that way, 4 MiB 1.4 times as slow. (The C library's own
// answer for the cache's size is no guide: in a virtual machine it may be
// the whole host's.)
constexpr std::ptrdiff_t stream_from = std::ptrdiff_t{8} << 20;

// The 64 bytes at `in`, whose ESC are the bits of `escs_at`, escaped to
// `out`, as double_escapes() does with SSE2: the group is stored whole, and
// from each ESC on the bytes up to the next one are stored again, one
// further along per ESC so far. Reads up to 31 bytes past the group and
// writes up to 31 past its output.
[[gnu::target("avx2,popcnt")]] void escape_group(const char* in, char* out, std::uint64_t escs_at,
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

[[gnu::target("avx2,popcnt")]] std::uint64_t escs_in_group(const char* in, __m256i escs) {
  return escs_in(load32(in), escs) | escs_in(load32(in + 32), escs) << 32;
}

// Escapes [in, end) to `out`, never writing at or past `out_end`, and stops
// where the next byte does not fit. Runs without ESC go 256 bytes at a time,
// stored where the output is on a 32-byte boundary (a store across a cache
// line costs about twice one that is not), the output brought there first by
// one unaligned store, and around the cache from stream_from on (ordered
// before the kernel returns); a group of 64 bytes with an ESC goes through
// escape_group(). A group goes only where 32 more bytes of input follow it,
// and where its output, 32 bytes more and its ESC bytes fit before
// `out_end`.
[[gnu::target("avx2,popcnt")]] Escaped escape_avx2(const char* in, const char* end, char* out,
                                                    char* const out_end) {
  const char* const begin = in;
  const __m256i escs = _mm256_set1_epi8(esc);
  // Whether the last group held no ESC, the sign of a run that the loop of
  // 256 bytes pays for; in dense input it would only cost its test.
  bool in_run = true;
  const bool stream = end - in >= stream_from;
  while (end - in >= 96) {
    const auto misaligned = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(out) & 31);
    if (in_run && misaligned != 0 && out_end - out >= 32) {
      const __m256i head = load32(in);
      const unsigned step = 32 - misaligned;
      if ((escs_in(head, escs) & ((std::uint64_t{1} << step) - 1)) == 0) {
        store32(out, head);
        in += step;
        out += step;
      }
    }
    if (in_run && (reinterpret_cast<std::uintptr_t>(out) & 31) == 0) {
      while (end - in >= 256 && out_end - out >= 256) {
        // Named, not an array, which GCC keeps in memory at -O2.
        const __m256i a = load32(in), b = load32(in + 32), c = load32(in + 64),
                      d = load32(in + 96), e = load32(in + 128), f = load32(in + 160),
                      g = load32(in + 192), h = load32(in + 224);
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(escs_or(a, b, escs), escs_or(c, d, escs)),
                            _mm256_or_si256(escs_or(e, f, escs), escs_or(g, h, escs)));
        if (!_mm256_testz_si256(any, any)) break;
        if (stream) {
          store256<stream32>(out, a, b, c, d, e, f, g, h);
        } else {
          store256<store32_aligned>(out, a, b, c, d, e, f, g, h);
        }
        in += 256;
        out += 256;
      }
    }
    if (end - in < 96) break;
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
[[gnu::target("avx2,popcnt")]] std::size_t count_escs_avx2(const char* in, const char* end) {
  const __m256i escs = _mm256_set1_epi8(esc);
  std::size_t total = 0;
  for (; end - in >= 64; in += 64) {
    total += static_cast<std::size_t>(__builtin_popcountll(escs_in_group(in, escs)));
  }
  return total + count_byte(in, end, esc);
}

// Asked once: the answer does not change while the process runs.
bool has_avx2() {
  static const bool answer = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  }();
  return answer;
}

char* put(char* out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// The envelope written straight into the string's room, in one pass of
// `kernel` over the sequence; should the doubled ESC bytes not fit, what is
// written moves once into a string sized for it and the rest, whose ESC are
// counted first by `count`.
using Kernel = Escaped (*)(const char* in, const char* end, char* out, char* out_end);
using Counter = std::size_t (*)(const char* in, const char* end);
std::string envelope_in_place(Kernel kernel, Counter count, std::string_view prefix,
                              std::string_view sequence, std::size_t room) {
  const char* rest = sequence.data();
  const char* const end = rest + sequence.size();
  std::size_t written = 0;
  std::string out;
  overwrite(out, room, [&](char* data) {
    char* at = put(data, {introducer, 2});
    at = put(at, prefix);
    *at++ = ';';
    const Escaped done = kernel(rest, end, at, data + room - sizeof terminator);
    rest = done.in;
    at = rest == end ? put(done.out, {terminator, 2}) : done.out;
    return written = static_cast<std::size_t>(at - data);
  });
  if (rest == end) return out;
  const std::size_t exact = written + static_cast<std::size_t>(end - rest) +
                            count(rest, end) + sizeof terminator;
  std::string whole;
  overwrite(whole, exact, [&](char* data) {
    char* at = put(data, out);
    at = kernel(rest, end, at, data + exact - sizeof terminator).out;
    return static_cast<std::size_t>(put(at, {terminator, 2}) - data);
  });
  return whole;
}
#endif

} // namespace

bool can_use(Escaper escaper) {
  if (escaper == Escaper::append) return true;
#ifdef QUILLON_AVX2
  return has_avx2();
#else
  return false;
#endif
}

// From 4 KiB, the smallest size the bench times, the AVX2 kernel in place is
// faster than searching and appending at every density; below it, where the
// allocations weigh more than either pass, neither wins throughout.
constexpr std::size_t in_place_from = 4 * 1024;

Escaper best_escaper(std::size_t size) {
  return size >= in_place_from && can_use(Escaper::avx2) ? Escaper::avx2 : Escaper::append;
}

std::string envelope([[maybe_unused]] Escaper escaper, std::string_view prefix,
                     std::string_view sequence, std::size_t room) {
#ifdef QUILLON_AVX2
  if (escaper == Escaper::avx2) {
    return envelope_in_place(escape_avx2, count_escs_avx2, prefix, sequence, room);
  }
#endif
  std::string out;
  out.reserve(room);
  // Single bytes go in with push_back, which is inlined, where append is a
  // call into the standard library.
  out.push_back(introducer[0]);
  out.push_back(introducer[1]);
  out.append(prefix);
  out.push_back(';');
  append_escaped(out, sequence, sizeof terminator);
  out.push_back(terminator[0]);
  out.push_back(terminator[1]);
  return out;
}

} // namespace quillon_kernels
