// Writes control strings wrapped by tgp_passthrough("tmux", ...) to stdout,
// for a tmux running on a terminal that records what tmux hands on. It
// starts once a line arrives on stdin, so that tmux's client is attached
// before the first envelope, and writes each wrapped control string to the
// file named by its argument as three parts: its case, its length, its
// bytes, the first two each on a line of its own, and marks the file
// complete with a second file named like it plus ".done". Then it waits for stdin
// to close, so that tmux keeps the pane until it is stopped.
#include "term_utils.h"
#include "tgp_image.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

struct Wrapped {
  std::string name;
  std::string control;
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

std::vector<Wrapped> cases() {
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
  out.push_back({"short CSI", "\x1b[1;31m"});
  return out;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXPECTED-FILE\n", argv[0]);
    return 2;
  }
  char line[64];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
  std::FILE* expected = std::fopen(argv[1], "wb");
  if (expected == nullptr) return 1;
  for (const Wrapped& w : cases()) {
    std::fprintf(expected, "%s\n%zu\n", w.name.c_str(), w.control.size());
    std::fwrite(w.control.data(), 1, w.control.size(), expected);
    if (!write_all(STDOUT_FILENO, tgp_passthrough("tmux", w.control))) return 1;
  }
  std::fclose(expected);
  // The file is complete once its marker exists.
  std::FILE* done = std::fopen((std::string(argv[1]) + ".done").c_str(), "wb");
  if (done == nullptr) return 1;
  std::fclose(done);
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  return 0;
}
