// Byte kernels behind the passthrough envelope and the replace-all. Internal
// to the library: native callers use term_utils.h. Nothing here needs R, so
// the native tests can build these sources alone, for any target.
#ifndef QUILLON_BYTE_KERNELS_H
#define QUILLON_BYTE_KERNELS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon_kernels {

constexpr char esc = '\x1b';

// How many bytes of [begin, end) equal `byte`.
std::size_t count_byte(const char* begin, const char* end, char byte);

// How far past its output double_escapes() may write: the byte loop that
// ends every call stores a second byte after each one, kept only behind an
// ESC.
constexpr std::size_t double_escapes_overrun = 1;

// Copies [begin, end) to `out` with every ESC doubled and returns the end of
// the copy. Nothing is read past `end`, but up to double_escapes_overrun
// bytes past the copy's end may be written.
char* double_escapes(const char* begin, const char* end, char* out);

// Appends `sequence` to `out` with every ESC doubled, in one pass. `out`
// must come with room for the sequence unescaped plus `tail` more bytes
// (its capacity); the ESC bytes are written into whatever room is left over.
// Should that run out, the rest's ESC bytes are counted and `out` moves,
// once, into a string sized exactly for all of it plus `tail`.
void append_escaped(std::string& out, std::string_view sequence, std::size_t tail);

// How an envelope is built. `append`, in every build: into a string
// reserved ahead, appended to run by run (append_escaped). The others, in
// one pass of a kernel that searches and copies up to 256 bytes at a time
// straight into the string's own room, where the standard library lets a
// string be written past its size without filling it first: `avx2` and
// `avx512bw` where the CPU has that instruction set, and
// `avx512bw_simde`, the AVX-512BW kernel over SIMDe's portable intrinsics,
// in the native tests' builds alone (QUILLON_SIMDE), on any CPU.
enum class Escaper { append, avx2, avx512bw, avx512bw_simde };
constexpr Escaper escapers[] = {Escaper::append, Escaper::avx2, Escaper::avx512bw,
                                Escaper::avx512bw_simde};

// The escaper's name, as above.
const char* name(Escaper escaper);

// Whether this build, on this CPU, can use `escaper`.
bool can_use(Escaper escaper);

// The fastest escaper this build can use on this CPU for a sequence of
// `size` bytes.
Escaper best_escaper(std::size_t size);

// From how many bytes of sequence on the in-place escapers write runs
// without ESC around the cache: half of one instance of the CPU's
// last-level cache, where the sequence and the envelope no longer both fit
// in it; never where the CPU does not give its size.
std::size_t stream_from();

// The envelope: ESC P, `prefix`, ';', `sequence` with every ESC doubled,
// ESC backslash, in a string first given `room` bytes (at least the
// envelope unescaped); where the doubled ESC bytes do not fit, it moves
// once into a string sized exactly. `escaper` must be usable. An in-place
// escaper writes runs around the cache where the sequence holds
// `stream_from` bytes or more.
std::string envelope(Escaper escaper, std::string_view prefix, std::string_view sequence,
                     std::size_t room, std::size_t stream_from);

// The envelope as above, by the fastest escaper for the sequence's size,
// streaming from stream_from(): what tgp_passthrough() builds.
std::string envelope(std::string_view prefix, std::string_view sequence, std::size_t room);

} // namespace quillon_kernels

#endif
