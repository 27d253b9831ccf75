// The native-code article's recipe for drawing an image at a chosen cell
// through tmux, word for word: screen.py checks that the article
// (vignettes/articles/native-code.Rmd) still shows this text.
#ifndef QUILLON_TESTS_PLACED_IMAGE_H
#define QUILLON_TESTS_PLACED_IMAGE_H

#include "term_utils.h"

#include <string>
#include <vector>

// `image`: one whole sixel, or an image's TGP transmit commands (4096 base64
// bytes each, the last with m=0). `row` and `column` count from 1, on the
// outer terminal's screen.
inline std::string placed_image(const std::vector<std::string>& image, int row, int column) {
  const std::string cursor = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  std::string out;
  for (std::size_t i = 0; i < image.size(); ++i) {
    // The last command is the one that puts the image on the screen; tmux
    // has moved the cursor by then, so the position goes in its envelope.
    const bool last = i + 1 == image.size();
    out += tgp_passthrough("tmux", last ? cursor + image[i] : image[i]);
  }
  return out;
}

#endif
