// Shows a TGP image by Unicode placeholders, from inside tmux: the
// placeholder recipe of quillon's guide "Graphics through tmux, for native
// code", which shows this file as it is.
#ifndef QUILLON_TESTS_PLACEHOLDER_IMAGE_H
#define QUILLON_TESTS_PLACEHOLDER_IMAGE_H

#include "term_utils.h"
#include "tgp_commands.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Whether the terminal that tmux draws on shows images by placeholders
// (kitty 0.28 and later), from what tmux prints for '#{client_termtype}':
// the terminal's own answer to tmux's version query, "kitty(0.41.1)" from
// kitty, empty where tmux has none (from mlterm, and from any terminal in
// tmux 3.1c). false unless it is kitty's answer, from 0.28 on.
inline bool shows_placeholders(const std::string& termtype) {
  int major = 0;
  int minor = 0;
  return std::sscanf(termtype.c_str(), "kitty(%d.%d", &major, &minor) == 2 &&
         (major > 0 || minor >= 28);
}

// The size of the terminal's cells in pixels.
struct CellSize {
  int width = 0;
  int height = 0;
};

// The cell size, from what tmux prints for '#{client_cell_width}
// #{client_cell_height}', asked with -t "$TMUX_PANE" as where the pane is:
// tmux takes it from the size in pixels that the terminal gives its tty.
// {0, 0} where tmux does not know it: no client attached, or a terminal
// that gives no size in pixels.
inline CellSize cell_size(const std::string& shown) {
  std::istringstream in(shown);
  CellSize cell;
  if (!(in >> cell.width >> cell.height) || cell.width <= 0 || cell.height <= 0) {
    return {};
  }
  return cell;
}

// The rows and columns of cells that an image of `width` x `height` pixels
// covers at its own size: the cells to give its placeholders, in which the
// terminal shows it whole at that size (it fits an image into them keeping
// its shape, centred). At most 64 each, in which a larger image is shown
// smaller; {0, 0} when a size is not known.
struct PlaceholderSize {
  int rows = 0;
  int columns = 0;
};

inline PlaceholderSize placeholder_size(int width, int height, CellSize cell) {
  if (width <= 0 || height <= 0 || cell.width <= 0 || cell.height <= 0) return {};
  const int columns = width / cell.width + (width % cell.width != 0);
  const int rows = height / cell.height + (height % cell.height != 0);
  return {std::min(rows, 64), std::min(columns, 64)};
}

// The diacritics that number a placeholder's row and column, from 0: the
// first 64 of kitty's table (rowcolumn-diacritics.txt).
inline const char* const kPlaceholderDiacritics[] = {
    "\u0305", "\u030D", "\u030E", "\u0310", "\u0312", "\u033D", "\u033E", "\u033F",
    "\u0346", "\u034A", "\u034B", "\u034C", "\u0350", "\u0351", "\u0352", "\u0357",
    "\u035B", "\u0363", "\u0364", "\u0365", "\u0366", "\u0367", "\u0368", "\u0369",
    "\u036A", "\u036B", "\u036C", "\u036D", "\u036E", "\u036F", "\u0483", "\u0484",
    "\u0485", "\u0486", "\u0487", "\u0592", "\u0593", "\u0594", "\u0595", "\u0597",
    "\u0598", "\u0599", "\u059C", "\u059D", "\u059E", "\u059F", "\u05A0", "\u05A1",
    "\u05A8", "\u05A9", "\u05AB", "\u05AC", "\u05AF", "\u05C4", "\u0610", "\u0611",
    "\u0612", "\u0613", "\u0614", "\u0615", "\u0616", "\u0617", "\u0657", "\u0658",
};

// An image's first TGP command, made to give image `id` (1 to 255) a
// virtual placement of `rows` x `columns` cells (at most 64 each) instead
// of showing it; q=2 keeps the terminal's replies from reaching the pane
// as typed input.
inline std::string virtual_placement(const std::string& first, unsigned id,
                                     int rows, int columns) {
  const std::string keys = "U=1,i=" + std::to_string(id) + ",c=" +
                           std::to_string(columns) + ",r=" + std::to_string(rows);
  return with_tgp_keys(first, keys + ",q=2");
}

// An image's TGP commands as as_one_stream() gives them, the first with
// the virtual placement, each in an envelope for each of the `layers` tmux
// the output goes through.
inline std::string placeholder_transmit(const std::vector<std::string>& image,
                                        unsigned id, int rows, int columns,
                                        int layers = 1) {
  std::string out;
  for (std::size_t i = 0; i < image.size(); ++i) {
    std::string command =
        i == 0 ? virtual_placement(image[i], id, rows, columns) : image[i];
    for (int layer = 0; layer < layers; ++layer) {
      command = tgp_passthrough("tmux", command);
    }
    out += command;
  }
  return out;
}

// The text that shows image `id` with its top left corner at the pane's
// row and column `at_row`, `at_column`: cells of U+10EEEE in the foreground
// colour `id`, each marked with its row's and its column's diacritic, so
// that a cell tmux draws again on its own still says which part of the
// image it shows. It is ordinary text: write it as the program writes any.
inline std::string placeholder_cells(unsigned id, int rows, int columns, int at_row,
                                     int at_column) {
  std::string out;
  for (int row = 0; row < rows; ++row) {
    out += "\x1b[" + std::to_string(at_row + row) + ";" + std::to_string(at_column) +
           "H\x1b[38;5;" + std::to_string(id) + "m";
    for (int column = 0; column < columns; ++column) {
      out += "\U0010EEEE";
      out += kPlaceholderDiacritics[row];
      out += kPlaceholderDiacritics[column];
    }
    out += "\x1b[39m";
  }
  return out;
}

#endif
