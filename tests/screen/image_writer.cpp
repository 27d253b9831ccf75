// Draws the images that encoders made at chosen cells, after a line of
// text, once a line arrives on stdin (at once when run with no tmux around
// it), then creates DONE-FILE and waits for stdin to close. Each FILE holds
// either one whole sixel or the TGP commands of one image (APC G ... ST
// each), as the encoder wrote them; with no FILE only the text is written.
// How the images get to the terminal:
//   direct    with no tmux: each image's cursor position, then the image;
//   placed    through tmux: each TGP command in an envelope of its own, with
//             the cursor position inside the envelope of the image's last
//             command, the one that puts it on the screen; a sixel in one
//             envelope behind its cursor position. tmux writes an envelope
//             out ahead of pane output it has not drawn yet, and moves the
//             cursor to the top left after it, so that a cursor position
//             written as pane output may not be where the image lands.
// Usage: quillon_image_writer direct|placed sixel|tgp DONE-FILE
//          [FILE ROW COL]...
#include "term_utils.h"
#include "tgp_image.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> tgp_commands(const std::string& data) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = data.find("\x1b_G", at)) != std::string::npos) {
    const std::size_t end = data.find("\x1b\\", at);
    if (end == std::string::npos) break;
    out.push_back(data.substr(at, end + 2 - at));
    at = end + 2;
  }
  return out;
}

} // namespace

int main(int argc, char** argv) {
  const std::string how = argc >= 4 ? argv[1] : "";
  const std::string format = argc >= 4 ? argv[2] : "";
  if ((how != "direct" && how != "placed") || (format != "sixel" && format != "tgp") ||
      (argc - 4) % 3 != 0) {
    std::fprintf(stderr, "usage: %s direct|placed sixel|tgp DONE-FILE [FILE ROW COL]...\n",
                 argv[0]);
    return 2;
  }
  struct Image {
    std::string cursor;
    std::vector<std::string> sequences;
  };
  std::vector<Image> images;
  for (int arg = 4; arg < argc; arg += 3) {
    std::ifstream in(argv[arg], std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Image image{std::string("\x1b[") + argv[arg + 1] + ";" + argv[arg + 2] + "H",
                format == "tgp" ? tgp_commands(data) : std::vector<std::string>{data}};
    if (!in || image.sequences.empty()) return 1;
    images.push_back(image);
  }

  if (how != "direct" && !read_start_line()) return 1;
  // The cursor stays hidden, so that neither screen shows it; the text comes
  // first, as a caller's output would.
  std::string out = "\x1b[?25l\x1b[1;1Hquillon: the text written before the images\r\n";
  for (const Image& image : images) {
    if (how == "direct") {
      out += image.cursor;
      for (const std::string& s : image.sequences) out += s;
      continue;
    }
    for (std::size_t i = 0; i < image.sequences.size(); ++i) {
      const bool last = i + 1 == image.sequences.size();
      out += tgp_passthrough("tmux", (last ? image.cursor : "") + image.sequences[i]);
    }
  }
  if (!write_all(STDOUT_FILENO, out)) return 1;
  std::FILE* done = std::fopen(argv[3], "wb");
  if (done == nullptr) return 1;
  std::fclose(done);
  hold_until_input_closes();
  return 0;
}
