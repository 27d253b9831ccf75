// Images in terminal-graphics-protocol transmit commands, waiting for the
// start and writing them out, for the programs that send them through tmux,
// and the screen drawers' arguments.
#ifndef QUILLON_TESTS_TGP_IMAGE_H
#define QUILLON_TESTS_TGP_IMAGE_H

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

inline std::string base64(const std::string& bytes) {
  static const char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t n = bytes.size() - at < 3 ? bytes.size() - at : 3;
    unsigned v = static_cast<unsigned char>(bytes[at]) << 16;
    if (n > 1) v |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (n > 2) v |= static_cast<unsigned char>(bytes[at + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += n > 1 ? digits[(v >> 6) & 63] : '=';
    out += n > 2 ? digits[v & 63] : '=';
  }
  return out;
}

// RGB pixels, row by row, as transmit commands of 4096 base64 bytes each:
// the first carries the keys, all but the last say more follows (m=1).
inline std::vector<std::string> transmit_commands(const std::string& rgb, int width,
                                                  int height) {
  const std::string data = base64(rgb);
  std::vector<std::string> commands;
  for (std::size_t at = 0; at < data.size(); at += 4096) {
    const bool last = at + 4096 >= data.size();
    const std::string keys = at == 0 ? "a=T,q=2,f=24,s=" + std::to_string(width) +
                                           ",v=" + std::to_string(height) + ","
                                     : "";
    commands.push_back("\x1b_G" + keys + "m=" + (last ? "0" : "1") + ";" +
                       data.substr(at, 4096) + "\x1b\\");
  }
  return commands;
}

// Waits for the line typed to start, with echo off, so that the line never
// shows on the screen under test (tmux may draw it over an image later).
inline bool read_start_line() {
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) == 0) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  char line[64];
  return std::fgets(line, sizeof line, stdin) != nullptr;
}

// Reads stdin until it closes, so that tmux keeps the pane, and what was
// drawn in it, until the test stops tmux.
inline void hold_until_input_closes() {
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
}

inline bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A screen drawer's arguments, MODE [-p]: true if they are that and MODE
// is one of `modes`, with the mode and whether to pace set.
inline bool drawer_arguments(int argc, char** argv, const std::vector<std::string>& modes,
                             std::string& mode, bool& paced) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "-p")) return false;
  mode = argv[1];
  paced = argc == 3;
  for (const std::string& known : modes) {
    if (mode == known) return true;
  }
  return false;
}

#endif
