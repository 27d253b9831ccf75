// Plain models of the replace-all and the passthrough envelope: the
// in-place loop that shifts the tail on every match. Slow, and obviously
// right; the library's linear versions are compared against them.
#ifndef QUILLON_TESTS_MODEL_H
#define QUILLON_TESTS_MODEL_H

#include <string>
#include <string_view>

inline std::string model_replace(std::string text, std::string_view from,
                                 std::string_view to) {
  if (from.empty()) {
    return text;
  }
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

inline std::string model_passthrough(std::string_view prefix,
                                     std::string_view sequence) {
  const std::string escaped =
      model_replace(std::string(sequence), "\x1b", "\x1b\x1b");
  std::string out(prefix);
  out.insert(0, "\x1bP");
  out += ';';
  out += escaped;
  out += "\x1b\\";
  return out;
}

#endif
