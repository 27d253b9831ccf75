#include "peers.h"

#include <cstring>

namespace peers {

namespace {

constexpr char esc = '\x1b';
constexpr std::string_view introducer = "\x1bP";
constexpr std::string_view terminator = "\x1b\\";

} // namespace

// Room for the worst case, every ESC doubled, then one byte at a time.
std::string byte_loop(std::string_view prefix, std::string_view sequence) {
  std::string out;
  out.reserve(prefix.size() + 2 * sequence.size() + 5);
  out += introducer;
  out += prefix;
  out += ';';
  for (char c : sequence) {
    out += c;
    if (c == esc) out += esc;
  }
  out += terminator;
  return out;
}

// std::string_view::find for the next ESC, into a string left to grow.
std::string find_and_append(std::string_view prefix, std::string_view sequence) {
  std::string out;
  out += introducer;
  out += prefix;
  out += ';';
  std::size_t done = 0;
  for (std::size_t at = sequence.find(esc); at != std::string_view::npos;
       at = sequence.find(esc, done)) {
    out += sequence.substr(done, at - done);
    out += "\x1b\x1b";
    done = at + 1;
  }
  out += sequence.substr(done);
  out += terminator;
  return out;
}

// memchr for the next ESC, into a string reserved for the unescaped
// envelope plus an eighth.
std::string memchr_and_append(std::string_view prefix, std::string_view sequence) {
  std::string out;
  out.reserve(prefix.size() + sequence.size() + 5 + sequence.size() / 8);
  out += introducer;
  out += prefix;
  out += ';';
  const char* p = sequence.data();
  const char* const end = p + sequence.size();
  while (p != end) {
    const auto* hit = static_cast<const char*>(std::memchr(p, esc, end - p));
    if (hit == nullptr) {
      out.append(p, end - p);
      break;
    }
    out.append(p, hit + 1 - p);
    out += esc;
    p = hit + 1;
  }
  out += terminator;
  return out;
}

} // namespace peers

