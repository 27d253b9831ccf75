// The recipe of quillon's guide "Graphics through tmux, for native code"
// for a sixel that tmux draws itself. tmux 3.4 and later, when built with
// sixel (Debian's are), take a sixel a pane writes as part of the pane: no
// envelope, no passthrough; tmux draws it again whenever it draws the pane
// (another window, copy mode, a client that attaches, even one that was
// not there when it was sent), and drops it when the pane changes size.
// Before 3.6 it draws it padded to a multiple of six rows, over the
// image's own size, in colours of its own: the recipe takes it from 3.6.
// The guide shows this file as it is.
#ifndef QUILLON_TESTS_TMUX_SIXEL_H
#define QUILLON_TESTS_TMUX_SIXEL_H

#include "kept_image.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>
#include <string>

// What the terminal of `fd` answers to the primary device attributes query
// (ESC [ c), up to its final 'c'; "" if it says nothing for `milliseconds`.
inline std::string device_attributes(int fd, int milliseconds) {
  termios was{};
  if (tcgetattr(fd, &was) != 0) return "";
  termios raw = was;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return "";
  std::string answer;
  if (write(fd, "\x1b[c", 3) == 3) {
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    while (byte != 'c' && poll(&ready, 1, milliseconds) == 1 && read(fd, &byte, 1) == 1) {
      answer += byte;
    }
  }
  tcsetattr(fd, TCSANOW, &was);
  return answer;
}

// Whether tmux, 3.6 or later, draws a sixel written to the pane itself,
// at the sixel's own size: tmux names sixel (4) in its own answer to the
// query for its panes only when it is built with it; the attached client's
// terminal must show sixel (`#{client_termfeatures}`: tmux draws a text
// stand-in in one that does not); and the window's cells must be the
// client's. tmux measures the sixel in the window's cells and scales it to
// each client's, and takes the window's size in pixels from its largest
// client only when the window changes size in cells, 16 x 32 pixels until
// then: a session made detached keeps that. With no client attached there
// is none to compare with. Needs in_tmux_pane().
inline bool tmux_draws_sixel() {
  if (tmux_older_than(3, 6)) return false;
  const std::string features = pane_says("#{client_termfeatures}");
  if (("," + features + ",").find(",sixel,") == std::string::npos) return false;
  const std::string cells = pane_says("#{client_cell_width}x#{client_cell_height}");
  if (cells != pane_says("#{window_cell_width}x#{window_cell_height}")) return false;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  const std::string answer = device_attributes(tty, 1000);
  close(tty);
  if (answer.compare(0, 3, "\x1b[?") != 0 || answer.back() != 'c') return false;
  std::istringstream attributes(answer.substr(3, answer.size() - 4));
  for (std::string attribute; std::getline(attributes, attribute, ';');) {
    if (attribute == "4") return true;
  }
  return false;
}

// The sixel at row `row`, column `column` of the pane, counted from 1, as
// tmux draws it itself: the cursor moved there, then the sixel as the
// encoder wrote it.
inline std::string tmux_sixel_at(const std::string& sixel, int row, int column) {
  return cursor_to({row, column}) + sixel;
}

#endif
