// Writes control strings wrapped by tgp_passthrough("tmux", ...) to stdout,
// for a tmux running on a terminal that records what tmux hands on. It
// starts once a line arrives on stdin, so that tmux's client is attached
// before the first envelope, and writes each wrapped control string to the
// file named by its argument as three parts: its case, its length, its
// bytes, the first two each on a line of its own, and marks the file
// complete with a second file named like it plus ".done". Then it waits for stdin
// to close, so that tmux keeps the pane until it is stopped.
#include "term_utils.h"

#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

struct Wrapped {
  std::string name;
  std::string control;
};

std::string base64(const std::string& bytes) {
  static const char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
    unsigned v = static_cast<unsigned char>(bytes[at]) << 16;
    if (n > 1) v |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (n > 2) v |= static_cast<unsigned char>(bytes[at + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += n > 1 ? digits[(v >> 6) & 63] : '=';
    out += n > 2 ? digits[v & 63] : '=';
  }
  return out;
}

// A width x height RGB image, a gradient with stripes, in TGP transmit
// commands of 4096 base64 bytes each.
std::vector<std::string> image_chunks(int width, int height) {
  std::string pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels += static_cast<char>(x * 255 / width);
      pixels += static_cast<char>(y * 255 / height);
      pixels += static_cast<char>(x % 16 < 8 ? 0x00 : 0xff);
    }
  }
  const std::string data = base64(pixels);
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < data.size(); at += 4096) {
    const bool last = at + 4096 >= data.size();
    std::string keys = at == 0 ? "a=T,f=24,s=" + std::to_string(width) + ",v=" +
                                     std::to_string(height) + ","
                               : "";
    chunks.push_back("\x1b_G" + keys + "m=" + (last ? "0" : "1") + ";" +
                     data.substr(at, 4096) + "\x1b\\");
  }
  return chunks;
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

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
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
