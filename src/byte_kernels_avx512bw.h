// The in-place kernel for CPUs with AVX-512BW, written once over a few
// vector primitives so that it compiles two ways: against the CPU's own
// intrinsics, for the library (byte_kernels_avx512bw.cpp), and against
// SIMDe's portable forms of them, for the native tests, which then run it on
// any CPU. The source that includes this defines, in the namespace it opens:
//   QUILLON_KERNEL          the attribute of every function here;
//   Vec                     a vector of 64 bytes;
//   load64, store64, store64_aligned, stream64   a vector from and to memory;
//   load_prefix, store_prefix   the first n bytes, 0 < n <= 64, touching no
//                               other;
//   escs_in(block, escs)    the ESC of a block as the bits of a word;
//   broadcast_esc(), fence()    a vector of ESC, and streaming stores ordered.
// No include guard: each including source compiles it once.

namespace {

// Copies 256 bytes at a time from `in` to `out`, which is on a cache line's
// boundary, with `store`, up to `stop` or the first 256 bytes that hold an
// ESC.
template <void (*store)(char*, Vec)>
[[QUILLON_KERNEL]] Escaped copy_run(const char* in, const char* const stop, char* out, Vec escs) {
  for (; in != stop; in += 256, out += 256) {
    const Vec a = load64(in), b = load64(in + 64), c = load64(in + 128), d = load64(in + 192);
    if ((escs_in(a, escs) | escs_in(b, escs) | escs_in(c, escs) | escs_in(d, escs)) != 0) break;
    store(out, a);
    store(out + 64, b);
    store(out + 128, c);
    store(out + 192, d);
  }
  return {in, out};
}

// The 64 bytes of `block`, read at `in`, whose ESC are the bits of
// `escs_at`, escaped to `out`: the block is stored whole, and from each ESC
// on the bytes up to the next one are stored again, one further along per
// ESC so far. Reads up to 63 bytes past the block and writes up to 63 past
// its output.
[[QUILLON_KERNEL]] void escape_group(const char* in, char* out, Vec block, std::uint64_t escs_at,
                                     Vec escs) {
  store64(out, block);
  if (escs_at == 0) return;
  if (escs_at == ~std::uint64_t{0}) {
    store64(out + 64, escs);
    return;
  }
  int doubled = 0;
  while (escs_at != 0) {
    const int at = __builtin_ctzll(escs_at);
    escs_at &= escs_at - 1;
    ++doubled;
    // Up to and including the next ESC, whose first copy goes here too, and
    // past it what the next ESC's store writes over.
    store64(out + at + doubled, load64(in + at));
  }
}

} // namespace

// Runs without ESC go 256 bytes at a time through copy_run(), the output
// brought to a cache line's boundary first by one store of the bytes before
// it: a line that streaming and cached stores both write is written back in
// part. A group of 64 bytes with an ESC goes through escape_group(). A group
// goes only where 64 more bytes of input follow it, and where its output, 64
// bytes more and its ESC bytes fit before `out_end`.
[[QUILLON_KERNEL]] Escaped escape(const char* in, const char* end, char* out, char* const out_end,
                                  bool stream) {
  const Vec escs = broadcast_esc();
  // Whether the last group held no ESC, the sign of a run that the loop of
  // 256 bytes pays for; in dense input it would only cost its test.
  bool in_run = true;
  while (end - in >= 128) {
    if (in_run) {
      const auto past = static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(out) & 63);
      if (past != 0 && out_end - out >= 64) {
        const std::ptrdiff_t step = 64 - past;
        const Vec head = load64(in);
        if ((escs_in(head, escs) & ((std::uint64_t{1} << step) - 1)) == 0) {
          store_prefix(out, head, step);
          in += step;
          out += step;
        }
      }
      if ((reinterpret_cast<std::uintptr_t>(out) & 63) == 0) {
        const std::ptrdiff_t room = out_end - out < end - in ? out_end - out : end - in;
        const char* const stop = in + room / 256 * 256;
        const Escaped copied = stream ? copy_run<stream64>(in, stop, out, escs)
                                      : copy_run<store64_aligned>(in, stop, out, escs);
        in = copied.in;
        out = copied.out;
      }
      if (end - in < 128) break;
    }
    const Vec block = load64(in);
    const std::uint64_t escs_at = escs_in(block, escs);
    const auto doubles = static_cast<std::ptrdiff_t>(__builtin_popcountll(escs_at));
    if (out_end - out < 64 + doubles + 64) break;
    escape_group(in, out, block, escs_at, escs);
    in_run = escs_at == 0;
    in += 64;
    out += 64 + doubles;
  }
  if (stream) fence();
  // The last bytes, fewer than 128 where the loop ran to the end, 64 at a
  // time by escape_group()'s steps in masked loads and stores, which touch
  // nothing past the input's end or the block's output: a chunk ends in its
  // ST, whose ESC a byte loop would otherwise take.
  while (in != end) {
    const std::ptrdiff_t n = end - in < 64 ? end - in : 64;
    const Vec block = load_prefix(in, n);
    std::uint64_t escs_at = escs_in(block, escs) & (~std::uint64_t{0} >> (64 - n));
    const auto doubles = static_cast<std::ptrdiff_t>(__builtin_popcountll(escs_at));
    if (out_end - out < n + doubles) break;
    store_prefix(out, block, n);
    for (int doubled = 1; escs_at != 0; ++doubled) {
      const int at = __builtin_ctzll(escs_at);
      escs_at &= escs_at - 1;
      store_prefix(out + at + doubled, load_prefix(in + at, n - at), n - at);
    }
    in += n;
    out += n + doubles;
  }
  // Where the room runs out, as many of the bytes as fit.
  return escape_rest(in, end, out, out_end);
}

// count_byte() for ESC, 64 bytes at a time.
[[QUILLON_KERNEL]] std::size_t count_escs(const char* in, const char* end) {
  const Vec escs = broadcast_esc();
  std::size_t total = 0;
  for (; end - in >= 64; in += 64) {
    total += static_cast<std::size_t>(__builtin_popcountll(escs_in(load64(in), escs)));
  }
  return total + count_byte(in, end, esc);
}
