#include "rcpp_queries.h"
#include "term_utils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The screen dimensions; four zeros while the terminal is not probed.
Rcpp::IntegerVector screen_dim_cpp() {
  const std::array<int, 4> dims{0, 0, 0, 0};
  return Rcpp::IntegerVector(dims.begin(), dims.end());
}

// No key is read yet: reading would block R's console.
int getch() {
  return 0;
}

// Assumed true until the terminal is actually queried.
bool device_ansi_response_ok() {
  return true;
}

namespace {

constexpr char esc = '\x1b';

// A view with no data but a length is refused the way std::string refuses
// to be built from one, before any byte is read or written.
void require_data(std::string_view view) {
  if (view.data() == nullptr && !view.empty()) {
    throw std::logic_error("basic_string: construction from null is not valid");
  }
}

// Sizes of a result are computed with these, which throw std::length_error
// once the size would pass what a string can hold, as std::string would.
[[noreturn]] void throw_too_long() {
  throw std::length_error("result would exceed the maximum string size");
}

std::size_t checked_add(std::size_t a, std::size_t b) {
  const std::size_t limit = std::string().max_size();
  if (a > limit || b > limit - a) {
    throw_too_long();
  }
  return a + b;
}

std::size_t checked_mul(std::size_t a, std::size_t b) {
  if (b != 0 && a > std::string().max_size() / b) {
    throw_too_long();
  }
  return a * b;
}

// How many bytes of [begin, end) equal `byte`.
std::size_t count_byte(const char* begin, const char* end, char byte) {
  std::size_t total = 0;
#ifdef __SSE2__
  // Byte lanes count up to 255 matches, then are summed and start afresh.
  const __m128i bytes = _mm_set1_epi8(byte);
  while (end - begin >= 16) {
    const std::ptrdiff_t blocks = std::min<std::ptrdiff_t>((end - begin) / 16, 255);
    const char* const stop = begin + 16 * blocks;
    __m128i lanes = _mm_setzero_si128();
    for (; begin != stop; begin += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, bytes));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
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

std::size_t count_byte(std::string_view text, char byte) {
  return count_byte(text.data(), text.data() + text.size(), byte);
}

std::size_t count_occurrences(std::string_view text, std::string_view from) {
  if (from.size() == 1) {
    return count_byte(text, from[0]);
  }
  std::size_t count = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, at + from.size())) {
    ++count;
  }
  return count;
}

// Both passes over a sequence, the one that counts its ESC bytes and the
// one that copies it with them doubled, split it the same way. Where ESC
// bytes are far apart, as in a stream of image chunks, memchr finds the next
// one and `esc_run(begin, esc)` gets the bytes up to it; `plain(begin, end)`
// gets bytes without any ESC. Once the runs between ESC bytes have been
// short on average, a search per ESC costs more than looking at every byte,
// so `dense(begin, end)` gets a window to handle without searching; while
// they stay short the window doubles.
constexpr std::ptrdiff_t last_dense_window = 4096;

template <class EscRun, class Plain, class Dense>
void walk_sequence(std::string_view sequence, EscRun esc_run, Plain plain,
                   Dense dense) {
  constexpr std::ptrdiff_t short_run = 64;
  constexpr std::ptrdiff_t first_dense_window = 256;
  // Searching a span that fits in L1 at a time means that the copy after a
  // search reads bytes the search has just brought in.
  constexpr std::ptrdiff_t search_span = 16 * 1024;
  // A moving average over about the last four runs: a run somewhat longer
  // than the ones before does not leave dense mode, and one short run among
  // long ones, as where one image chunk ends and the next begins, does not
  // enter it.
  std::ptrdiff_t average_run = search_span;
  std::ptrdiff_t window = first_dense_window;
  const char* p = sequence.data();
  const char* const end = p + sequence.size();
  while (p != end) {
    if (average_run < short_run) {
      const char* const stop = end - p > window ? p + window : end;
      dense(p, stop);
      p = stop;
      window = std::min(2 * window, last_dense_window);
      if (p == end) {
        return;
      }
    }
    const std::ptrdiff_t span = std::min(end - p, search_span);
    const auto* hit = static_cast<const char*>(
        std::memchr(p, esc, static_cast<std::size_t>(span)));
    if (hit == nullptr) {
      plain(p, p + span);
      p += span;
      average_run = search_span;
      window = first_dense_window;
      continue;
    }
    average_run = (3 * average_run + (hit - p)) / 4;
    if (average_run >= short_run) {
      window = first_dense_window;
    }
    esc_run(p, hit);
    p = hit + 1;
  }
}

std::size_t count_escapes(std::string_view sequence) {
  std::size_t escapes = 0;
  walk_sequence(
      sequence, [&](const char*, const char*) { ++escapes; },
      [](const char*, const char*) {},
      [&](const char* begin, const char* end) { escapes += count_byte(begin, end, esc); });
  return escapes;
}

// The ESC bytes of an eight-byte word, as the high bit of each byte that
// holds one (exact, unlike the cheaper zero-byte test that may flag a byte
// above a match).
std::uint64_t esc_flags(std::uint64_t word) {
  constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t escs = 0x0101010101010101u * static_cast<unsigned char>(esc);
  const std::uint64_t zero_where_esc = word ^ escs;
  return ~(((zero_where_esc & lows) + lows) | zero_where_esc | lows);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool big_endian = true;
#else
constexpr bool big_endian = false;
#endif

// Where in memory order the flagged byte of a word stands.
int flagged_byte(std::uint64_t flags) {
  return (big_endian ? __builtin_clzll(flags) : __builtin_ctzll(flags)) / 8;
}

// The word's bytes from memory position `at` on, moved to its front.
std::uint64_t bytes_from(std::uint64_t word, int at) {
  return big_endian ? word << (8 * at) : word >> (8 * at);
}

// Expands [begin, end) into `out`, eight bytes at a time. The common words,
// with no ESC, one ESC or nothing but ESC, are written with whole-word
// stores; only words with a few ESC go a byte at a time. Nothing is read
// past `end`, but a word may write up to 8 bytes past its own output.
char* expand_words(const char* begin, const char* end, char* out) {
  constexpr std::uint64_t all_flags = 0x8080808080808080u;
  for (; end - begin >= 8; begin += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin, 8);
    std::memcpy(out, &word, 8);
    const std::uint64_t flags = esc_flags(word);
    if (flags == 0) {
      out += 8;
    } else if ((flags & (flags - 1)) == 0) {
      // One ESC: the bytes from it on go again, one further along.
      const int at = flagged_byte(flags);
      const std::uint64_t from_esc = bytes_from(word, at);
      std::memcpy(out + at + 1, &from_esc, 8);
      out += 9;
    } else if (flags == all_flags) {
      std::memcpy(out + 8, &word, 8);
      out += 16;
    } else {
      for (int i = 0; i < 8; ++i) {
        // Writing the second byte unconditionally keeps the loop
        // branch-free; it is kept only behind an ESC.
        out[0] = begin[i];
        out[1] = esc;
        out += 1 + (begin[i] == esc);
      }
    }
  }
  for (; begin != end; ++begin) {
    out[0] = *begin;
    out[1] = esc;
    out += 1 + (*begin == esc);
  }
  return out;
}

// Expands a window of a dense sequence into `out`. Where SSE2 is part of the
// baseline (every x86-64), it goes 16 bytes at a time: a block is stored
// whole, and for each ESC in it, the block from that ESC on is stored again
// one byte further along. A block may write up to 31 bytes past its output.
char* expand_dense(const char* begin, const char* end, char* out) {
#ifdef __SSE2__
  const __m128i escs = _mm_set1_epi8(esc);
  // Stores from an ESC on load 16 bytes from there, so the last 31 bytes
  // are left to the word loop, which reads nothing past `end`.
  for (; end - begin >= 32; begin += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, escs)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    if (mask == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), block);
      out += 32;
      continue;
    }
    int doubled = 0;
    for (unsigned rest = mask; rest != 0; rest &= rest - 1) {
      const int at = __builtin_ctz(rest);
      ++doubled;
      const __m128i from_esc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + doubled), from_esc);
    }
    out += 16 + doubled;
  }
#endif
  return expand_words(begin, end, out);
}

// Appends [begin, end). The pointer-pair overload of std::string::append
// goes through the general replace; the length overload is a plain copy.
void append_range(std::string& out, const char* begin, const char* end) {
  out.append(begin, static_cast<std::size_t>(end - begin));
}

// Appends `sequence` with every ESC doubled; `out` has room reserved.
void append_escaped(std::string& out, std::string_view sequence) {
  walk_sequence(
      sequence,
      [&](const char* begin, const char* hit) {
        append_range(out, begin, hit + 1);
        out.push_back(esc);
      },
      [&](const char* begin, const char* end) { append_range(out, begin, end); },
      [&](const char* begin, const char* end) {
        // Room for a window that is all ESC, plus what the last block may
        // write ahead.
        char expanded[2 * last_dense_window + 32];
        append_range(out, expanded, expand_dense(begin, end, expanded));
      });
}

} // namespace

// The text with every occurrence of `from` replaced: the occurrences are
// counted first, so that the result is built in one exactly sized string.
// Matching the original text left to right and resuming after each match
// gives the same result as replacing in place and resuming after the
// inserted bytes, without shifting the tail every time.
std::string string_replace(std::string text, std::string_view from,
                           std::string_view to) {
  require_data(from);
  require_data(to);
  if (from.empty()) {
    return text;
  }
  const std::size_t matches = count_occurrences(text, from);
  if (matches == 0) {
    return text;
  }
  const std::size_t kept = text.size() - matches * from.size();
  std::string out;
  out.reserve(checked_add(kept, checked_mul(matches, to.size())));
  const std::string_view source = text;
  std::size_t done = 0;
  for (std::size_t at = source.find(from); at != std::string_view::npos;
       at = source.find(from, done)) {
    out.append(source.substr(done, at - done));
    out.append(to);
    done = at + from.size();
  }
  out.append(source.substr(done));
  return out;
}

// The passthrough envelope, sized exactly and written in one allocation:
// escaping the sequence into a temporary first would copy megabytes twice.
std::string tgp_passthrough(std::string_view prefix, std::string_view sequence) {
  require_data(sequence);
  require_data(prefix);
  constexpr std::string_view introducer = "\x1bP";
  constexpr std::string_view terminator = "\x1b\\";
  constexpr std::size_t framing = introducer.size() + 1 + terminator.size();
  // Sizing the unescaped envelope first refuses a length that can never fit
  // before the sequence is read.
  const std::size_t unescaped =
      checked_add(checked_add(prefix.size(), sequence.size()), framing);
  std::string out;
  out.reserve(checked_add(unescaped, count_escapes(sequence)));
  out.append(introducer);
  out.append(prefix);
  out.push_back(';');
  append_escaped(out, sequence);
  out.append(terminator);
  return out;
}
