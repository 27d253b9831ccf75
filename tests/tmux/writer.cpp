// Writes control strings wrapped by tgp_passthrough("tmux", ...) to stdout,
// for tmux running on a terminal that records what tmux hands on: once per
// layer of tmux, LAYERS of them nested. It starts once a line arrives on
// stdin, so that tmux's client is attached before the first envelope, and
// writes each control string to the file named by its first argument: its
// case on a line, then its length and whether it must arrive ("arrives"),
// must not ("dropped") or belongs to a case of which not all may arrive
// ("cut") on a line, then its bytes. It marks the file complete with a
// second file named like it plus ".done", then waits for stdin to close, so
// that tmux keeps the pane until it is stopped.
//
// The cases follow the tmux under test: LIMIT is the size of the buffer in
// which it collects a passthrough string (the prefix, the ';' and the
// sequence with each doubled ESC counted once, and one byte more), and
// DISCARD, when not 0, the number of waiting bytes at which it throws away
// what it has not yet written to a terminal that falls behind (before 3.3,
// where passthrough strings were not exempt).
#include "term_utils.h"
#include "tgp_image.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Verdict { arrives, dropped, cut };

struct Wrapped {
  std::string name;
  std::string control;
  Verdict verdict = Verdict::arrives;
  int missing_layers = 0; // wrapped this many times fewer than there are layers
  int pause_ms = 0;       // the time to wait after its envelope
};

// What the recording terminal takes as its cue to stop reading for a
// second, as a terminal busy drawing would: an OSC that no terminal acts on.
constexpr const char* falls_behind = "\x1b]1337;quillon-falls-behind\x07";
// Its cue to read no more than 4096 bytes each 5 ms from then on.
constexpr const char* reads_slowly = "\x1b]1337;quillon-reads-slowly\x07";

// A width x height image, a gradient with stripes.
std::vector<std::string> image_chunks(int width, int height) {
  std::string rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb += static_cast<char>(x * 255 / width);
      rgb += static_cast<char>(y * 255 / height);
      rgb += static_cast<char>(x % 16 < 8 ? 0x00 : 0xff);
    }
  }
  return transmit_commands(rgb, width, height);
}

// Printable text with ESC at about one byte in ten, ended by its own ST.
std::string random_control(std::mt19937& engine) {
  std::uniform_int_distribution<int> size(1, 3000);
  std::uniform_int_distribution<int> printable(0x20, 0x7e);
  std::bernoulli_distribution is_esc(0.1);
  std::string out(static_cast<std::size_t>(size(engine)), ' ');
  for (char& c : out) {
    c = is_esc(engine) ? '\x1b' : static_cast<char>(printable(engine));
  }
  return out + "\x1b\\";
}

// A control string of exactly `size` bytes, two of them ESC: an APC around
// `fill` bytes, such as a TGP command with its payload.
std::string sized_control(std::size_t size, char fill) {
  return "\x1b_G" + std::string(size - 5, fill) + "\x1b\\";
}

// 100 control strings of 4 KiB, each of one letter, for a burst.
std::vector<std::string> burst_of_100() {
  std::vector<std::string> out;
  for (int i = 0; i < 100; ++i) {
    out.push_back(sized_control(4096, static_cast<char>('a' + i % 26)));
  }
  return out;
}

// One case made of several control strings, each written `gap_ms` after the
// one before, and `after_ms` of quiet after the last.
void add_case(std::vector<Wrapped>& out, const std::string& name,
              const std::vector<std::string>& controls, Verdict verdict = Verdict::arrives,
              int gap_ms = 0, int after_ms = 0) {
  for (std::size_t i = 0; i < controls.size(); ++i) {
    out.push_back({name, controls[i], verdict, 0, i + 1 == controls.size() ? after_ms : gap_ms});
  }
}

// Before 3.3 what arrives depends on how much waits for the terminal: a
// paced image arrives, and so does an envelope of half the threshold, but
// one of four times the threshold is thrown away, as is part of a burst
// written while the terminal is behind. Against a terminal that reads
// steadily but slowly, pacing is what makes an image arrive: the same
// image written at once is cut. After each loss tmux blocks the client for
// a while and redraws it; the pause lets it recover.
std::vector<Wrapped> discarding_cases(std::size_t discard) {
  std::vector<Wrapped> out;
  add_case(out, "image in 4096-byte chunks, 5 ms apart", image_chunks(96, 96), Verdict::arrives,
           5, 5);
  out.push_back({"envelope of half the discard threshold", sized_control(discard / 2, 'h')});
  out.push_back({"envelope of four times the discard threshold, dropped",
                 sized_control(4 * discard, 'f'), Verdict::dropped, 0, 1000});
  out.push_back({"terminal falls behind", falls_behind, Verdict::arrives});
  add_case(out, "burst of 100 4 KiB envelopes while the terminal is behind, cut", burst_of_100(),
           Verdict::cut, 0, 2000);
  out.push_back({"terminal reads slowly", reads_slowly, Verdict::arrives, 0, 100});
  // Two images of nearly one size, so that no chunk of one is in the other.
  add_case(out, "large image, 20 ms apart, to the slow terminal", image_chunks(256, 256),
           Verdict::arrives, 20, 20);
  add_case(out, "the same image at once to the slow terminal, cut", image_chunks(256, 255),
           Verdict::cut, 0, 2000);
  return out;
}

// From 3.3 on passthrough is exempt from throwing away: what fits tmux's
// buffer arrives however much is written at once.
std::vector<Wrapped> exempt_cases(int layers, std::size_t limit) {
  std::vector<Wrapped> out;
  add_case(out, "image in 4096-byte chunks", image_chunks(96, 96));
  std::string whole;
  for (const std::string& chunk : image_chunks(160, 160)) whole += chunk;
  out.push_back({"whole image in one envelope", whole});
  std::mt19937 engine(20261220);
  for (int i = 0; i < 20; ++i) {
    out.push_back({"random text with ESC", random_control(engine)});
  }
  out.push_back({"run of 2000 ESC", std::string(2000, '\x1b')});
  add_case(out, "burst of 100 back-to-back 4 KiB envelopes", burst_of_100());
  const std::size_t prefix = std::string("tmux;").size();
  if (layers == 1) {
    const std::size_t largest = limit - prefix;
    out.push_back({"largest sequence that fits tmux's " + std::to_string(limit + 1) +
                       "-byte buffer",
                   sized_control(largest, 'A')});
    out.push_back({"one byte more, dropped", sized_control(largest + 1, 'B'), Verdict::dropped});
  } else {
    // The outer tmux's buffer holds its prefix and the inner envelope:
    // ESC P, the prefix, the sequence with its ESC doubled, ESC '\'. So
    // the sequence's length plus its ESC count is what is limited.
    const std::size_t inner_overhead = 2 + prefix + 2;
    const std::size_t most = limit - prefix - inner_overhead;
    out.push_back({"largest sequence through two layers of " + std::to_string(limit + 1) +
                       "-byte buffers",
                   sized_control(most - 2, 'A')});
    out.push_back({"one byte more through two layers, dropped", sized_control(most - 1, 'B'),
                   Verdict::dropped});
    // Nearly all ESC, each counted twice. A sequence of ESC alone would not
    // do for the dropped one: the ESC that tmux writes after the envelope
    // before it would complete it in what arrives.
    const std::string escapes((most - 1) / 2, '\x1b');
    out.push_back({"largest sequence of ESC through two layers", "C" + escapes});
    out.push_back({"one byte more of ESC through two layers, dropped", "DD" + escapes,
                   Verdict::dropped});
    out.push_back({"wrapped once too few, dropped", sized_control(4096, 'C'),
                   Verdict::dropped, 1});
  }
  return out;
}

std::vector<Wrapped> cases(int layers, std::size_t limit, std::size_t discard) {
  std::vector<Wrapped> out =
      discard != 0 ? discarding_cases(discard) : exempt_cases(layers, limit);
  // Arrives after every case above, so once it is there, any of them that
  // tmux was going to hand on is there too.
  out.push_back({"short CSI", "\x1b[1;31m"});
  return out;
}

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
  case Verdict::arrives: return "arrives";
  case Verdict::dropped: return "dropped";
  case Verdict::cut: return "cut";
  }
  return "";
}

} // namespace

int main(int argc, char** argv) {
  const int layers = argc == 5 ? std::atoi(argv[2]) : 0;
  const long long limit = argc == 5 ? std::atoll(argv[3]) : 0;
  const long long discard = argc == 5 ? std::atoll(argv[4]) : -1;
  if (layers < 1 || limit < 4096 || discard < 0) {
    std::fprintf(stderr, "usage: %s EXPECTED-FILE LAYERS LIMIT DISCARD\n", argv[0]);
    return 2;
  }
  if (!read_start_line()) return 1;
  std::FILE* expected = std::fopen(argv[1], "wb");
  if (expected == nullptr) return 1;
  for (const Wrapped& w : cases(layers, static_cast<std::size_t>(limit),
                                static_cast<std::size_t>(discard))) {
    std::fprintf(expected, "%s\n%zu %s\n", w.name.c_str(), w.control.size(),
                 verdict_name(w.verdict));
    std::fwrite(w.control.data(), 1, w.control.size(), expected);
    std::string envelope = w.control;
    for (int layer = w.missing_layers; layer < layers; ++layer) {
      envelope = tgp_passthrough("tmux", envelope);
    }
    if (!write_all(STDOUT_FILENO, envelope)) return 1;
    if (w.pause_ms > 0) usleep(static_cast<useconds_t>(w.pause_ms) * 1000);
  }
  std::fclose(expected);
  // The file is complete once its marker exists.
  std::FILE* done = std::fopen((std::string(argv[1]) + ".done").c_str(), "wb");
  if (done == nullptr) return 1;
  std::fclose(done);
  hold_until_input_closes();
  return 0;
}
