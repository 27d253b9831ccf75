// Times the passthrough envelope and the replace-all side by side with their
// baselines: the floor (allocating the result and copying its bytes in,
// which no implementation can beat), the approaches a peer would write
// (peers.h) and the plain in-place loop. After Google Benchmark's own output
// it prints every figure beside its baselines, and writes them all as CSV
// to the file named by QUILLON_BENCH_CSV, if set, for bench/plot.R.
#include "byte_kernels.h"
#include "byte_kernels_in_place.h"
#include "cpu_features.h"
#include "model.h"
#include "peers.h"
#include "term_utils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char esc = '\x1b';
const std::string prefix = "tmux";

// Base64 text, as image payloads are sent.
std::string payload(std::size_t size) {
  static const char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(size, '\0');
  unsigned state = 12345;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    c = digits[(state >> 16) & 63];
  }
  return out;
}

// An image transmission: chunks of up to 4096 bytes of payload, each its own
// escape sequence, so about two ESC per 4 KiB. Each chunk ends in its ST, as
// every sequence a caller sends does: the last one's payload is cut short to
// end the sequence at its size (and the few bytes a chunk could not hold,
// at sizes that leave them, are payload).
std::string chunked(std::size_t size) {
  constexpr std::string_view introducer = "\x1b_Gm=1;";
  constexpr std::string_view terminator = "\x1b\\";
  constexpr std::size_t framing = introducer.size() + terminator.size();
  const std::string data = payload(size);
  std::string out;
  while (size - out.size() > framing) {
    const std::size_t at = out.size();
    out += introducer;
    out.append(data, at, std::min<std::size_t>(4096, size - at - framing));
    out += terminator;
  }
  out.append(data, out.size(), size - out.size());
  return out;
}

std::string esc_every_64(std::size_t size) {
  std::string out = payload(size);
  for (std::size_t at = 63; at < size; at += 64) {
    out[at] = esc;
  }
  return out;
}

struct Workload {
  const char* name;
  std::function<std::string(std::size_t)> make;
  std::size_t in_place_limit; // the in-place loop is quadratic: beyond this it takes minutes
};

const std::vector<Workload> workloads = {
    {"chunked", chunked, 16u << 20},
    {"no-esc", payload, 16u << 20},
    {"esc-every-64", esc_every_64, 1u << 20},
    {"all-esc", [](std::size_t size) { return std::string(size, esc); }, 4u << 10},
};

constexpr std::size_t linearity_size = 64u << 20;
const std::vector<std::size_t> sizes = {4u << 10, 64u << 10, 1u << 20, 16u << 20,
                                        linearity_size};

using Envelope = std::string (*)(std::string_view, std::string_view);
struct Peer {
  const char* name;
  Envelope build;
};
const std::vector<Peer> peer_list = {
    {"byte loop", peers::byte_loop},
    {"find-and-append", peers::find_and_append},
    {"memchr-and-append", peers::memchr_and_append},
};

const char* const control = "memchr-and-append again";

std::string size_label(std::size_t size) {
  return size >= (1u << 20) ? std::to_string(size >> 20) + " MiB"
                            : std::to_string(size >> 10) + " KiB";
}

std::string key(const std::string& kind, const Workload& w, std::size_t size) {
  return kind + "/" + w.name + "/" + size_label(size);
}

// What repetitions of one benchmark measured: the median and the quartiles
// around it, in ms.
struct Timing {
  double median = 0;
  double low = 0;  // first quartile
  double high = 0; // third quartile
  bool ran() const { return median > 0; }
};

// One figure over another: the ratio of their medians and, as its spread,
// the least and the most it can be when each time may lie anywhere between
// its quartiles. Where the spread holds 1 the two cannot be told apart.
struct Ratio {
  double median, low, high;
  const char* verdict() const { return low > 1 ? "slower" : high < 1 ? "faster" : "tie"; }
};

Ratio ratio(const Timing& a, const Timing& b) {
  return {a.median / b.median, a.low / b.high, a.high / b.low};
}

// The value at fraction `at` of the sorted times, between neighbours.
double quantile(const std::vector<double>& sorted, double at) {
  const double place = at * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(place);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (place - below) * (sorted[above] - sorted[below]);
}

// Keeps every repetition's time, and passes Google Benchmark's medians on
// to its console output, so that the run shows its progress in one line per
// benchmark.
class TableReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      }
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                            : run.repetitions <= 1) {
        shown.push_back(run);
      }
    }
    ConsoleReporter::ReportRuns(shown);
  }

  // Zeros where the benchmark did not run.
  Timing timing(const std::string& name) const {
    const auto found = times_.find(name);
    if (found == times_.end() || found->second.empty()) return {};
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    return {quantile(sorted, 0.5), quantile(sorted, 0.25), quantile(sorted, 0.75)};
  }

  double time(const std::string& name) const { return timing(name).median; }

private:
  std::map<std::string, std::vector<double>> times_;
};

std::map<std::string, double> capacity_ratio; // ours' capacity over its size

// "1.23 [1.20-1.27]": a ratio with its spread.
std::string ratio_text(const Ratio& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%5.2f [%4.2f-%4.2f]", r.median, r.low, r.high);
  return text;
}

void print_table(const TableReporter& r) {
#ifdef __clang__
  const char* const compiler = "clang";
#else
  const char* const compiler = "GCC";
#endif
  const quillon_kernels::Escaper escaper = quillon_kernels::best_escaper(sizes.front());
  std::printf("\nOurs built by %s %s as __cplusplus %ld; a sequence of %s escaped by %s.\n",
              compiler, __VERSION__, __cplusplus, size_label(sizes.front()).c_str(),
              quillon_kernels::name(escaper));
  const std::size_t cache = quillon_kernels::last_level_cache_bytes();
  if (escaper == quillon_kernels::Escaper::append) {
    std::printf("Runs are searched and appended, through the cache.\n");
  } else if (cache == 0) {
    std::printf("Runs go through the cache: CPUID gives no last-level cache.\n");
  } else {
    std::printf("Runs go around the cache, in whole lines, from %s of sequence: half the %s "
                "last-level cache CPUID gives.\n",
                size_label(quillon_kernels::stream_from()).c_str(), size_label(cache).c_str());
  }
  std::printf("\nMedian times in us, each beside its baseline. A ratio's spread runs from the\n"
              "least to the most it can be with each time between its quartiles; where it\n"
              "holds 1 the two are a tie.\n");
  std::printf("%-13s %-7s | %10s %10s %-18s | %-17s %10s %-18s %-6s | %8s | %8s | %s\n",
              "workload", "size", "floor", "ours", "ours/floor", "fastest peer", "its time",
              "ours/peer", "", "cap/size", "in-place", "replace/floor");
  for (const Workload& w : workloads) {
    for (std::size_t size : sizes) {
      const Timing floor = r.timing(key("floor", w, size));
      const Timing ours = r.timing(key("ours", w, size));
      // A row that a --benchmark_filter left out.
      if (!floor.ran() || !ours.ran()) continue;
      const Peer* fastest = nullptr;
      Timing fastest_time;
      for (const Peer& peer : peer_list) {
        const Timing t = r.timing(key(peer.name, w, size));
        if (t.ran() && (fastest == nullptr || t.median < fastest_time.median)) {
          fastest = &peer;
          fastest_time = t;
        }
      }
      char peer_text[96];
      if (fastest != nullptr) {
        const Ratio to_peer = ratio(ours, fastest_time);
        std::snprintf(peer_text, sizeof peer_text, "%-17s %10.2f %-18s %-6s", fastest->name,
                      fastest_time.median * 1e3, ratio_text(to_peer).c_str(),
                      to_peer.verdict());
      } else {
        std::snprintf(peer_text, sizeof peer_text, "%-17s %10s %-18s %-6s", "-", "-", "-", "");
      }
      const double in_place = r.time(key("in-place", w, size));
      char in_place_text[32] = "-";
      if (in_place > 0) {
        std::snprintf(in_place_text, sizeof in_place_text, "%.0fx", in_place / ours.median);
      }
      std::printf("%-13s %-7s | %10.2f %10.2f %-18s | %s | %8.3f | %8s | %6.2f\n", w.name,
                  size_label(size).c_str(), floor.median * 1e3, ours.median * 1e3,
                  ratio_text(ratio(ours, floor)).c_str(), peer_text,
                  capacity_ratio[key("ours", w, size)], in_place_text,
                  r.time(key("replace", w, size)) / r.time(key("replace floor", w, size)));
    }
  }
  std::printf("\nNoise: memchr-and-append over itself, timed again under another name\n");
  for (const Workload& w : workloads) {
    for (std::size_t size : sizes) {
      const Timing again = r.timing(key(control, w, size));
      const Timing peer = r.timing(key("memchr-and-append", w, size));
      if (!again.ran() || !peer.ran()) continue;
      const Ratio noise = ratio(peer, again);
      std::printf("%-13s %-7s   %s %s\n", w.name, size_label(size).c_str(),
                  ratio_text(noise).c_str(), noise.verdict());
    }
  }
  std::printf("\nLinearity: cost relative to the floor at %s over that at 16 MiB\n",
              size_label(linearity_size).c_str());
  for (const Workload& w : workloads) {
    auto growth = [&](const char* kind, const char* floor_kind) {
      const double big = r.time(key(kind, w, linearity_size)) /
                         r.time(key(floor_kind, w, linearity_size));
      const double at16 = r.time(key(kind, w, 16u << 20)) / r.time(key(floor_kind, w, 16u << 20));
      return big / at16;
    };
    if (r.time(key("ours", w, linearity_size)) == 0 || r.time(key("ours", w, 16u << 20)) == 0 ||
        r.time(key("replace", w, linearity_size)) == 0 ||
        r.time(key("replace", w, 16u << 20)) == 0) {
      continue;
    }
    std::printf("%-13s ours %.2f, replace %.2f\n", w.name, growth("ours", "floor"),
                growth("replace", "replace floor"));
  }
}

// One row per figure: workload, size in bytes, implementation, its median
// time and quartiles in ms, and that time over its floor's with the ratio's
// spread.
void write_csv(const TableReporter& r, const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return;
  }
  std::fprintf(out, "workload,size,implementation,ms,ms_low,ms_high,per_floor,per_floor_low,"
                    "per_floor_high\n");
  std::vector<std::string> kinds = {"ours", "in-place", "replace"};
  for (const Peer& peer : peer_list) kinds.push_back(peer.name);
  for (const Workload& w : workloads) {
    for (std::size_t size : sizes) {
      for (const std::string& kind : kinds) {
        const Timing t = r.timing(key(kind, w, size));
        if (!t.ran()) continue;
        const Ratio to_floor =
            ratio(t, r.timing(key(kind == "replace" ? "replace floor" : "floor", w, size)));
        std::fprintf(out, "%s,%zu,%s,%.6f,%.6f,%.6f,%.4f,%.4f,%.4f\n", w.name, size, kind.c_str(),
                     t.median, t.low, t.high, to_floor.median, to_floor.low, to_floor.high);
      }
    }
  }
  std::fclose(out);
}

benchmark::internal::Benchmark* timed(const std::string& name, std::function<void()> body) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) {
    for (auto _ : state) body();
  });
  b->Unit(benchmark::kMillisecond);
  return b;
}

// Every call builds a fresh string and drops it, as a caller does.
void keep(const std::string& out) { benchmark::DoNotOptimize(out.data()); }

// Where an in-place kernel writes relative to what it reads decides its
// speed: loads that straddle two cache lines wait for earlier stores whose
// addresses match theirs in the low 12 bits, so a pass of 4 KiB is slower
// where its output lies a little ahead of its input modulo 4096, unless the
// two are equally aligned. A caller's sequence and the string malloc gives
// the envelope lie at any such distance, and the table above, whose outputs
// move between repetitions, mixes them. Here the kernel alone (no
// allocation) writes a 4 KiB chunk at each distance, beside memcpy of the
// same bytes to the same place.
constexpr int layout_distances[] = {0, 7, 71, 135, 263, 519, 1031, 1543, 2055, 2567, 3079, 3591};

std::string layout_key(const char* kind, int distance) {
  return std::string("layout ") + kind + "/" + std::to_string(distance);
}

void register_layouts() {
#ifdef QUILLON_IN_PLACE
  const quillon_kernels::Kernel kernel =
      quillon_kernels::in_place(quillon_kernels::best_escaper(4096)).escape;
  if (kernel == nullptr) return;
  constexpr std::size_t page = 4096;
  // Pages of their own, for sequence and output, so that only the distance
  // between them changes; the sequence starts 16 bytes into its page, where
  // a heap block's bytes start.
  static std::vector<char> pages(6 * page);
  char* const first_page = pages.data() + (page - reinterpret_cast<std::uintptr_t>(pages.data()) % page);
  char* const in = first_page + 16;
  const std::string chunk = chunked(page);
  std::memcpy(in, chunk.data(), chunk.size());
  for (const int distance : layout_distances) {
    char* const out = first_page + 2 * page + (16 + distance) % page;
    timed(layout_key("kernel", distance), [kernel, in, out] {
      benchmark::DoNotOptimize(kernel(in, in + page, out, out + page + 64, false).out);
      benchmark::ClobberMemory();
    });
    timed(layout_key("memcpy", distance), [in, out] {
      std::memcpy(out, in, page);
      benchmark::ClobberMemory();
    });
  }
#endif
}

void print_layouts(const TableReporter& r) {
  if (!r.timing(layout_key("kernel", layout_distances[0])).ran()) return;
  std::printf("\nLayout: the kernel alone over a 4 KiB chunk, its output d bytes past its\n"
              "input modulo 4096, in ns, beside memcpy of the same bytes\n%8s %8s %8s\n", "d",
              "kernel", "memcpy");
  for (const int distance : layout_distances) {
    std::printf("%8d %8.1f %8.1f\n", distance, r.time(layout_key("kernel", distance)) * 1e6,
                r.time(layout_key("memcpy", distance)) * 1e6);
  }
}

void register_all() {
  const std::string_view from(&esc, 1);
  const std::string to(2, esc);
  for (const Workload& w : workloads) {
    for (std::size_t size : sizes) {
      // Inputs live as long as the benchmarks that read them.
      auto* sequence = new std::string(w.make(size));
      auto* envelope = new std::string(tgp_passthrough(prefix, *sequence));
      auto* replaced = new std::string(string_replace(*sequence, from, to));
      capacity_ratio[key("ours", w, size)] =
          static_cast<double>(envelope->capacity()) / envelope->size();
      timed(key("floor", w, size), [envelope] { keep(std::string(*envelope)); });
      timed(key("ours", w, size), [sequence] { keep(tgp_passthrough(prefix, *sequence)); });
      if (size < linearity_size) {
        for (const Peer& peer : peer_list) {
          if (peer.build(prefix, *sequence) != *envelope) {
            std::fprintf(stderr, "%s builds another envelope than ours\n", peer.name);
            std::exit(1);
          }
          timed(key(peer.name, w, size),
                [sequence, build = peer.build] { keep(build(prefix, *sequence)); });
        }
        // The same peer under another name: whatever tells the two apart is
        // noise, and shows how far the figures around it can be trusted.
        timed(key(control, w, size),
              [sequence] { keep(peers::memchr_and_append(prefix, *sequence)); });
      }
      // string_replace takes its text by value, so its floor copies the
      // text in as well as the result out.
      timed(key("replace floor", w, size), [sequence, replaced] {
        keep(std::string(*sequence));
        keep(std::string(*replaced));
      });
      timed(key("replace", w, size),
            [sequence, from, to] { keep(string_replace(*sequence, from, to)); });
      if (size <= w.in_place_limit) {
        auto* b = benchmark::RegisterBenchmark(key("in-place", w, size).c_str(),
                                               [sequence](benchmark::State& state) {
          for (auto _ : state) keep(model_passthrough(prefix, *sequence));
        });
        b->Unit(benchmark::kMillisecond);
        // Only the column "how many times faster" reads it.
        if (size > (1u << 20)) b->Iterations(1)->Repetitions(3);
      }
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  // This machine's neighbours come and go: the repetitions of all
  // benchmarks run in a random order, so that drift falls on every figure
  // and its baselines alike, and enough of them that the quartiles say how
  // far it moved them. Arguments given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=15";
  char min_time[] = "--benchmark_min_time=0.05";
  args.insert(args.begin() + 1, {interleave, repetitions, min_time});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  register_all();
  register_layouts();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  print_layouts(reporter);
  if (const char* csv = std::getenv("QUILLON_BENCH_CSV")) write_csv(reporter, csv);
  benchmark::Shutdown();
  return 0;
}
