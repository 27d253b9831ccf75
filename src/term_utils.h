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
// Where ESC bytes are sparse, each byte of the sequence is read twice: by
// the search for the next ESC and, from L1 cache, by the copy of the run
// before it. Dense stretches are read once, by a kernel that doubles them
// into a buffer on the stack. Should the room reserved up front run out, the
// rest of the sequence is read once more, to count its ESC. The returned
// string's capacity is at most size() + size() / 16 + 64 bytes, whatever
// the density.
//
// Through tmux (3.3a and 3.5a measured), with prefix "tmux":
// - Passthrough is off by default from 3.3 on, which shows no image and no
//   error: `set -gq allow-passthrough on` turns it on.
// - tmux hands a passthrough string on only if the prefix, the ';' and the
//   sequence, each doubled ESC counted once, come to at most 1 MiB - 1 bytes
//   (a sequence of up to 1,048,570 bytes); a longer one is dropped unseen.
// - tmux writes an envelope out ahead of pane output it has not drawn, then
//   resets the character set, attributes, cursor and mouse modes, and moves
//   the cursor to the top left. So a cursor position that places an image
//   goes inside the envelope, in front of the sixel or of the image's last
//   TGP command, in the outer terminal's coordinates (the README's
//   placed_image()).
// - TGP: wrap each transmit command (say 4096 base64 bytes) in an envelope
//   of its own; a command cut across two envelopes is not drawn.
// - Sixel: wrap whole images, never one image split across envelopes: what
//   tmux writes after an envelope ends a sixel left open.
// - Nested tmux: wrap once per layer, the innermost first:
//   tgp_passthrough("tmux", tgp_passthrough("tmux", sequence)). The outer
//   tmux holds the inner envelope: the sequence's length plus its ESC count
//   must be at most 1,048,561.
std::string tgp_passthrough(std::string_view prefix, std::string_view sequence);

#endif
