// Writes control strings wrapped by tgp_passthrough("tmux", ...) to stdout,
// for tmux running on a terminal that records what tmux hands on: once per
// layer of tmux, LAYERS of them nested. It starts once a line arrives on
// stdin, so that tmux's client is attached before the first envelope, and
// writes each control string to the file named by its first argument: its
// case on a line, then its length and whether it must arrive ("arrives")
// or not ("dropped") on a line, then its bytes. It marks the file complete
// with a second file named like it plus ".done", then waits for stdin to
// close, so that tmux keeps the pane until it is stopped.
#include "term_utils.h"
#include "tgp_image.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Wrapped {
  std::string name;
  std::string control;
  bool arrives = true;
  int missing_layers = 0; // wrapped this many times fewer than there are layers
};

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

// tmux 3.3a collects a passthrough string in a 1 MiB buffer that holds the
// prefix, the ';' and the sequence with each doubled ESC counted once, and
// one byte more; what does not fit is dropped without a trace.
constexpr std::size_t tmux_passthrough_limit = (std::size_t{1} << 20) - 1;

std::vector<Wrapped> cases(int layers) {
  std::vector<Wrapped> out;
  for (const std::string& chunk : image_chunks(96, 96)) {
    out.push_back({"image in 4096-byte chunks", chunk});
  }
  std::string whole;
  for (const std::string& chunk : image_chunks(160, 160)) whole += chunk;
  out.push_back({"whole image in one envelope", whole});
  std::mt19937 engine(20261220);
  for (int i = 0; i < 20; ++i) {
    out.push_back({"random text with ESC", random_control(engine)});
  }
  out.push_back({"run of 2000 ESC", std::string(2000, '\x1b')});
  for (int i = 0; i < 100; ++i) {
    out.push_back({"burst of 100 back-to-back 4 KiB envelopes",
                   sized_control(4096, static_cast<char>('a' + i % 26))});
  }
  const std::size_t prefix = std::string("tmux;").size();
  if (layers == 1) {
    const std::size_t largest = tmux_passthrough_limit - prefix;
    out.push_back({"largest sequence that fits tmux's buffer", sized_control(largest, 'A')});
    out.push_back({"one byte more, dropped", sized_control(largest + 1, 'B'), false});
  } else {
    // The outer tmux's buffer holds its prefix and the inner envelope:
    // ESC P, the prefix, the sequence with its ESC doubled, ESC '\'. So
    // the sequence's length plus its ESC count is what is limited.
    const std::size_t inner_overhead = 2 + prefix + 2;
    const std::size_t most = tmux_passthrough_limit - prefix - inner_overhead;
    out.push_back({"largest sequence through two layers", sized_control(most - 2, 'A')});
    out.push_back({"one byte more through two layers, dropped", sized_control(most - 1, 'B'),
                   false});
    // Nearly all ESC, each counted twice. A sequence of ESC alone would not
    // do for the dropped one: the ESC that tmux writes after the envelope
    // before it would complete it in what arrives.
    const std::string escapes((most - 1) / 2, '\x1b');
    out.push_back({"largest sequence of ESC through two layers", "C" + escapes});
    out.push_back({"one byte more of ESC through two layers, dropped", "DD" + escapes, false});
    out.push_back({"wrapped once too few, dropped", sized_control(4096, 'C'), false, 1});
  }
  // Arrives after every case above, so once it is there, any of them that
  // tmux was going to hand on is there too.
  out.push_back({"short CSI", "\x1b[1;31m"});
  return out;
}

} // namespace

int main(int argc, char** argv) {
  const int layers = argc == 3 ? std::atoi(argv[2]) : 0;
  if (layers < 1) {
    std::fprintf(stderr, "usage: %s EXPECTED-FILE LAYERS\n", argv[0]);
    return 2;
  }
  if (!read_start_line()) return 1;
  std::FILE* expected = std::fopen(argv[1], "wb");
  if (expected == nullptr) return 1;
  for (const Wrapped& w : cases(layers)) {
    std::fprintf(expected, "%s\n%zu %s\n", w.name.c_str(), w.control.size(),
                 w.arrives ? "arrives" : "dropped");
    std::fwrite(w.control.data(), 1, w.control.size(), expected);
    std::string envelope = w.control;
    for (int layer = w.missing_layers; layer < layers; ++layer) {
      envelope = tgp_passthrough("tmux", envelope);
    }
    if (!write_all(STDOUT_FILENO, envelope)) return 1;
  }
  std::fclose(expected);
  // The file is complete once its marker exists.
  std::FILE* done = std::fopen((std::string(argv[1]) + ".done").c_str(), "wb");
  if (done == nullptr) return 1;
  std::fclose(done);
  hold_until_input_closes();
  return 0;
}
