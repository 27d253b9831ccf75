// libFuzzer target: the first input byte splits the rest into the
// arguments, and both functions must agree with the plain models.
#include "model.h"
#include "term_utils.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = data[0] % (input.size() + 1);
  const std::string_view head = input.substr(0, cut);
  const std::string_view tail = input.substr(cut);

  if (tgp_passthrough(head, tail) != model_passthrough(head, tail)) {
    __builtin_trap();
  }
  // The head's first few bytes are the pattern, the rest its replacement.
  const std::string_view from = head.substr(0, data[0] % 4);
  const std::string_view to = head.substr(from.size());
  if (string_replace(std::string(tail), from, to) !=
      model_replace(std::string(tail), from, to)) {
    __builtin_trap();
  }
  return 0;
}
