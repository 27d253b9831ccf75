// Functions of the quillon library for native callers: the terminal
// capability queries, two terminal primitives and the passthrough envelope.
// Everything here is plain C++; only the R-facing queries need Rcpp.
#ifndef QUILLON_TERM_UTILS_H
#define QUILLON_TERM_UTILS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What is known about the terminal's TGP support. Zero is kept for
// "undetermined" so that a zero-initialised status never claims support.
enum class tgp_support_status : std::uint8_t {
  undetermined = 0
};

// The terminal's color mode, or nothing when it cannot be determined.
std::optional<std::string> query_term_color_mode(bool flag);

// Whether the terminal shows sixel images, or nothing when undetermined.
std::optional<bool> query_sixel_support(bool flag);

// The terminal's TGP support status.
tgp_support_status query_tgp_support();

// The next key read from the terminal; 0 while the terminal is not read.
int getch();

// Whether the terminal answers ANSI device queries properly.
bool device_ansi_response_ok();

// `text` with every non-overlapping occurrence of `from`, found left to
// right, replaced by `to`. Replacement text is never searched again. An
// empty `from` leaves the text unchanged.
std::string string_replace(std::string text, std::string_view from,
                           std::string_view to);

// The DCS passthrough envelope around a control string:
// ESC P, `prefix` verbatim, ';', `sequence` with every ESC doubled, ESC '\'.
// From 4 KiB on, where the standard library lets a string be written
// without being filled first (C++23; libstdc++ from GCC 14, libc++ in any
// standard) and the CPU has AVX-512BW or AVX2, the sequence is read once, by
// a kernel that searches and copies up to 256 bytes at a time straight into
// the string's room; from half the CPU's last-level cache on, runs without
// ESC go around the cache. Otherwise, where ESC
// bytes are sparse, each byte of the sequence is read twice: by the search
// for the next ESC and by the copy of the run before it, from L1 cache up to
// 1 MiB and in runs of up to 1 MiB beyond; dense stretches are read once, by
// a kernel that doubles them into a buffer on the stack. Should the room
// reserved up front run out, the rest of the sequence is read once more, to
// count its ESC. The returned string's capacity is at most size() + size() /
// 16 + 64 bytes, whatever the density.
//
// Through tmux, with prefix "tmux": passthrough must be turned on, an
// envelope has a size limit, and a cursor position that places an image goes
// inside the envelope. The rules, with a recipe and the limits measured on
// each tmux release, are in the article vignettes/articles/native-code.Rmd,
// and what was measured to find them in native-code-evidence.Rmd beside it.
std::string tgp_passthrough(std::string_view prefix, std::string_view sequence);

#endif
