// The envelope as a peer would write it without thinking about speed, one
// function per approach. The benchmark sets the library against each of
// them; all build the same bytes as tgp_passthrough(). They are compiled in
// a source of their own, so that, like the library, they are called through
// a function boundary and know nothing of their arguments.
#ifndef QUILLON_BENCH_PEERS_H
#define QUILLON_BENCH_PEERS_H

#include <string>
#include <string_view>

namespace peers {

// Room for the worst case, every ESC doubled, then one byte at a time.
std::string byte_loop(std::string_view prefix, std::string_view sequence);

// std::string_view::find for the next ESC, into a string left to grow.
std::string find_and_append(std::string_view prefix, std::string_view sequence);

// memchr for the next ESC, into a string reserved for the unescaped
// envelope plus an eighth.
std::string memchr_and_append(std::string_view prefix, std::string_view sequence);

} // namespace peers

#endif
