// Draws the images that encoders made at chosen cells, after a line of
// text, once a line arrives on stdin (at once when run with no tmux around
// it), then creates DONE-FILE and waits for stdin to close. Each FILE holds
// either one whole sixel or the TGP commands of one image (APC G ... ST
// each), as the encoder wrote them; with no FILE only the text is written.
// How the images get to the terminal:
//   direct    with no tmux: each image's cursor position, then the image;
//   placed    through tmux, by the native-code article's recipe (placed_image.h).
// Usage: quillon_image_writer direct|placed sixel|tgp DONE-FILE
//          [FILE ROW COL]...
#include "placed_image.h"
#include "term_utils.h"
#include "tgp_image.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    std::vector<std::string> sequences;
    int row;
    int column;
  };
  std::vector<Image> images;
  for (int arg = 4; arg < argc; arg += 3) {
    std::ifstream in(argv[arg], std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Image image{format == "tgp" ? tgp_commands(data) : std::vector<std::string>{data},
                std::atoi(argv[arg + 1]), std::atoi(argv[arg + 2])};
    if (!in || image.sequences.empty()) return 1;
    images.push_back(image);
  }

  if (how != "direct" && !read_start_line()) return 1;
  // The cursor stays hidden, so that neither screen shows it; the text comes
  // first, as a caller's output would.
  std::string out = "\x1b[?25l\x1b[1;1Hquillon: the text written before the images\r\n";
  for (const Image& image : images) {
    if (how == "direct") {
      out += "\x1b[" + std::to_string(image.row) + ";" + std::to_string(image.column) + "H";
      for (const std::string& s : image.sequences) out += s;
      continue;
    }
    out += placed_image(image.sequences, image.row, image.column);
  }
  if (!write_all(STDOUT_FILENO, out)) return 1;
  std::FILE* done = std::fopen(argv[3], "wb");
  if (done == nullptr) return 1;
  std::fclose(done);
  hold_until_input_closes();
  return 0;
}
