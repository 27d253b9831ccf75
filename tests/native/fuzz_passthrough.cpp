// libFuzzer target: the first input byte splits the rest into the
// arguments, and both functions must agree with the plain models.
#include "byte_kernels.h"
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

  const std::string expected = model_passthrough(head, tail);
  if (tgp_passthrough(head, tail) != expected) {
    __builtin_trap();
  }
  // Each escaper this CPU can run, in a first room that the input's ESC
  // bytes may or may not fit, through the cache or around it.
  const std::size_t room = head.size() + tail.size() + 5 + data[0] % 64;
  const std::size_t stream_from = data[0] % 2 == 0 ? 0 : static_cast<std::size_t>(-1);
  for (auto escaper : quillon_kernels::escapers) {
    if (quillon_kernels::can_use(escaper) &&
        quillon_kernels::envelope(escaper, head, tail, room, stream_from) != expected) {
      __builtin_trap();
    }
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
