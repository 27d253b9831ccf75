// Draws the images that encoders made at chosen cells of its pane, after a
// line of text, once a line arrives on stdin (at once when run with no tmux
// around it), then creates DONE-FILE and waits for stdin to close. Each FILE
// holds either one whole sixel or the TGP commands of one image (APC G ...
// ST each), as the encoder wrote them; with no FILE only the text is
// written. How the images get to the terminal:
//   direct    with no tmux: the pane is taken to start at the cell given by
//             -o ROW,COL (1,1 unless given); each image's cursor position,
//             then the image, TGP as the encoder wrote it, or with -1 as
//             the recipes send it (as_one_stream);
//   placed    through tmux, by the native-code article's recipe
//             (placed_image.h, tgp_commands.h), with the pane's cell asked
//             of the tmux program given by -t;
//   choose    through tmux, draws nothing: writes to DONE-FILE the recipe
//             the article chooses for the terminal ("placeholders" or
//             "cursor"), the cell size tmux gives ("9x20", "0x0" where it
//             has none), then what tmux said of it (#{client_termtype}).
// -s LINES writes that many lines of text, which scroll the pane, between
// the first line and the images, in the same write. -w writes the text
// first and the images once a second line arrives (through tmux), as a
// program that draws a while after it started does; the pane's cell is
// asked just before they are drawn, as the recipe says. -u shows TGP
// images by Unicode placeholders instead (placeholder_image.h), at the
// size in cells the encoder gave: through tmux, nothing is asked; -x then
// writes the placeholder cells alone, sending no image. -c sizes them
// from the image's pixels (s=, v=) and the cell size instead, asked of the
// tmux program given by -t (of the terminal with no tmux); with no -u, it
// draws each TGP image at its own size, with c=0,r=0. -n: the
// tmux is nested in another on this machine, so each envelope is wrapped
// twice and the cursor recipe adds where the outer pane starts, as the
// article says to ask it. -p MS
// writes it all 4096 bytes at a time, MS milliseconds apart, as tmux before
// 3.3 needs. -r draws the images again, asking where the pane is, whenever
// the pane changes size once they are drawn (SIGWINCH, as zooming it
// sends), and whenever a client attaches to the session, the session
// shows another window or a pane enters or leaves copy mode (hooks, set
// before they are sent, that send it SIGWINCH; tmux hands on nothing from
// a pane it does not show), and creates DONE-FILE.redrawn after each time;
// by placeholders, it sends the images again, then their cells. -k sends
// them again if tmux has thrown away output for a client of the session
// (#{client_discarded}) since they were sent, once it has thrown nothing
// away for half a second, until it has not since.
// Usage: quillon_image_writer direct|placed|choose sixel|tgp DONE-FILE [-o ROW,COL]
//          [-s LINES] [-w] [-u] [-x] [-c] [-n] [-1] [-r] [-k] [-p MS] [-t TMUX]
//          [FILE ROW COL]...
#include "placed_image.h"
#include "placeholder_image.h"
#include "term_utils.h"
#include "tgp_commands.h"
#include "tgp_image.h"

#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the tmux program with `arguments`; whether it succeeds, with what it
// printed in `out`.
bool run_tmux(const std::string& tmux, std::vector<std::string> arguments,
              std::string* out = nullptr) {
  arguments.insert(arguments.begin(), tmux);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, tmux.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string printed;
  char buffer[256];
  ssize_t n = 0;
  while (spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) {
    printed.append(buffer, n);
  }
  close(fds[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return false;
  }
  if (out != nullptr) *out = printed;
  return true;
}

// What the tmux program prints for `arguments`, or "" if it fails.
std::string tmux_output(const std::string& tmux, std::vector<std::string> arguments) {
  std::string out;
  return run_tmux(tmux, std::move(arguments), &out) ? out : "";
}

// What `tmux display -p -t "$TMUX_PANE" FORMAT` prints, or "" if it fails.
std::string tmux_display(const std::string& tmux, const char* format) {
  const char* pane = std::getenv("TMUX_PANE");
  if (pane == nullptr) return "";
  return tmux_output(tmux, {"display", "-p", "-t", pane, format});
}

// The terminal's cell size as the tmux program says it.
CellSize tmux_cell_size(const std::string& tmux) {
  return cell_size(tmux_display(tmux, "#{client_cell_width} #{client_cell_height}"));
}

// Where the outer pane that this tmux's client draws in starts, when this
// tmux runs in another on the same machine, as the article says to ask:
// the outer tmux is the one named by the TMUX this tmux's server started
// with, else this tmux's own server (nested with TMUX unset).
Cell outer_origin(const std::string& tmux) {
  std::string client_tty = tmux_display(tmux, "#{client_tty}");
  client_tty = client_tty.substr(0, client_tty.find('\n'));
  const std::string started = tmux_output(tmux, {"show-environment", "-g", "TMUX"});
  std::vector<std::string> where;
  if (started.compare(0, 5, "TMUX=") == 0 && started.size() > 5 && started[5] != ',') {
    where = {"-S", started.substr(5, started.find(',') - 5)};
  }
  where.insert(where.end(), {"list-panes", "-a", "-F",
                             "#{pane_tty} #{pane_top} #{pane_left} #{status} #{status-position}"});
  return outer_pane_origin(tmux_output(tmux, where), client_tty);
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

void wait_half_a_second() {
  const timespec moment{0, 500 * 1000 * 1000};
  nanosleep(&moment, nullptr);
}

volatile std::sig_atomic_t resized = 0;

void on_resize(int) { resized = 1; }

// Blocks SIGWINCH, and has it noted in `resized` when let in; returns the
// signals blocked before, which let it in.
sigset_t catch_resizes() {
  sigset_t resize;
  sigset_t before;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  sigprocmask(SIG_BLOCK, &resize, &before);
  struct sigaction action {};
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, nullptr);
  return before;
}

// hold_until_input_closes(), calling `draw()`, and creating `redrawn`, half
// a second after each time the pane changes size: tmux draws
// the window on a turn of its loop after it has sent the signal, and what
// it draws there would go over images drawn at once. SIGWINCH, caught by
// catch_resizes(), is let in (`waiting`) only while the program waits, so
// that one that comes while it draws is not lost.
bool redraw_until_input_closes(const std::function<bool()>& draw, const std::string& redrawn,
                               const sigset_t& waiting) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = ppoll(&input, 1, nullptr, &waiting);
    if (ready < 0 && errno != EINTR) return false;
    if (resized) {
      wait_half_a_second();
      resized = 0;
      if (!draw() || !create_file(redrawn)) return false;
    }
    char buffer[256];
    if (ready > 0 && read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return true;
  }
}

// Looks at `thrown_away()` every half second, from what it was (`before`)
// when the images were sent: once tmux has thrown output away since, calls
// `draw()` when it has thrown nothing away for that long, by when it has
// caught up and drawn the screen again, and goes on looking; done once it
// has thrown nothing away since the last time.
bool draw_again_while_thrown_away(const std::function<std::string()>& thrown_away,
                                  const std::function<bool()>& draw, std::string before) {
  bool lost = false;
  for (int looks = 0; looks < 60; ++looks) {
    wait_half_a_second();
    const std::string now = thrown_away();
    if (now != before) {
      before = now;
      lost = true;
    } else if (!lost) {
      return true;
    } else {
      lost = false;
      if (!draw()) return false;
    }
  }
  return true;
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s direct|placed|choose sixel|tgp DONE-FILE [-o ROW,COL] [-s LINES] "
               "[-w] [-u] [-x] [-c] [-n] [-1] [-r] [-k] [-p MS] [-t TMUX] [FILE ROW COL]...\n",
               program);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  const std::string how = argc >= 4 ? argv[1] : "";
  const std::string format = argc >= 4 ? argv[2] : "";
  if ((how != "direct" && how != "placed" && how != "choose") ||
      (format != "sixel" && format != "tgp")) {
    return usage(argv[0]);
  }
  Cell origin;
  int scroll_lines = 0;
  int pace_ms = 0;
  std::string tmux = "tmux";
  bool draw_later = false;
  bool placeholders = false;
  bool cells_alone = false;
  bool nested = false;
  bool redraw = false;
  bool by_pixels = false;
  bool resend_dropped = false;
  bool one_stream = how != "direct";
  int arg = 4;
  for (; arg < argc && argv[arg][0] == '-'; arg += 2) {
    const std::string option = argv[arg];
    if (option == "-w" || option == "-u" || option == "-x" || option == "-n" || option == "-1" ||
        option == "-r" || option == "-c" || option == "-k") {
      (option == "-w"   ? draw_later
       : option == "-u" ? placeholders
       : option == "-x" ? cells_alone
       : option == "-n" ? nested
       : option == "-r" ? redraw
       : option == "-c" ? by_pixels
       : option == "-k" ? resend_dropped
                        : one_stream) = true;
      --arg;
      continue;
    }
    if (arg + 1 == argc) return usage(argv[0]);
    if (option == "-o" && std::sscanf(argv[arg + 1], "%d,%d", &origin.row, &origin.column) == 2) {
      continue;
    }
    if (option == "-s") {
      scroll_lines = std::atoi(argv[arg + 1]);
    } else if (option == "-p") {
      pace_ms = std::atoi(argv[arg + 1]);
    } else if (option == "-t") {
      tmux = argv[arg + 1];
    } else {
      return usage(argv[0]);
    }
  }
  if ((argc - arg) % 3 != 0) return usage(argv[0]);
  if (how == "choose") {
    if (!read_start_line()) return 1;
    const std::string termtype = tmux_display(tmux, "#{client_termtype}");
    const CellSize cell = tmux_cell_size(tmux);
    // Written whole before DONE-FILE appears, which its reader waits for.
    const std::string part = std::string(argv[3]) + ".part";
    std::FILE* done = std::fopen(part.c_str(), "wb");
    if (done == nullptr) return 1;
    std::fprintf(done, "%s %dx%d %s", shows_placeholders(termtype) ? "placeholders" : "cursor",
                 cell.width, cell.height, termtype.c_str());
    if (std::fclose(done) != 0 || std::rename(part.c_str(), argv[3]) != 0) return 1;
    hold_until_input_closes();
    return 0;
  }
  struct Image {
    std::vector<std::string> sequences;
    int row;
    int column;
  };
  std::vector<Image> images;
  for (; arg < argc; arg += 3) {
    std::ifstream in(argv[arg], std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> sequences{data};
    if (format == "tgp") {
      sequences = one_stream ? as_one_stream(tgp_commands(data)) : tgp_commands(data);
    }
    Image image{sequences, std::atoi(argv[arg + 1]), std::atoi(argv[arg + 2])};
    if (!in || image.sequences.empty()) return 1;
    images.push_back(image);
  }

  const auto ask_origin = [&] {
    origin = pane_origin(
        tmux_display(tmux, "#{pane_top} #{pane_left} #{status} #{status-position}"));
    if (nested) origin = nested_cell(outer_origin(tmux), origin);
  };
  if (how != "direct") {
    if (!read_start_line()) return 1;
    // Placeholder cells are the pane's own text, placed in the pane.
    if (placeholders) origin = Cell{};
    if (!draw_later && !placeholders) ask_origin();
  }
  // The cursor stays hidden, so that neither screen shows it; the text comes
  // first, as a caller's output would. Positions inside the pane are written
  // as the outer terminal's with no tmux, and as the pane's through it.
  const Cell text = how == "direct" ? origin : Cell{};
  std::string out = "\x1b[?25l\x1b[" + std::to_string(text.row) + ";" +
                    std::to_string(text.column) +
                    "Hquillon: the text written before the images\r\n";
  for (int line = 1; line <= scroll_lines; ++line) {
    out += std::string(text.column - 1, ' ') + "quillon: line " + std::to_string(line) + "\r\n";
  }
  if (draw_later && how != "direct") {
    if (!write_paced(STDOUT_FILENO, out, pace_ms) || !read_start_line()) return 1;
    out.clear();
    if (!placeholders) ask_origin();
  }
  // The images by the cursor recipe at their cells from `origin`, each
  // with the same id every time they are drawn.
  const auto placed = [&] {
    std::string drawn;
    unsigned id = 0;
    for (const Image& image : images) {
      const Cell at{origin.row + image.row - 1, origin.column + image.column - 1};
      drawn += placed_image(image.sequences, at, ++id, nested ? 2 : 1);
    }
    return drawn;
  };
  // Set before the images are sent, so that a client attaching at any time
  // after is told.
  sigset_t waiting;
  if (redraw && how != "direct") {
    waiting = catch_resizes();
    const char* pane = std::getenv("TMUX_PANE");
    if (pane == nullptr) return 1;
    for (const char* hook : {"client-attached", "session-window-changed", "pane-mode-changed"}) {
      if (!run_tmux(tmux, {"set-hook", "-a", "-t", pane, hook,
                           "run-shell 'kill -WINCH " + std::to_string(getpid()) +
                               " 2>/dev/null || true'"})) {
        return 1;
      }
    }
  }
  // The placeholder images as sent: a terminal that did not get them (a
  // client attached since) needs them again, while tmux draws the cells.
  std::string transmitted;
  std::string placeholder_text;
  CellSize cell;
  if (by_pixels) cell = how == "direct" ? tty_cell_size(STDOUT_FILENO) : tmux_cell_size(tmux);
  unsigned id = 0;
  for (const Image& image : images) {
    const Cell at{origin.row + image.row - 1, origin.column + image.column - 1};
    if (placeholders) {
      const std::string& first = image.sequences.front();
      int rows = tgp_key(first, "r");
      int columns = tgp_key(first, "c");
      if (by_pixels) {
        const PlaceholderSize size =
            placeholder_size(tgp_key(first, "s"), tgp_key(first, "v"), cell);
        rows = size.rows;
        columns = size.columns;
      }
      if (rows <= 0 || columns <= 0) return 1;
      ++id;
      if (how == "direct" && !cells_alone) {
        // The same commands and text with no tmux: unwrapped.
        for (std::size_t i = 0; i < image.sequences.size(); ++i) {
          out += i == 0 ? virtual_placement(image.sequences[i], id, rows, columns)
                        : image.sequences[i];
        }
      } else if (!cells_alone) {
        const std::string sent =
            placeholder_transmit(image.sequences, id, rows, columns, nested ? 2 : 1);
        transmitted += sent;
        out += sent;
      }
      const std::string shown = placeholder_cells(id, rows, columns, at.row, at.column);
      placeholder_text += shown;
      out += shown;
    } else if (how == "direct") {
      out += "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H";
      for (std::size_t i = 0; i < image.sequences.size(); ++i) {
        // c=0 and r=0 are the keys' defaults: the image at its own size.
        out += i == 0 && by_pixels ? with_tgp_keys(image.sequences[i], "c=0,r=0")
                                   : image.sequences[i];
      }
    }
  }
  if (how != "direct" && !placeholders) out += placed();
  const auto draw_again = [&] {
    if (placeholders) return write_paced(STDOUT_FILENO, transmitted + placeholder_text, pace_ms);
    ask_origin();
    return write_paced(STDOUT_FILENO, placed(), pace_ms);
  };
  // What tmux has thrown away of the output for each client of the session.
  const auto discarded = [&] {
    const char* pane = std::getenv("TMUX_PANE");
    return pane == nullptr ? std::string()
                           : tmux_output(tmux, {"list-clients", "-t", pane, "-F",
                                                "#{client_discarded}"});
  };
  const std::string thrown_away = resend_dropped ? discarded() : "";
  if (!write_paced(STDOUT_FILENO, out, pace_ms) || !create_file(argv[3])) return 1;
  if (resend_dropped && how != "direct" &&
      !draw_again_while_thrown_away(discarded, draw_again, thrown_away)) {
    return 1;
  }
  if (!redraw || how == "direct") {
    hold_until_input_closes();
    return 0;
  }
  return redraw_until_input_closes(draw_again, std::string(argv[3]) + ".redrawn", waiting) ? 0
                                                                                          : 1;
}
