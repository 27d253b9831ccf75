// The screen suites' image writer: draws the images that encoders made at
// chosen cells of its pane, after a line of text, once a line arrives on
// stdin (at once with no tmux around it), then creates DONE-FILE and waits
// for stdin to close. Each FILE holds one whole sixel or the TGP commands of
// one image (APC G ... ST each), as the encoder wrote them.
//
// The first word says how the images get to the terminal. `direct`: with no
// tmux, the pane taken to start at -o ROW,COL, so that the suites can
// compare the two screens. `placed`: through tmux by the guide's recipes
// (placed_image.h, tgp_commands.h, placeholder_image.h). `choose`: draws
// nothing, and writes to DONE-FILE the recipe the guide chooses for the
// terminal, the cell size tmux gives and what tmux said of the terminal.
//
// The options make the sessions of tests/screen/sessions.py, each what a
// program a user runs may meet:
//   -s LINES  text that scrolls the pane, in the same write as the images;
//   -S LINES  once they are drawn, lines at the pane's foot that scroll it:
//             with no tmux at once, through tmux once another line arrives;
//   -w        the images only once a second line arrives, as a program that
//             draws a while after it started, the pane's cell asked then;
//   -u        TGP by Unicode placeholders, at the size the encoder gave;
//             -x then writes the cells alone, sending no image;
//   -c        placeholders sized from the image's pixels and the cell size
//             (with no -u: each TGP image at its own size, c=0,r=0);
//   -n        a tmux nested in another: every envelope wrapped twice, and
//             the outer pane's cell added;
//   -1        TGP with no tmux as the recipes send it (as_one_stream);
//   -p        at the pace tmux before 3.3 needs, as the guide's program
//             writes (write_out() of kept_image.h);
//   -r        draws them again when tmux draws the pane again, by the guide's
//             loop (kept_image.h), until tmux closes the pane; creates
//             DONE-FILE.redrawn after each time;
//   -k        sends them again once tmux has thrown output away for a client
//             (#{client_discarded}), as that loop does.
// Through tmux it asks the `tmux` on its PATH, as the guide's program does.
// Usage: quillon_image_writer direct|placed|choose sixel|tgp DONE-FILE [-o ROW,COL]
//          [-s LINES] [-S LINES] [-w] [-u] [-x] [-c] [-n] [-1] [-r] [-k] [-p]
//          [FILE ROW COL]...
#include "kept_image.h"
#include "options.h"
#include "placed_image.h"
#include "placeholder_image.h"
#include "term_utils.h"
#include "tgp_commands.h"
#include "tgp_image.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The terminal's cell size as tmux says it.
CellSize tmux_cell_size() {
  return cell_size(pane_says("#{client_cell_width} #{client_cell_height}"));
}

// The terminal's cell size, from the size of the terminal that `fd` is in
// cells and in pixels; {0, 0} where it gives none.
CellSize tty_cell_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return {size.ws_xpixel / size.ws_col, size.ws_ypixel / size.ws_row};
}

// Creates the empty file `path`, which a suite waits for.
bool create_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  return file != nullptr && std::fclose(file) == 0;
}

// choose: the recipe the guide chooses, the cell size and what tmux said of
// the terminal, written whole before DONE-FILE appears, which its reader
// waits for.
int choose(const Options& options) {
  if (!read_start_line()) return 1;
  const std::string termtype = pane_says("#{client_termtype}");
  const CellSize cell = tmux_cell_size();
  const std::string part = options.done_file + ".part";
  std::FILE* done = std::fopen(part.c_str(), "wb");
  if (done == nullptr) return 1;
  std::fprintf(done, "%s %dx%d %s", shows_placeholders(termtype) ? "placeholders" : "cursor",
               cell.width, cell.height, termtype.c_str());
  if (std::fclose(done) != 0 || std::rename(part.c_str(), options.done_file.c_str()) != 0) {
    return 1;
  }
  hold_until_input_closes();
  return 0;
}

struct Image {
  std::vector<std::string> sequences;
  int row;
  int column;
};

// The images of the command line, each as the sequences it is sent in;
// false if one cannot be read or holds none.
bool read_images(const Options& options, std::vector<Image>& images) {
  for (const Options::Placement& placement : options.placements) {
    std::ifstream in(placement.file, std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> sequences{data};
    if (options.format == "tgp") {
      sequences = options.one_stream ? as_one_stream(tgp_commands(data)) : tgp_commands(data);
    }
    if (!in || sequences.empty()) return false;
    images.push_back({sequences, placement.row, placement.column});
  }
  return true;
}

// The line of text before the images, and `scroll_lines` more, starting at
// `text`, with the cursor hidden so that neither screen shows it.
std::string text_before(const Options& options, Cell text) {
  std::string out = "\x1b[?25l\x1b[" + std::to_string(text.row) + ";" +
                    std::to_string(text.column) +
                    "Hquillon: the text written before the images\r\n";
  for (int line = 1; line <= options.scroll_lines; ++line) {
    out += std::string(text.column - 1, ' ') + "quillon: line " + std::to_string(line) + "\r\n";
  }
  return out;
}

// What -S writes: `lines` lines from the pane's last row, which scroll the
// pane as a program's output does once it has drawn.
std::string printed_after(int lines) {
  std::string out = "\x1b[999;1H";
  for (int line = 1; line <= lines; ++line) out += "\r\nquillon: printed after the images";
  return out;
}

// direct and placed: the text, then the images, then what -S, -r and -k ask.
int draw(const Options& options, const std::vector<Image>& images) {
  const bool direct = options.how == "direct";
  Cell origin = options.origin;
  const auto ask_origin = [&] {
    origin = pane_origin(pane_says("#{pane_top} #{pane_left} #{status} #{status-position}"));
    if (options.nested) origin = nested_cell(outer_origin(outer_tmux_socket()), origin);
  };
  if (!direct) {
    if (!read_start_line()) return 1;
    // Placeholder cells are the pane's own text, placed in the pane.
    if (options.placeholders) origin = Cell{};
    if (!options.draw_later && !options.placeholders) ask_origin();
  }
  // Positions inside the pane are written as the outer terminal's with no
  // tmux, and as the pane's through it.
  std::string out = text_before(options, direct ? origin : Cell{});
  if (options.draw_later && !direct) {
    if (!write_out(out, options.paced) || !read_start_line()) return 1;
    out.clear();
    if (!options.placeholders) ask_origin();
  }
  // The images by the cursor recipe at their cells from `origin`, each
  // with the same id every time they are drawn.
  const int layers = options.nested ? 2 : 1;
  const auto placed = [&] {
    std::string drawn;
    unsigned id = 0;
    for (const Image& image : images) {
      const Cell at{origin.row + image.row - 1, origin.column + image.column - 1};
      drawn += placed_image(image.sequences, at, ++id, layers);
    }
    return drawn;
  };
  // The guide's loop (kept_image.h) draws them again; its hooks are set,
  // and the signals caught, before they are sent.
  const bool redraw = options.redraw && !direct;
  const bool resend = options.resend_dropped && !direct;
  sigset_t waiting;
  if (redraw || resend) waiting = catch_signals();
  std::optional<RedrawHooks> hooks;
  if (redraw && !hooks.emplace().set()) return 1;
  // The placeholder images as sent: a terminal that did not get them (a
  // client attached since) needs them again, while tmux draws the cells.
  std::string transmitted;
  std::string placeholder_text;
  CellSize cell;
  if (options.by_pixels) cell = direct ? tty_cell_size(STDOUT_FILENO) : tmux_cell_size();
  unsigned id = 0;
  for (const Image& image : images) {
    const Cell at{origin.row + image.row - 1, origin.column + image.column - 1};
    if (options.placeholders) {
      const std::string& first = image.sequences.front();
      int rows = tgp_key(first, "r");
      int columns = tgp_key(first, "c");
      if (options.by_pixels) {
        const PlaceholderSize size =
            placeholder_size(tgp_key(first, "s"), tgp_key(first, "v"), cell);
        rows = size.rows;
        columns = size.columns;
      }
      if (rows <= 0 || columns <= 0) return 1;
      ++id;
      if (direct && !options.cells_alone) {
        // The same commands and text with no tmux: unwrapped.
        for (std::size_t i = 0; i < image.sequences.size(); ++i) {
          out += i == 0 ? virtual_placement(image.sequences[i], id, rows, columns)
                        : image.sequences[i];
        }
      } else if (!options.cells_alone) {
        const std::string sent = placeholder_transmit(image.sequences, id, rows, columns, layers);
        transmitted += sent;
        out += sent;
      }
      const std::string shown = placeholder_cells(id, rows, columns, at.row, at.column);
      placeholder_text += shown;
      out += shown;
    } else if (direct) {
      out += "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H";
      for (std::size_t i = 0; i < image.sequences.size(); ++i) {
        // c=0 and r=0 are the keys' defaults: the image at its own size.
        out += i == 0 && options.by_pixels ? with_tgp_keys(image.sequences[i], "c=0,r=0")
                                           : image.sequences[i];
      }
    }
  }
  if (!direct && !options.placeholders) out += placed();
  const auto draw_again = [&] {
    if (options.placeholders) {
      return write_out(transmitted + placeholder_text, options.paced);
    }
    ask_origin();
    return write_out(placed(), options.paced);
  };
  const std::string thrown_before = redraw || resend ? thrown_away() : "";
  if (!write_out(out, options.paced) || !create_file(options.done_file)) {
    return 1;
  }
  if (options.scroll_after > 0 && ((!direct && !read_start_line()) ||
                                   !write_out(printed_after(options.scroll_after), false))) {
    return 1;
  }
  if (redraw) {
    // Until tmux closes the pane (SIGHUP), noting each time in DONE-FILE.redrawn.
    const std::string redrawn = options.done_file + ".redrawn";
    return keep_drawn(*hooks, waiting, [&] { return draw_again() && create_file(redrawn); },
                      thrown_before) != 0
               ? 0
               : 1;
  }
  if (resend && !draw_again_if_thrown_away(draw_again, thrown_before, waiting)) return 1;
  hold_until_input_closes();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) return usage(argv[0]);
  if (options->how == "choose") return choose(*options);
  std::vector<Image> images;
  if (!read_images(*options, images)) return 1;
  return draw(*options, images);
}
