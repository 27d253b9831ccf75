#include "byte_kernels.h"
#include "term_utils.h"

#include <algorithm>
#include <array>
#include <stdexcept>

// QUILLON_PLAIN_CXX leaves out the one R-facing function, so that the native
// tests of the rest can be built for targets that have no R to link.
#ifndef QUILLON_PLAIN_CXX
#include "rcpp_queries.h"

// The screen dimensions; four zeros while the terminal is not probed.
Rcpp::IntegerVector screen_dim_cpp() {
  const std::array<int, 4> dims{0, 0, 0, 0};
  return Rcpp::IntegerVector(dims.begin(), dims.end());
}
#endif

// No key is read yet: reading would block R's console.
int getch() {
  return 0;
}

// Assumed true until the terminal is actually queried.
bool device_ansi_response_ok() {
  return true;
}

namespace {

// A view with no data but a length is refused the way std::string refuses
// to be built from one, before any byte is read or written.
[[noreturn, gnu::cold, gnu::noinline]] void throw_null_data() {
  throw std::logic_error("basic_string: construction from null is not valid");
}

inline void require_data(std::string_view view) {
  if (view.data() == nullptr && !view.empty()) {
    throw_null_data();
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

std::size_t count_occurrences(std::string_view text, std::string_view from) {
  if (from.size() == 1) {
    return quillon_kernels::count_byte(text.data(), text.data() + text.size(), from[0]);
  }
  std::size_t count = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, at + from.size())) {
    ++count;
  }
  return count;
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

// The passthrough envelope, written as the sequence is read: the room
// reserved up front is the unescaped envelope plus a sixteenth, which the
// doubled ESC bytes of sparse input fit into; dense input moves once into
// an exactly sized string (see append_escaped).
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
  const std::size_t slack =
      std::min(unescaped / 16 + 32, std::string().max_size() - unescaped);
  return quillon_kernels::envelope(prefix, sequence, unescaped + slack);
}
