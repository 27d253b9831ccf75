// Draws an image with its top left corner at a chosen cell of the program's
// pane, from inside tmux: the cursor recipe of quillon's guide "Graphics
// through tmux, for native code", which shows this file as it is.
#ifndef QUILLON_TESTS_PLACED_IMAGE_H
#define QUILLON_TESTS_PLACED_IMAGE_H

#include "term_utils.h"
#include "tgp_commands.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// A cell of the outer terminal's screen; rows and columns count from 1.
struct Cell {
  int row = 1;
  int column = 1;
};

// The cell at the top left of the program's pane, from what tmux prints
// for '#{pane_top} #{pane_left} #{status} #{status-position}', asked with
// `tmux display -p -t "$TMUX_PANE"` (without -t, tmux answers for the
// window's active pane). The pane's offset counts from the window, and
// the window starts below the status lines when they are at the top ("on"
// is one line, "2" to "5" that many). {1, 1} when the text is not that.
inline Cell pane_origin(const std::string& shown) {
  std::istringstream in(shown);
  int top = 0;
  int left = 0;
  std::string status;
  std::string position;
  if (!(in >> top >> left >> status >> position)) return {};
  const int lines = status == "on" ? 1 : std::atoi(status.c_str());
  return {1 + top + (position == "top" ? lines : 0), 1 + left};
}

// In a tmux nested in another on the same machine, the cell at the top
// left of the outer pane that the inner tmux's client draws in: the line
// for `client_tty` (what the inner tmux prints for '#{client_tty}') among
// what the outer one prints for 'list-panes -a -F "#{pane_tty} #{pane_top}
// #{pane_left} #{status} #{status-position}"'. {1, 1} when no line is for
// that tty: the client is not in a pane of that tmux.
inline Cell outer_pane_origin(const std::string& panes, const std::string& client_tty) {
  std::istringstream lines(panes);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, client_tty.size() + 1, client_tty + " ") == 0) {
      return pane_origin(line.substr(client_tty.size() + 1));
    }
  }
  return {};
}

// The inner pane's cell `inner` on the screen, when that pane's tmux draws
// from the cell `outer`.
inline Cell nested_cell(Cell outer, Cell inner) {
  return {outer.row + inner.row - 1, outer.column + inner.column - 1};
}

// The cursor moved to `at`.
inline std::string cursor_to(Cell at) {
  return "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H";
}

// `image`: one whole sixel, or an image's TGP commands as as_one_stream()
// gives them. `id`: for TGP, a number from 1 to
// 4294967295 that no other image of the caller's has at the time.
// `layers`: how many tmux the output goes through, each taking off an
// envelope.
inline std::string placed_image(const std::vector<std::string>& image, Cell at,
                                unsigned id, int layers = 1) {
  const std::string cursor = cursor_to(at);
  std::string out;
  for (std::size_t i = 0; i < image.size(); ++i) {
    std::string command = image[i];
    // An image with an id stays when text scrolls the screen while it
    // arrives; q=2 keeps the terminal's replies from reaching the pane as
    // typed input.
    if (i == 0 && command.compare(0, 3, "\x1b_G") == 0) {
      command = with_tgp_keys(command, "i=" + std::to_string(id) + ",q=2");
    }
    // The last command is the one that puts the image on the screen; tmux
    // has moved the cursor by then, so the position goes in its envelope.
    if (i + 1 == image.size()) command = cursor + command;
    for (int layer = 0; layer < layers; ++layer) {
      command = tgp_passthrough("tmux", command);
    }
    out += command;
  }
  return out;
}

#endif
