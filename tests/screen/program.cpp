// Draws the image an encoder wrote to its input, TGP or sixel, at row 8,
// column 30 of its tmux pane. A sixel that tmux draws itself it leaves to
// tmux, and exits; any other image it keeps there until it is interrupted.
#include "kept_image.h"
#include "placed_image.h"
#include "placeholder_image.h"
#include "tgp_commands.h"
#include "tmux_sixel.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main() {
  if (!in_tmux_pane()) {
    std::fprintf(stderr,
                 "program: not in a tmux pane (TMUX and TMUX_PANE are unset)\n");
    return 2;
  }
  const std::string data{std::istreambuf_iterator<char>(std::cin), {}};
  const bool sixel =
      data.compare(0, 2, "\x1bP") == 0 && data.find('q') != std::string::npos;
  if (sixel && tmux_draws_sixel()) {
    return write_out(tmux_sixel_at(data, 8, 30), false) ? 0 : 1;
  }
  const std::vector<std::string> image =
      sixel ? std::vector<std::string>{data} : as_one_stream(tgp_commands(data));
  if (image.empty()) {
    std::fprintf(stderr, "program: the input is neither TGP commands nor a sixel\n");
    return 2;
  }
  const bool paced = tmux_older_than(3, 3);
  const std::string outer = outer_tmux_socket();
  const int layers = outer.empty() ? 1 : 2;
  // Placeholders where the terminal shows them: tmux keeps them as the
  // pane's text, and they move with it.
  const bool by_placeholders =
      !sixel && shows_placeholders(pane_says("#{client_termtype}"));
  PlaceholderSize size;
  if (by_placeholders) {
    size = placeholder_size(
        tgp_key(image[0], "s"), tgp_key(image[0], "v"),
        cell_size(pane_says("#{client_cell_width} #{client_cell_height}")));
    if (size.rows <= 0 || size.columns <= 0) {
      std::fprintf(stderr, "program: tmux gives no cell size for this terminal yet\n");
      return 2;
    }
  }
  const auto draw = [&] {
    if (by_placeholders) {
      return write_out(placeholder_transmit(image, 1, size.rows, size.columns, layers) +
                           placeholder_cells(1, size.rows, size.columns, 8, 30),
                       paced);
    }
    // Where the pane is, asked just before each draw: a split moves it.
    Cell origin =
        pane_origin(pane_says("#{pane_top} #{pane_left} #{status} #{status-position}"));
    if (layers == 2) origin = nested_cell(outer_origin(outer), origin);
    return write_out(
        placed_image(image, {origin.row + 7, origin.column + 29}, 1, layers), paced);
  };
  // Set before the image is first sent, so that a client that attaches at
  // any time after is told.
  const sigset_t waiting = catch_signals();
  RedrawHooks hooks;
  if (!hooks.set()) {
    hooks.remove();
    return 1;
  }
  const std::string thrown_before = thrown_away();
  if (!draw()) {
    hooks.remove();
    return 1;
  }
  const int ended_by = keep_drawn(hooks, waiting, draw, thrown_before);
  if (ended_by == 0) return 1;
  // Ends as the signal would have ended it, once the hooks are off.
  std::signal(ended_by, SIG_DFL);
  sigset_t all;
  sigemptyset(&all);
  sigaddset(&all, ended_by);
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
  std::raise(ended_by);
  return 128 + ended_by;
}
