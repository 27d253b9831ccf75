// An encoder's TGP image, cut into commands that every terminal showing TGP
// draws: the recipes of quillon's guide "Graphics through tmux, for native
// code" take the commands this gives, and the guide shows this file as it
// is.
#ifndef QUILLON_TESTS_TGP_COMMANDS_H
#define QUILLON_TESTS_TGP_COMMANDS_H

#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The TGP commands (APC G keys;data ST each) in an encoder's output, as it
// wrote them.
inline std::vector<std::string> tgp_commands(const std::string& output) {
  std::vector<std::string> commands;
  std::size_t at = 0;
  while ((at = output.find("\x1b_G", at)) != std::string::npos) {
    const std::size_t end = output.find("\x1b\\", at);
    if (end == std::string::npos) break;
    commands.push_back(output.substr(at, end + 2 - at));
    at = end + 2;
  }
  return commands;
}

inline const char kBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes of base64 `text` appended to `bytes`; what is not a digit,
// `=` padding among it, is passed over.
inline void append_base64_decoded(const std::string& text, std::string& bytes) {
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const char* digit = std::char_traits<char>::find(kBase64, 64, c);
    if (digit == nullptr) continue;
    bits = (bits << 6) | static_cast<unsigned>(digit - kBase64);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
}

inline std::string base64_encoded(const std::string& bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = bytes.size() - at < 3 ? bytes.size() - at : 3;
    unsigned group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const unsigned char byte = i < count ? bytes[at + i] : '\0';
      group = (group << 8) | byte;
    }
    for (std::size_t digit = 0; digit < 4; ++digit) {
      text += digit <= count ? kBase64[(group >> (18 - 6 * digit)) & 0x3F] : '=';
    }
  }
  return text;
}

// A TGP command with `keys` ("i=7,q=2") in front of its own, less those of
// its own that have one of their names: of two keys of one name, a terminal
// takes the last.
inline std::string with_tgp_keys(const std::string& command,
                                 const std::string& keys) {
  const std::size_t end = command.find_first_of(";\x1b", 3);
  std::string out = command.substr(0, 3) + keys;
  std::size_t from = 3;
  while (from < end) {
    std::size_t to = command.find(',', from);
    if (to == std::string::npos || to > end) to = end;
    const std::string key = command.substr(from, to - from);
    const std::string name = key.substr(0, key.find('=') + 1);
    if (("," + keys).find("," + name) == std::string::npos) {
      out += (out.size() > 3 ? "," : "") + key;
    }
    from = to + 1;
  }
  return out + command.substr(end);
}

// The number that key `name` has among a TGP command's keys ("s" in
// "a=T,f=32,s=144"), or 0 where it has none.
inline int tgp_key(const std::string& command, const std::string& name) {
  std::istringstream keys(command.substr(3, command.find_first_of(";\x1b", 3) - 3));
  std::string key;
  while (std::getline(keys, key, ',')) {
    if (key.compare(0, name.size() + 1, name + "=") == 0) {
      return std::atoi(key.c_str() + name.size() + 1);
    }
  }
  return 0;
}

// One image's TGP commands, the first with the image's keys and each but
// the last with m=1, as one base64 stream: the first command's keys and
// data, then the rest of the data, `chunk` bytes a command (a multiple of
// 4), the last with m=0, and padding only at the end. Encoders cut the data
// as they like (chafa sends its keys with no data, pads each chunk, and
// ends with a command of no data), which kitty draws and xterm.js's image
// addon does not.
inline std::vector<std::string> as_one_stream(
    const std::vector<std::string>& commands, std::size_t chunk = 4096) {
  if (commands.empty()) return commands;
  const std::string& first = commands.front();
  const std::string keys = first.substr(0, first.find_first_of(";\x1b", 3));
  std::string bytes;
  for (const std::string& command : commands) {
    const std::size_t data = command.find(';');
    if (data != std::string::npos && command.size() >= data + 3) {
      const std::size_t size = command.size() - data - 3;
      append_base64_decoded(command.substr(data + 1, size), bytes);
    }
  }
  const std::string text = base64_encoded(bytes);
  std::vector<std::string> out;
  std::size_t at = 0;
  do {
    const std::string more = text.size() - at <= chunk ? "m=0" : "m=1";
    const std::string data = ";" + text.substr(at, chunk) + "\x1b\\";
    out.push_back(out.empty() ? with_tgp_keys(keys + data, more)
                              : "\x1b_G" + more + data);
    at += chunk;
  } while (at < text.size());
  return out;
}

#endif
