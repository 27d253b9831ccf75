// Sends a 64 x 48 sixel test image, its left half red and its right half
// blue, through tgp_passthrough("tmux", ...) once a line arrives on stdin.
// Mode "one" sends the image in one envelope; mode "two" sends it as two
// complete images in an envelope each, the red half and then the blue half,
// the second drawn over the first with its unset pixels left transparent, so
// that only both together show the test image. A sixel is never split
// across envelopes: after each one tmux resets the terminal, which would end
// a sixel left open. A line of text under the image says which mode it is.
// -p writes it at the pace tmux before 3.3 needs (write_out() of
// kept_image.h). Then it waits for stdin to close.
#include "kept_image.h"
#include "term_utils.h"
#include "tgp_image.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// A whole sixel image, 64 x 48 in eight bands of six rows, with colour 0
// pure red and colour 1 pure blue (in percent), each half drawn or left
// unset ('?'). P2 = 1 leaves unset pixels as the screen had them.
std::string sixel_image(bool red_half, bool blue_half) {
  std::string out = "\x1bP0;1;0q\"1;1;64;48#0;2;100;0;0#1;2;0;0;100";
  for (int band = 0; band < 8; ++band) {
    out += red_half ? "#0!32~" : "!32?";
    if (blue_half) out += "#1!32~";
    if (band < 7) out += '-';
  }
  return out + "\x1b\\";
}

} // namespace

int main(int argc, char** argv) {
  std::string mode;
  bool paced = false;
  if (!drawer_arguments(argc, argv, {"one", "two"}, mode, paced)) {
    std::fprintf(stderr, "usage: %s one|two [-p]\n", argv[0]);
    return 2;
  }
  if (!read_start_line()) return 1;
  std::string out;
  if (mode == "one") {
    out += tgp_passthrough("tmux", sixel_image(true, true));
  } else {
    out += tgp_passthrough("tmux", sixel_image(true, false));
    out += tgp_passthrough("tmux", sixel_image(false, true));
  }
  // tmux does not know where the image left the cursor, so the caption goes
  // on rows of its own below the image.
  out += "\x1b[6;1H" +
         std::string(mode == "one" ? "tgp_passthrough(): one sixel, one envelope"
                                   : "tgp_passthrough(): two sixels, an envelope each") +
         "\r\n";
  if (!write_out(out, paced)) return 1;
  hold_until_input_closes();
  return 0;
}
