// The byte kernels on their own, where each has edges that the public
// functions reach only by chance: block and word boundaries, alignment, the
// bytes written past the output, and the move into an exactly sized string.
// These tests need nothing but the kernels, so they also run cross-built.
#include "byte_kernels.h"
#include "cpu_features.h"
#include "model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {
// Allocations made while a test holds the counter: how often a string got
// new storage, which no capacity shows afterwards.
std::size_t* allocations = nullptr;
} // namespace

// The replaceable global allocation functions, counting. Every other form
// of operator new that this program uses ends up in this one. New memory is
// filled with a byte that the sequences here seldom hold, so that a byte an
// escaper leaves unwritten shows, rather than what an earlier envelope left
// in the same place.
void* operator new(std::size_t size) {
  if (allocations != nullptr) ++*allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return std::memset(memory, 0xa5, size);
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using quillon_kernels::append_escaped;
using quillon_kernels::count_byte;
using quillon_kernels::double_escapes;
using quillon_kernels::double_escapes_overrun;

constexpr char esc = '\x1b';

std::string doubled_by_model(const std::string& text) {
  return model_replace(text, "\x1b", "\x1b\x1b");
}

// Runs double_escapes() on `text` placed at `offset` in a buffer, into an
// output at `offset` too, and checks the copy and that nothing lies written
// beyond the documented overrun.
void expect_doubled(const std::string& text, std::size_t offset) {
  constexpr char untouched = '\x5a';
  std::vector<char> input(text.size() + 64);
  std::copy(text.begin(), text.end(), input.begin() + offset);
  std::vector<char> output(2 * text.size() + double_escapes_overrun + 64, untouched);
  char* const out = output.data() + offset;
  const char* const in = input.data() + offset;
  char* const out_end = double_escapes(in, in + text.size(), out);
  const std::string expected = doubled_by_model(text);
  ASSERT_EQ(std::string(out, out_end), expected)
      << "size " << text.size() << ", offset " << offset;
  char* const allowed = out_end + double_escapes_overrun;
  ASSERT_TRUE(std::all_of(allowed, output.data() + output.size(),
                          [](char c) { return c == untouched; }))
      << "wrote past the overrun: size " << text.size() << ", offset " << offset;
  ASSERT_TRUE(std::all_of(output.data(), out, [](char c) { return c == untouched; }))
      << "wrote before the output: size " << text.size() << ", offset " << offset;
}

TEST(DoubleEscapes, DoublesOneEscAtEveryPositionOfEveryBlock) {
  for (std::size_t size = 0; size <= 80; ++size) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      expect_doubled(std::string(size, 'a'), offset);
      for (std::size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = esc;
        expect_doubled(text, offset);
      }
      expect_doubled(std::string(size, esc), offset);
    }
  }
}

// Bytes next to ESC in value catch a comparison that is off by one, and a
// byte with the high bit set one that borrows across bytes.
TEST(DoubleEscapes, AgreesWithThePlainModelOnRandomBlocks) {
  std::mt19937 engine(64);
  const char alphabet[] = {esc, esc, '\x1a', '\x1c', '\x9b', '\xff', '\0', 'a'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<std::size_t> size(0, 300);
  for (int i = 0; i < 3000; ++i) {
    std::string text(size(engine), '\0');
    for (char& c : text) c = alphabet[pick(engine)];
    expect_doubled(text, static_cast<std::size_t>(i % 16));
  }
}

TEST(CountByte, CountsAcrossBlockBoundaries) {
  std::mt19937 engine(7);
  std::bernoulli_distribution is_esc(0.5);
  for (std::size_t size = 0; size <= 300; ++size) {
    std::string text(size + 16, 'a');
    for (char& c : text) c = is_esc(engine) ? esc : c;
    for (std::size_t offset = 0; offset < 16; ++offset) {
      const char* begin = text.data() + offset;
      ASSERT_EQ(count_byte(begin, begin + size, esc),
                static_cast<std::size_t>(std::count(begin, begin + size, esc)))
          << "size " << size << ", offset " << offset;
    }
  }
  // A block of nothing but matches must not wrap a byte-sized counter.
  const std::string all(100000, esc);
  EXPECT_EQ(count_byte(all.data(), all.data() + all.size(), esc), all.size());
}

// What a new string gives when asked to reserve `size` bytes: the standard
// library may round the request up (libc++ does, libstdc++ does not).
std::size_t reserved_for(std::size_t size) {
  std::string probe;
  probe.reserve(size);
  return probe.capacity();
}

// Appends `sequence` to "head" in a string whose room beyond the sequence
// and the tail is `slack`, and checks the bytes and the capacity.
void expect_appended(const std::string& sequence, std::size_t slack) {
  const std::size_t tail = 2;
  std::string out;
  out.reserve(4 + sequence.size() + tail + slack);
  const std::size_t first_room = out.capacity();
  out = "head";
  std::size_t moves = 0;
  allocations = &moves;
  append_escaped(out, sequence, tail);
  allocations = nullptr;
  const std::string expected = "head" + doubled_by_model(sequence);
  ASSERT_EQ(out, expected) << "size " << sequence.size() << ", slack " << slack;
  // Either the first room held everything, or the string moved once into a
  // new one reserved for exactly the rest and the tail. A string that grew
  // as it went holds more than that, and allocated more than once.
  const bool stayed = moves == 0 && out.capacity() == first_room;
  const bool moved_once = moves == 1 && out.capacity() == reserved_for(expected.size() + tail);
  ASSERT_TRUE(stayed || moved_once)
      << "size " << sequence.size() << ", slack " << slack << ": " << moves
      << " allocations, capacity " << out.capacity() << ", first room " << first_room;
}

// Sequences from no ESC to nothing but ESC, of sizes around the kernels'
// groups and beyond L1, each handed to `check`.
template <class Check>
void for_each_density(unsigned seed, Check check) {
  std::mt19937 engine(seed);
  for (double share : {0.0, 0.001, 0.02, 0.3, 1.0}) {
    std::bernoulli_distribution is_esc(share);
    for (std::size_t size : {0, 1, 63, 64, 300, 5000, 40000}) {
      std::string sequence(size, 'b');
      for (char& c : sequence) c = is_esc(engine) ? esc : c;
      check(sequence);
    }
  }
}

TEST(AppendEscaped, MovesOnceWhenTheRoomRunsOutAtAnyPoint) {
  for_each_density(2026, [](const std::string& sequence) {
    for (std::size_t slack : {0, 1, 2, 17, 1000}) {
      expect_appended(sequence, slack);
    }
  });
}

// Input that changes its density on the way: each half with its own.
TEST(AppendEscaped, FollowsDensityThatChangesMidway) {
  const std::string plain(20000, 'p');
  const std::string dense(20000, esc);
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += (i % 2 == 0 ? "abc\x1b" : "defghijklmnopqrstuvwxyz\x1b\x1b");
  for (const std::string& sequence :
       {plain + dense, dense + plain, plain + mixed + plain, mixed + dense + mixed}) {
    for (std::size_t slack : {0, 64, 2000}) {
      expect_appended(sequence, slack);
    }
  }
}

// Every escaper this build can use on this CPU, so that one the library
// would not choose by itself is tested all the same.
std::vector<quillon_kernels::Escaper> usable_escapers() {
  std::vector<quillon_kernels::Escaper> out;
  for (auto escaper : quillon_kernels::escapers) {
    if (quillon_kernels::can_use(escaper)) out.push_back(escaper);
  }
  return out;
}

// The envelope each escaper builds in a first room of `slack` bytes beyond
// the unescaped envelope, with runs written through the cache and around
// it: the model's bytes, from at most two allocations (the first room, and
// one move once the doubled ESC bytes do not fit), in no more room than the
// first (as the standard library rounds it) or what term_utils.h promises
// of tgp_passthrough().
void expect_envelope(const std::string& prefix, const std::string& sequence, std::size_t slack) {
  const std::size_t room = prefix.size() + sequence.size() + 5 + slack;
  const std::string expected = model_passthrough(prefix, sequence);
  for (auto escaper : usable_escapers()) {
    for (std::size_t stream_from : {std::size_t{0}, static_cast<std::size_t>(-1)}) {
      const std::string where = std::string("escaper ") + quillon_kernels::name(escaper) +
                                (stream_from == 0 ? " streaming" : "") + ", size " +
                                std::to_string(sequence.size()) + ", slack " +
                                std::to_string(slack);
      std::size_t made = 0;
      allocations = &made;
      const std::string out =
          quillon_kernels::envelope(escaper, prefix, sequence, room, stream_from);
      allocations = nullptr;
      ASSERT_EQ(out, expected) << where;
      ASSERT_LE(made, 2u) << where;
      ASSERT_LE(out.capacity(),
                std::max(reserved_for(room), expected.size() + expected.size() / 16 + 64))
          << where << ": capacity " << out.capacity() << " for " << expected.size()
          << " bytes in a room of " << room;
    }
  }
}

TEST(Envelope, EveryEscaperDoublesAnEscAtEveryPosition) {
  for (std::size_t size : {1, 31, 32, 33, 63, 64, 95, 96, 97, 160, 300, 600}) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string sequence(size, 'q');
      sequence[at] = esc;
      expect_envelope("tmux", sequence, 0);
      sequence[size - 1 - (at * 7) % size] = esc;
      expect_envelope("X", sequence, 1);
    }
  }
}

TEST(Envelope, EveryEscaperMovesOnceWhenTheRoomRunsOutAtAnyPoint) {
  for_each_density(20270102, [](const std::string& sequence) {
    for (std::size_t slack : {0, 1, 2, 17, 31, 32, 33, 96, 1000}) {
      expect_envelope(sequence.size() % 2 == 0 ? "tmux" : "", sequence, slack);
    }
  });
}

// Inputs of many MiB, which a kernel may write another way than small ones:
// an image's chunks, with ESC bytes at their ends, and long runs without.
TEST(Envelope, EveryEscaperAgreesWithTheModelOnLargeInput) {
  std::mt19937 engine(20270102);
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::string sequence((9u << 20) + 77, 'x');
  for (char& c : sequence) c = static_cast<char>(letter(engine));
  for (std::size_t at = 0; at + 1 < sequence.size() / 2; at += 4096) {
    sequence[at] = esc;
    sequence[at + 1] = esc;
  }
  sequence[sequence.size() - 40] = esc;
  for (std::size_t slack : {0, 1 << 20}) {
    expect_envelope("tmux", sequence, slack);
  }
}

// The envelope of the inputs whose ESC bytes lie at every offset of a group,
// with the group anywhere in the input, ends of input and room included.
TEST(Envelope, EveryEscaperAgreesWithTheModelOnRandomInput) {
  std::mt19937 engine(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> size(0, 700);
  std::uniform_int_distribution<int> kind(0, 3);
  for (int round = 0; round < 3000; ++round) {
    std::string sequence(size(engine), '\0');
    const int density = kind(engine);
    for (char& c : sequence) {
      const int b = byte(engine);
      c = density == 0 ? static_cast<char>(b) : (b % (density * 16) == 0 ? esc : 'z');
    }
    expect_envelope(round % 3 == 0 ? std::string(1, esc) : "tmux", sequence,
                    static_cast<std::size_t>(round % 50));
  }
}

// The size of the largest data or unified cache that Linux lists for the
// first CPU, which its kernel reads off the same CPUID leaves, or 0 where it
// lists none (another system, an emulator).
std::size_t cache_linux_lists() {
  std::size_t bytes = 0;
  int largest_level = 0;
  for (int index = 0; index < 16; ++index) {
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index);
    std::ifstream level_file(dir + "/level"), type_file(dir + "/type"), size_file(dir + "/size");
    int level = 0;
    std::string type;
    std::size_t kib = 0;
    if (!(level_file >> level) || !(type_file >> type) || !(size_file >> kib)) break;
    if (type != "Instruction" && level >= largest_level) {
      largest_level = level;
      bytes = kib << 10;
    }
  }
  return bytes;
}

// The streaming threshold comes from the cache size decoded from CPUID: a
// slip in that decoding (each field is stored minus one) puts it where no
// cache is.
TEST(CpuFeatures, LastLevelCacheIsTheOneTheSystemLists) {
  const std::size_t cache = quillon_kernels::last_level_cache_bytes();
  const std::size_t listed = cache_linux_lists();
  if (cache != 0 && listed != 0) EXPECT_EQ(cache, listed);
  if (cache != 0) {
    EXPECT_EQ(quillon_kernels::stream_from(), cache / 2);
  } else {
    EXPECT_EQ(quillon_kernels::stream_from(), static_cast<std::size_t>(-1));
  }
}

} // namespace
