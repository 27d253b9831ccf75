// What a program needs around the recipes of quillon's guide "Graphics
// through tmux, for native code" to keep its image on the screen once it is
// drawn: asking tmux, writing at the pace its release needs, hooks that go
// with the program, and drawing again whenever tmux drew the pane again or
// threw the image away. The guide shows this file as it is.
#ifndef QUILLON_TESTS_KEPT_IMAGE_H
#define QUILLON_TESTS_KEPT_IMAGE_H

#include "placed_image.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

// What the shell command `command` prints, or "" if it cannot be run.
inline std::string shell_says(const std::string& command) {
  std::string said;
  if (std::FILE* out = popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) said += line;
    pclose(out);
  }
  return said;
}

// What tmux prints for `format` of the program's pane, with no newline.
inline std::string pane_says(const std::string& format) {
  std::string said = shell_says("tmux display -p -t \"$TMUX_PANE\" '" + format + "'");
  if (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

// Whether the program runs in a pane of tmux: without TMUX and TMUX_PANE,
// a `tmux` command would reach whichever server runs on the default
// socket, someone else's session perhaps.
inline bool in_tmux_pane() {
  return std::getenv("TMUX") != nullptr && std::getenv("TMUX_PANE") != nullptr;
}

// Whether the tmux server is older than `major`.`minor`: its version is
// "3.1c", "3.5a", "next-3.6" and the like.
inline bool tmux_older_than(int major, int minor) {
  std::string version = pane_says("#{version}");
  const std::size_t digit = version.find_first_of("0123456789");
  if (digit == std::string::npos) return false;
  std::istringstream in(version.substr(digit));
  int have_major = 0;
  char dot = 0;
  int have_minor = 0;
  in >> have_major >> dot >> have_minor;
  return have_major < major || (have_major == major && have_minor < minor);
}

inline void wait_milliseconds(long milliseconds) {
  const timespec moment{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  nanosleep(&moment, nullptr);
}

// Writes `out` to stdout; `paced`, 4096 bytes at a time, 5 ms apart, as
// tmux before 3.3 needs: it drops what a pane writes while a redraw waits
// for a terminal that has fallen behind.
inline bool write_out(const std::string& out, bool paced) {
  const std::size_t piece = paced ? 4096 : out.size();
  for (std::size_t at = 0; at < out.size(); at += piece) {
    if (at > 0) wait_milliseconds(5);
    const std::size_t size = std::min(piece, out.size() - at);
    if (std::fwrite(out.data() + at, 1, size, stdout) != size ||
        std::fflush(stdout) != 0) {
      return false;
    }
  }
  return true;
}

// Whether tmux shows the pane: its window is the one its session shows, to
// a client, and the pane is not in copy mode. tmux hands on nothing from a
// pane it does not show before 3.4; from 3.4, under `allow-passthrough
// all`, it hands it on over whatever the terminal shows.
inline bool pane_shown() {
  std::istringstream in(
      pane_says("#{window_active} #{pane_in_mode} #{session_attached}"));
  int active = 0;
  int in_mode = 1;
  int clients = 0;
  return in >> active >> in_mode >> clients && active == 1 && in_mode == 0 &&
         clients > 0;
}

// The outer tmux when this one runs in a pane of another on the same
// machine: the socket named by the TMUX this tmux's server started with,
// "" when it started with none.
inline std::string outer_tmux_socket() {
  const std::string started = shell_says("tmux show-environment -g TMUX 2>/dev/null");
  if (started.compare(0, 5, "TMUX=") != 0) return "";
  return started.substr(5, started.find(',') - 5);
}

// The cell at which the outer pane that this tmux draws in starts
// (outer_pane_origin() of what the outer tmux at `socket` says).
inline Cell outer_origin(const std::string& socket) {
  return outer_pane_origin(
      shell_says("tmux -S '" + socket +
                 "' list-panes -a -F "
                 "'#{pane_tty} #{pane_top} #{pane_left} #{status} #{status-position}'"),
      pane_says("#{client_tty}"));
}

// The hooks that tell the program that tmux drew its pane again, with no
// image in it: a client attached, the session showed another window, the
// pane entered or left copy mode. Each signals a wait-for channel named
// for the pane and the program, not a process: a hook left behind by a
// program that was killed signals no one. The program waits on that
// channel from when the hooks are set, in a `tmux wait-for` of its own,
// since tmux keeps no signal that comes while no one waits once a second
// one follows. remove() takes off these hooks and no others, also once the
// pane has closed: its window and session are named as they were when the
// hooks were set. Needs in_tmux_pane().
class RedrawHooks {
 public:
  RedrawHooks()
      : channel_("quillon-redraw-" + std::string(std::getenv("TMUX_PANE") + 1) + "-" +
                 std::to_string(getpid())),
        session_(pane_says("#{session_id}")),
        window_(pane_says("#{window_id}")) {}
  RedrawHooks(const RedrawHooks&) = delete;
  RedrawHooks& operator=(const RedrawHooks&) = delete;
  ~RedrawHooks() { stop_waiting(); }

  // What the waiter writes to, which ends when a hook signals: -1 if none.
  int waiter() const { return waiter_ == nullptr ? -1 : fileno(waiter_); }
  void wait_again() {
    if (waiter_ != nullptr) pclose(waiter_);
    waiter_ = popen(("tmux wait-for " + channel_).c_str(), "r");
  }

  // From 3.2 tmux keeps pane-mode-changed for the window.
  bool set() {
    wait_again();
    for (const char* hook :
         {"client-attached", "session-window-changed", "pane-mode-changed"}) {
      if (std::system(("tmux set-hook -a -t \"$TMUX_PANE\" " + std::string(hook) +
                       " 'wait-for -S " + channel_ + "'")
                          .c_str()) != 0) {
        return false;
      }
    }
    return true;
  }

  // Each hook of the session's and, from 3.2, of the window's that signals
  // this channel, unset by its index ("client-attached[2]").
  void remove() {
    stop_waiting();
    for (const char* scope : {"", "-w "}) {
      const std::string target =
          std::string(scope) + "-t '" + (*scope == '\0' ? session_ : window_) + "' ";
      std::istringstream hooks(shell_says("tmux show-hooks " + target + "2>/dev/null"));
      std::string line;
      while (std::getline(hooks, line)) {
        if (line.find("wait-for -S " + channel_) == std::string::npos) continue;
        shell_says("tmux set-hook -u " + target + "'" + line.substr(0, line.find(' ')) +
                   "'");
      }
    }
  }

 private:
  void stop_waiting() {
    if (waiter_ == nullptr) return;
    shell_says("tmux wait-for -S " + channel_);
    pclose(waiter_);
    waiter_ = nullptr;
  }

  std::string channel_;
  std::string session_;
  std::string window_;
  std::FILE* waiter_ = nullptr;
};

// What tmux has thrown away of its output for each client of the session,
// envelopes included, while the terminal was behind.
inline std::string thrown_away() {
  return shell_says("tmux list-clients -t \"$TMUX_PANE\" -F '#{client_discarded}'");
}

inline volatile sig_atomic_t pane_resized = 0;
inline volatile sig_atomic_t ended_by = 0;

inline void on_resize(int) { pane_resized = 1; }
inline void on_end(int signal_number) { ended_by = signal_number; }

// Blocks SIGWINCH, which tmux sends when the pane changes size, and the
// signals that end the program (SIGINT, SIGTERM; SIGHUP when the pane
// closes), noting each in a flag; returns the signals blocked before, which
// the waits below let them in with only while they wait, so that none is
// lost.
inline sigset_t catch_signals() {
  sigset_t caught;
  sigset_t before;
  sigemptyset(&caught);
  for (const int signal_number : {SIGWINCH, SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&caught, signal_number);
    struct sigaction action {};
    action.sa_handler = signal_number == SIGWINCH ? on_resize : on_end;
    sigaction(signal_number, &action, nullptr);
  }
  sigprocmask(SIG_BLOCK, &caught, &before);
  return before;
}

// Waits `milliseconds` with the caught signals let in (`waiting`, from
// catch_signals()); false once one of them has ended the program.
inline bool wait_unless_ended(long milliseconds, const sigset_t& waiting) {
  const timespec moment{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  ppoll(nullptr, 0, &moment, &waiting);
  return ended_by == 0;
}

// What tmux threw away of the images since they were drawn: looks every
// half second for 5 s after a draw, which is more than the 2.2 s after a
// draw by which tmux was seen to start throwing it away. Once tmux has
// thrown more away, the images are to be drawn again when it has thrown
// nothing more for half a second, and it looks 5 s more; a minute at most,
// however long tmux goes on throwing output away.
class DiscardWatch {
 public:
  explicit DiscardWatch(std::string before) : before_(std::move(before)) {}
  bool watching() const { return quiet_ < 10 && looks_ < 120; }
  // After a draw, with what tmux had thrown away just before it.
  void drawn(std::string before) { *this = DiscardWatch(std::move(before)); }
  // One look, half a second after the last; whether to draw again now.
  bool look() {
    ++looks_;
    ++quiet_;
    const std::string now = thrown_away();
    if (now != before_) {
      before_ = now;
      lost_ = true;
      quiet_ = 0;
    } else if (lost_) {
      lost_ = false;
      quiet_ = 0;
      return true;
    }
    return false;
  }

 private:
  std::string before_;
  bool lost_ = false;
  int quiet_ = 0;
  int looks_ = 0;
};

// draw() again whenever tmux threw the images away, with no hooks: what a
// program that does not stay for tmux's redraws can do before it ends.
inline bool draw_again_if_thrown_away(const std::function<bool()>& draw,
                                      const std::string& before,
                                      const sigset_t& waiting) {
  for (DiscardWatch watch(before); watch.watching();) {
    if (!wait_unless_ended(500, waiting)) return true;
    if (watch.look() && !draw()) return false;
  }
  return true;
}

// Once the images are drawn, with the hooks set and the signals caught
// before: draws them again (`draw()`) half a second after tmux drew the
// pane again, if it shows the pane, and when tmux threw them away; until a
// signal ends the program. Then takes off the hooks and returns that
// signal (0 if a draw failed), for the caller to end by.
inline int keep_drawn(RedrawHooks& hooks, const sigset_t& waiting,
                      const std::function<bool()>& draw,
                      const std::string& thrown_before) {
  const auto drawn_if_shown = [&] { return !pane_shown() || draw(); };
  DiscardWatch watch(thrown_before);
  bool ok = true;
  while (ok && ended_by == 0) {
    pollfd hooked{hooks.waiter(), POLLIN, 0};
    const timespec half_a_second{0, 500000000};
    // A resize noted while the program drew is not waited for again.
    const int ready =
        pane_resized ? 0
                     : ppoll(&hooked, hooked.fd < 0 ? 0 : 1,
                             watch.watching() ? &half_a_second : nullptr, &waiting);
    if (ended_by != 0) break;
    if (ready > 0 || pane_resized) {
      if (ready > 0) hooks.wait_again();
      pane_resized = 0;
      // tmux draws the pane on a turn of its loop after it has sent the
      // signal: what it draws would go over an image drawn at once.
      if (!wait_unless_ended(500, waiting)) break;
      const std::string before = thrown_away();
      ok = drawn_if_shown();
      watch.drawn(before);
    } else if (ready == 0 && watch.watching() && watch.look()) {
      ok = drawn_if_shown();
    }
  }
  hooks.remove();
  return ok ? static_cast<int>(ended_by) : 0;
}

#endif
