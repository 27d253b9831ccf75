// Sends a 64 x 48 test image, its left half red and its right half blue,
// through tgp_passthrough("tmux", ...) at the top left of the screen, once a
// line arrives on stdin. Mode "chunks" wraps each 4096-byte transmit command
// in an envelope of its own, as a caller must past tmux's 1 MiB limit; mode
// "whole" wraps all of them in one. A line of text under the image says
// which. -p writes it at the pace tmux before 3.3 needs (write_out() of
// kept_image.h). Then it waits for stdin to close.
#include "kept_image.h"
#include "term_utils.h"
#include "tgp_image.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string mode;
  bool paced = false;
  if (!drawer_arguments(argc, argv, {"chunks", "whole"}, mode, paced)) {
    std::fprintf(stderr, "usage: %s chunks|whole [-p]\n", argv[0]);
    return 2;
  }
  constexpr int width = 64;
  constexpr int height = 48;
  std::string rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb += x < width / 2 ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3);
    }
  }
  if (!read_start_line()) return 1;
  std::string out = "\x1b[H";
  std::string whole;
  for (const std::string& command : transmit_commands(rgb, width, height)) {
    if (mode == "chunks") {
      out += tgp_passthrough("tmux", command);
    } else {
      whole += command;
    }
  }
  if (mode == "whole") out += tgp_passthrough("tmux", whole);
  // A caption under the image, for whoever looks at the screenshot. tmux
  // does not know that the image moved the outer terminal's cursor, so the
  // caption goes on rows of its own below the image.
  out += "\r\n\r\n\r\n\r\n" +
         std::string(mode == "chunks" ? "tgp_passthrough(): one envelope per chunk"
                                      : "tgp_passthrough(): one envelope for all") +
         "\r\n";
  if (!write_out(out, paced)) return 1;
  hold_until_input_closes();
  return 0;
}
