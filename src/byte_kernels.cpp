#include "byte_kernels.h"
#include "byte_kernels_in_place.h"
#include "cpu_features.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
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

// The envelope searched for ESC and appended to, run by run, in a string
// reserved ahead.
std::string envelope_appended(std::string_view prefix, std::string_view sequence,
                              std::size_t room) {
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

#ifdef QUILLON_IN_PLACE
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

char* put(char* out, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// What an envelope whose doubled ESC did not fit its room becomes: the
// `written` bytes, then the rest of the sequence, [rest, end), escaped, in a
// string sized for exactly that once the rest's ESC are counted. Kept out of
// line, off the common path.
[[gnu::noinline]] std::string moved_and_finished(InPlace kernel, const std::string& written,
                                                 const char* rest, const char* end,
                                                 bool stream) {
  const std::size_t exact = written.size() + static_cast<std::size_t>(end - rest) +
                            kernel.count(rest, end) + sizeof terminator;
  std::string whole;
  overwrite(whole, exact, [&](char* data) {
    char* at = put(data, written);
    at = kernel.escape(rest, end, at, data + exact - sizeof terminator, stream).out;
    return static_cast<std::size_t>(put(at, {terminator, 2}) - data);
  });
  return whole;
}

// The envelope written straight into the string's room, in one pass of the
// kernel over the sequence. One string is returned on every path, so that
// the compiler builds it in the caller's place: returning one of two strings
// moved it, which cost a twentieth of an envelope of 4 KiB.
std::string envelope_in_place(InPlace kernel, std::string_view prefix, std::string_view sequence,
                              std::size_t room, bool stream) {
  const char* rest = sequence.data();
  const char* const end = rest + sequence.size();
  std::string out;
  overwrite(out, room, [&](char* data) {
    char* at = put(data, {introducer, 2});
    at = put(at, prefix);
    *at++ = ';';
    const Escaped done = kernel.escape(rest, end, at, data + room - sizeof terminator, stream);
    rest = done.in;
    at = rest == end ? put(done.out, {terminator, 2}) : done.out;
    return static_cast<std::size_t>(at - data);
  });
  if (rest != end) out = moved_and_finished(kernel, out, rest, end, stream);
  return out;
}
#endif

} // namespace

#ifdef QUILLON_IN_PLACE
InPlace in_place(Escaper escaper) {
  switch (escaper) {
  case Escaper::avx2: return {avx2::escape, avx2::count_escs};
  case Escaper::avx512bw: return {avx512bw::escape, avx512bw::count_escs}; // #nocov: AVX-512BW CPUs
#ifdef QUILLON_SIMDE
  case Escaper::avx512bw_simde: return {avx512bw_simde::escape, avx512bw_simde::count_escs};
#endif
  default: return {};
  }
}
#endif

const char* name(Escaper escaper) {
  constexpr const char* names[] = {"append", "avx2", "avx512bw", "avx512bw_simde"};
  return names[static_cast<int>(escaper)];
}

bool can_use(Escaper escaper) {
  switch (escaper) {
  case Escaper::append: return true;
#ifdef QUILLON_IN_PLACE
  case Escaper::avx2: return cpu_has_avx2();
  case Escaper::avx512bw: return cpu_has_avx512bw();
#ifdef QUILLON_SIMDE
  case Escaper::avx512bw_simde: return true;
#endif
#endif
  default: return false;
  }
}

// From 4 KiB, the smallest size the bench times, the in-place kernels are
// faster than searching and appending at every density; below it, where the
// allocations weigh more than either pass, neither wins throughout.
constexpr std::size_t in_place_from = 4 * 1024;

Escaper best_escaper(std::size_t size) {
  static const Escaper fastest = [] {
    for (const Escaper escaper : {Escaper::avx512bw, Escaper::avx2}) {
      if (can_use(escaper)) return escaper;
    }
    return Escaper::append; // #nocov: CPUs with neither
  }();
  return size < in_place_from ? Escaper::append : fastest;
}

// Measured with the AVX2 kernel, from sequences of 4 MiB to 16 MiB: on a
// CPU with 16 MiB of last-level cache for every four cores, 8 MiB went 1.6
// times as fast around the cache, 4 MiB 1.4 times as slow; on one with
// 32 MiB, 16 MiB went as fast either way. (The C library's answer for the
// cache's size is no guide: in a virtual machine it may be the whole host's.)
std::size_t stream_from() {
  const std::size_t cache = last_level_cache_bytes();
  return cache != 0 ? cache / 2 : static_cast<std::size_t>(-1);
}

std::string envelope([[maybe_unused]] Escaper escaper, std::string_view prefix,
                     std::string_view sequence, std::size_t room,
                     [[maybe_unused]] std::size_t stream_from) {
#ifdef QUILLON_IN_PLACE
  if (const InPlace kernel = in_place(escaper); kernel.escape != nullptr) {
    return envelope_in_place(kernel, prefix, sequence, room, sequence.size() >= stream_from);
  }
#endif
  return envelope_appended(prefix, sequence, room);
}

std::string envelope(std::string_view prefix, std::string_view sequence, std::size_t room) {
#ifdef QUILLON_IN_PLACE
  // Chosen once, and the kernel called from here straight, so that an
  // envelope of 4 KiB, where the kernel's pass is about half the time and the
  // allocation a quarter, pays for little else.
  static const InPlace fastest = in_place(best_escaper(in_place_from));
  static const std::size_t streamed_from = stream_from();
  if (sequence.size() >= in_place_from && fastest.escape != nullptr) {
    return envelope_in_place(fastest, prefix, sequence, room, sequence.size() >= streamed_from);
  }
#endif
  return envelope_appended(prefix, sequence, room);
}

} // namespace quillon_kernels
