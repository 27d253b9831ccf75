// The image writer's command line (image_writer.cpp has its usage), parsed
// into one struct.
#ifndef QUILLON_TESTS_SCREEN_WRITER_OPTIONS_H
#define QUILLON_TESTS_SCREEN_WRITER_OPTIONS_H

#include "placed_image.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// What the command line asks for.
struct Options {
  std::string how;
  std::string format;
  std::string done_file;
  // Kept only for `direct`; through tmux, draw() replaces it with the pane's own cell or the
  // default Cell.
  Cell origin;
  int scroll_lines = 0;
  int scroll_after = 0;
  bool paced = false;
  bool draw_later = false;
  bool placeholders = false;
  bool cells_alone = false;
  bool by_pixels = false;
  bool nested = false;
  bool one_stream = false;
  bool redraw = false;
  bool resend_dropped = false;
  // Row and column count from 1 at the origin: with origin 3,5, a placement at 2,4 is drawn at row
  // 4, column 8.
  struct Placement {
    std::string file;
    int row;
    int column;
  };
  // Kept in command-line order, which draw() follows when it numbers the image ids from 1.
  std::vector<Placement> placements;
};

// Gives nullopt for a command line it cannot take, on which main() prints the usage and exits with
// 2.
inline std::optional<Options> parse(int argc, char** argv) {
  if (argc < 4) return std::nullopt;
  Options options;
  options.how = argv[1];
  options.format = argv[2];
  options.done_file = argv[3];
  if ((options.how != "direct" && options.how != "placed" && options.how != "choose") ||
      (options.format != "sixel" && options.format != "tgp")) {
    return std::nullopt;
  }
  // Through tmux the TGP commands always go as the recipes send them.
  options.one_stream = options.how != "direct";
  // Options stop at the first FILE ("+"), which getopt reads from argv[3] on.
  optind = 1;
  // getopt skips the first element it is given, here DONE-FILE, as it would a program name.
  for (int option; (option = getopt(argc - 3, argv + 3, "+o:s:S:pwuxcn1rk")) != -1;) {
    switch (option) {
    case 'o':
      if (std::sscanf(optarg, "%d,%d", &options.origin.row, &options.origin.column) != 2) {
        return std::nullopt;
      }
      break;
    case 's': options.scroll_lines = std::atoi(optarg); break;
    case 'S': options.scroll_after = std::atoi(optarg); break;
    case 'p': options.paced = true; break;
    case 'w': options.draw_later = true; break;
    case 'u': options.placeholders = true; break;
    case 'x': options.cells_alone = true; break;
    case 'c': options.by_pixels = true; break;
    case 'n': options.nested = true; break;
    case '1': options.one_stream = true; break;
    case 'r': options.redraw = true; break;
    case 'k': options.resend_dropped = true; break;
    // getopt returns '?' for an unknown option or a missing argument.
    default: return std::nullopt;
    }
  }
  // optind counts from argv[3]: after `-o 3,5` alone it is 3, so the first FILE is argv[6].
  const int first = 3 + optind;
  // No FILE at all is accepted, as `choose` needs none.
  if ((argc - first) % 3 != 0) return std::nullopt;
  for (int arg = first; arg < argc; arg += 3) {
    options.placements.push_back({argv[arg], std::atoi(argv[arg + 1]), std::atoi(argv[arg + 2])});
  }
  return options;
}

inline int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s direct|placed|choose sixel|tgp DONE-FILE [-o ROW,COL] [-s LINES] "
               "[-w] [-u] [-x] [-c] [-n] [-1] [-r] [-k] [-p] [FILE ROW COL]...\n",
               program);
  return 2;
}

#endif
