#include "model.h"
#include "term_utils.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// "1B 50 3B" -> the three bytes 0x1B 0x50 0x3B.
std::string bytes(const std::string& hex) {
  std::istringstream in(hex);
  std::string out;
  unsigned int byte = 0;
  while (in >> std::hex >> byte) {
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::string hex(std::string_view data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

const std::size_t max_string = std::string().max_size();

// AddressSanitizer's operator new ends the process where the real one throws
// std::bad_alloc, so those tests only run without it.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_NEW_ABORTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_NEW_ABORTS 1
#endif
#endif
#ifdef QUILLON_NEW_ABORTS
#define SKIP_IF_NEW_ABORTS() GTEST_SKIP() << "operator new aborts under AddressSanitizer"
#else
#define SKIP_IF_NEW_ABORTS() static_cast<void>(0)
#endif

// A view that claims `size` bytes of which only the first exists; the code
// under test must refuse it from its size alone, before reading.
std::string_view oversized(std::size_t size) {
  static const char byte = 'x';
  return std::string_view(&byte, size);
}

struct EnvelopeCase {
  const char* prefix;
  const char* sequence;
  const char* envelope;
};

const EnvelopeCase envelope_cases[] = {
    {"", "", "1B 50 3B 1B 5C"},
    {"58", "", "1B 50 58 3B 1B 5C"},
    {"", "61 62 63", "1B 50 3B 61 62 63 1B 5C"},
    {"58", "61 62 63", "1B 50 58 3B 61 62 63 1B 5C"},
    {"58", "1B", "1B 50 58 3B 1B 1B 1B 5C"},
    {"58", "1B 1B", "1B 50 58 3B 1B 1B 1B 1B 1B 5C"},
    {"58", "61 1B 5C", "1B 50 58 3B 61 1B 1B 5C 1B 5C"},
    {"1B", "61", "1B 50 1B 3B 61 1B 5C"},
    {"61 1B 3B 62", "63", "1B 50 61 1B 3B 62 3B 63 1B 5C"},
    {"58", "61 00 1B", "1B 50 58 3B 61 00 1B 1B 1B 5C"},
};

TEST(TgpPassthrough, BuildsTheDocumentedEnvelopes) {
  for (const EnvelopeCase& row : envelope_cases) {
    const std::string prefix = bytes(row.prefix);
    const std::string sequence = bytes(row.sequence);
    SCOPED_TRACE("prefix [" + hex(prefix) + "], sequence [" + hex(sequence) + "]");
    EXPECT_EQ(hex(tgp_passthrough(prefix, sequence)), row.envelope);
  }
}

TEST(TgpPassthrough, TakesAnEmptyViewWithoutDataAsEmpty) {
  EXPECT_EQ(hex(tgp_passthrough(std::string_view(), std::string_view())),
            "1B 50 3B 1B 5C");
}

TEST(TgpPassthrough, RefusesAViewWithoutDataButWithALength) {
  const std::string_view no_data(nullptr, 3);
  EXPECT_THROW(tgp_passthrough("X", no_data), std::logic_error);
  EXPECT_THROW(tgp_passthrough(no_data, "abc"), std::logic_error);
  // The sequence is tested first: its fault wins over the prefix's length.
  EXPECT_THROW(tgp_passthrough(oversized(max_string), no_data), std::logic_error);
}

TEST(TgpPassthrough, RefusesAnEnvelopeLongerThanAStringHolds) {
  EXPECT_THROW(tgp_passthrough(oversized(max_string), "abc"), std::length_error);
  EXPECT_THROW(tgp_passthrough("X", oversized(max_string - 2)), std::length_error);
}

TEST(TgpPassthrough, ReportsAnEnvelopeTooLargeToAllocate) {
  SKIP_IF_NEW_ABORTS();
  EXPECT_THROW(tgp_passthrough(oversized(max_string / 2), ""), std::bad_alloc);
}

// Sequences at the densities a caller may send, from none to every byte,
// with dense stretches placed where the room reserved for sparse input runs
// out early, late or not at all.
// The kind is read once, not at every byte. GCC 12's libstdc++ compares a
// string with a literal through compare(), which calls strlen and memcmp:
// five such calls at each of the table's 57 million bytes took 1.7 s here
// and 2.6 s in the mingw build under wine, where the C runtime is a DLL.
std::string sequence_with(const std::string& kind, std::size_t size) {
  std::string out(size, 'Q');
  const auto fill = [&](std::size_t from, std::size_t to, std::size_t step) {
    for (std::size_t at = from; at < to; at += step) out[at] = '\x1b';
  };
  if (kind == "every byte") fill(0, size, 1);
  if (kind == "one per 64") fill(63, size, 64);
  if (kind == "dense second half") fill(size / 2, size, 1);
  if (kind == "dense first half") fill(0, size / 2, 1);
  if (kind == "last byte" && size > 0) out[size - 1] = '\x1b';
  return out;
}

TEST(TgpPassthrough, HoldsAtMostASixteenthMoreThanItsSize) {
  const char* kinds[] = {"none",        "one per 64",        "every byte",
                         "last byte",   "dense second half", "dense first half"};
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 4096, 65536, 1u << 20, 8u << 20};
  for (const char* kind : kinds) {
    for (std::size_t size : sizes) {
      const std::string envelope = tgp_passthrough("tmux", sequence_with(kind, size));
      EXPECT_LE(envelope.capacity(), envelope.size() + envelope.size() / 16 + 64)
          << kind << ", " << size << " bytes";
    }
  }
}

// A sequence longer than L2 copies its runs without ESC in batches of many
// search spans: ESC at the edges of spans and batches, and none at all, must
// still come out doubled in place with every byte between them kept.
TEST(TgpPassthrough, KeepsEveryByteOfALongSequenceWithFewEsc) {
  constexpr std::size_t span = 16 * 1024;
  constexpr std::size_t batch = 1u << 20;
  const std::vector<std::vector<std::size_t>> esc_places = {
      {},
      {0},
      {span - 1, span, batch - 1, batch, batch + 1},
      {5, batch + 5, 2 * batch + 6, 3 * batch - 1},
      {3 * batch + 16},
  };
  const std::string base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sequence(3 * batch + 17, '\0');
  for (std::size_t at = 0; at < sequence.size(); ++at) sequence[at] = base64[(at * 7) % 64];
  for (const auto& places : esc_places) {
    std::string with_esc = sequence;
    for (std::size_t at : places) with_esc[at] = '\x1b';
    const std::string got = tgp_passthrough("tmux", with_esc);
    ASSERT_TRUE(got == model_passthrough("tmux", with_esc))
        << places.size() << " ESC, the first at " << (places.empty() ? 0 : places[0]);
  }
}

struct ReplaceCase {
  std::string text;
  std::string from;
  std::string to;
  std::string expected;
};

TEST(StringReplace, ReplacesLeftToRightWithoutSearchingInsertedBytes) {
  const std::vector<ReplaceCase> cases = {
      {"aaa", "aa", "b", "ba"},
      {"abab", "ab", "abab", "abababab"},
      {"hello", "xyz", "Q", "hello"},
      {"", "a", "b", ""},
      {"abc", "", "X", "abc"},
      {"a-b-c", "-", "", "abc"},
      {"ab", "abc", "X", "ab"},
      {"aaaa", "a", "aa", "aaaaaaaa"},
      {std::string("a\0b\0", 4), std::string("\0", 1), "_", "a_b_"},
      {"\x1b[0m\x1b", "\x1b", "\x1b\x1b", "\x1b\x1b[0m\x1b\x1b"},
  };
  for (const ReplaceCase& row : cases) {
    SCOPED_TRACE("text [" + hex(row.text) + "], from [" + hex(row.from) +
                 "], to [" + hex(row.to) + "]");
    EXPECT_EQ(hex(string_replace(row.text, row.from, row.to)), hex(row.expected));
  }
}

TEST(StringReplace, RefusesAViewWithoutDataButWithALength) {
  const std::string_view no_data(nullptr, 1);
  EXPECT_THROW(string_replace("abc", no_data, "x"), std::logic_error);
  EXPECT_THROW(string_replace("abc", "a", no_data), std::logic_error);
}

TEST(StringReplace, RefusesAResultLongerThanAStringHolds) {
  EXPECT_THROW(string_replace("aa", "a", oversized(max_string)), std::length_error);
  EXPECT_THROW(string_replace("aaa", "a", oversized(max_string / 2)), std::length_error);
}

TEST(StringReplace, ReportsAResultTooLargeToAllocate) {
  SKIP_IF_NEW_ABORTS();
  EXPECT_THROW(string_replace("aa", "a", oversized(max_string / 4)), std::bad_alloc);
}

// Random byte strings over a small alphabet, so that matches, ESC runs and
// NUL bytes are common, at ESC densities from none to every byte.
class RandomBytes {
public:
  explicit RandomBytes(unsigned seed) : engine_(seed) {}

  std::string next(std::size_t max_size, double esc_share) {
    static const char alphabet[] = {'a', 'b', ';', '\\', 'P', '\0'};
    std::uniform_int_distribution<std::size_t> size(0, max_size);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::bernoulli_distribution is_esc(esc_share);
    std::string out(size(engine_), '\0');
    for (char& c : out) {
      c = is_esc(engine_) ? '\x1b' : alphabet[pick(engine_)];
    }
    return out;
  }

  double share() { return std::uniform_real_distribution<double>(0, 1)(engine_); }

private:
  std::mt19937 engine_;
};

const double esc_shares[] = {0.0, 0.0005, 0.02, 0.3, 1.0};

TEST(TgpPassthrough, AgreesWithThePlainModelOnRandomInput) {
  RandomBytes random(20261220);
  for (double esc_share : esc_shares) {
    for (int i = 0; i < 400; ++i) {
      const std::string prefix = random.next(8, esc_share);
      const std::string sequence = random.next(i % 4 == 0 ? 20000 : 300, esc_share);
      const std::string got = tgp_passthrough(prefix, sequence);
      ASSERT_EQ(got, model_passthrough(prefix, sequence))
          << "prefix [" << hex(prefix) << "], sequence [" << hex(sequence) << "]";
    }
  }
}

TEST(StringReplace, AgreesWithThePlainModelOnRandomInput) {
  RandomBytes random(1220);
  for (double esc_share : esc_shares) {
    for (int i = 0; i < 2000; ++i) {
      const std::string text = random.next(i % 10 == 0 ? 5000 : 200, esc_share);
      const std::string from = random.next(3, esc_share);
      const std::string to = random.next(4, random.share());
      const std::string caller_text = text;
      ASSERT_EQ(string_replace(text, from, to), model_replace(text, from, to))
          << "text [" << hex(text) << "], from [" << hex(from) << "], to ["
          << hex(to) << "]";
      ASSERT_EQ(text, caller_text);
    }
  }
}

} // namespace
