// Times the passthrough envelope and the replace-all side by side with their
// baselines: the floor (allocating the result and copying its bytes in,
// which no implementation can beat), the approaches a peer would write
// (peers.h) and the plain in-place loop. After Google Benchmark's own output
// it prints every figure beside its baselines, and writes them all as CSV
// to the file named by QUILLON_BENCH_CSV, if set, for bench/plot.R.
#include "model.h"
#include "peers.h"
#include "term_utils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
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

// An image transmission: 4096-byte chunks of payload, each its own escape
// sequence, so about two ESC per 4 KiB.
std::string chunked(std::size_t size) {
  const std::string data = payload(size);
  std::string out;
  for (std::size_t at = 0; out.size() < size; at += 4096) {
    out += "\x1b_Gm=1;";
    out.append(data, at % size, 4096);
    out += "\x1b\\";
  }
  out.resize(size);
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

std::string size_label(std::size_t size) {
  return size >= (1u << 20) ? std::to_string(size >> 20) + " MiB"
                            : std::to_string(size >> 10) + " KiB";
}

std::string key(const std::string& kind, const Workload& w, std::size_t size) {
  return kind + "/" + w.name + "/" + size_label(size);
}

// Collects the median time of every benchmark for the table at the end.
class TableReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }

  // 0 where the benchmark did not run.
  double time(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
  }

private:
  std::map<std::string, double> times_;
};

std::map<std::string, double> capacity_ratio; // ours' capacity over its size

void print_table(const TableReporter& r) {
  std::printf("\nMedian times in ms; each figure's baseline stands beside it.\n");
  std::printf("%-13s %-7s | %9s %9s %6s | %-17s %9s %6s | %8s | %8s | %6s\n", "workload",
              "size", "floor", "ours", "/floor", "fastest peer", "its time", "/peer",
              "cap/size", "in-place", "replace/floor");
  for (const Workload& w : workloads) {
    for (std::size_t size : sizes) {
      const double floor = r.time(key("floor", w, size));
      const double ours = r.time(key("ours", w, size));
      // A row that a --benchmark_filter left out.
      if (floor == 0 || ours == 0) continue;
      const Peer* fastest = nullptr;
      double fastest_time = 0;
      for (const Peer& peer : peer_list) {
        const double t = r.time(key(peer.name, w, size));
        if (t > 0 && (fastest == nullptr || t < fastest_time)) {
          fastest = &peer;
          fastest_time = t;
        }
      }
      const double in_place = r.time(key("in-place", w, size));
      char peer_text[64] = "-";
      char in_place_text[32] = "-";
      if (fastest != nullptr) {
        std::snprintf(peer_text, sizeof peer_text, "%-17s %9.4f %6.2f", fastest->name,
                      fastest_time, ours / fastest_time);
      } else {
        std::snprintf(peer_text, sizeof peer_text, "%-17s %9s %6s", "-", "-", "-");
      }
      if (in_place > 0) {
        std::snprintf(in_place_text, sizeof in_place_text, "%.0fx", in_place / ours);
      }
      std::printf("%-13s %-7s | %9.4f %9.4f %6.2f | %s | %8.3f | %8s | %6.2f\n", w.name,
                  size_label(size).c_str(), floor, ours, ours / floor, peer_text,
                  capacity_ratio[key("ours", w, size)], in_place_text,
                  r.time(key("replace", w, size)) / r.time(key("replace floor", w, size)));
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

// One row per figure: workload, size in bytes, implementation, median time
// in ms and that time over its floor's.
void write_csv(const TableReporter& r, const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return;
  }
  std::fprintf(out, "workload,size,implementation,ms,per_floor\n");
  std::vector<std::string> kinds = {"ours", "in-place", "replace"};
  for (const Peer& peer : peer_list) kinds.push_back(peer.name);
  for (const Workload& w : workloads) {
    for (std::size_t size : sizes) {
      for (const std::string& kind : kinds) {
        const double t = r.time(key(kind, w, size));
        if (t <= 0) continue;
        const char* floor_kind = kind == "replace" ? "replace floor" : "floor";
        std::fprintf(out, "%s,%zu,%s,%.6f,%.4f\n", w.name, size, kind.c_str(), t,
                     t / r.time(key(floor_kind, w, size)));
      }
    }
  }
  std::fclose(out);
}

benchmark::internal::Benchmark* timed(const std::string& name, std::size_t size,
                                      std::function<void()> body) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) {
    for (auto _ : state) body();
  });
  b->Unit(benchmark::kMillisecond)->Repetitions(size >= (16u << 20) ? 5 : 9)->MinTime(0.1)
      ->ReportAggregatesOnly(true);
  return b;
}

// Every call builds a fresh string and drops it, as a caller does.
void keep(const std::string& out) { benchmark::DoNotOptimize(out.data()); }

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
      timed(key("floor", w, size), size, [envelope] { keep(std::string(*envelope)); });
      timed(key("ours", w, size), size, [sequence] { keep(tgp_passthrough(prefix, *sequence)); });
      if (size < linearity_size) {
        for (const Peer& peer : peer_list) {
          if (peer.build(prefix, *sequence) != *envelope) {
            std::fprintf(stderr, "%s builds another envelope than ours\n", peer.name);
            std::exit(1);
          }
          timed(key(peer.name, w, size), size,
                [sequence, build = peer.build] { keep(build(prefix, *sequence)); });
        }
      }
      // string_replace takes its text by value, so its floor copies the
      // text in as well as the result out.
      timed(key("replace floor", w, size), size, [sequence, replaced] {
        keep(std::string(*sequence));
        keep(std::string(*replaced));
      });
      timed(key("replace", w, size), size,
            [sequence, from, to] { keep(string_replace(*sequence, from, to)); });
      if (size <= w.in_place_limit) {
        auto* b = benchmark::RegisterBenchmark(key("in-place", w, size).c_str(),
                                               [sequence](benchmark::State& state) {
          for (auto _ : state) keep(model_passthrough(prefix, *sequence));
        });
        b->Unit(benchmark::kMillisecond);
        if (size > (1u << 20)) b->Iterations(1);
      }
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  // This machine's neighbours come and go; interleaving the repetitions of
  // all benchmarks spreads that drift over each figure and its baselines.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  register_all();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  if (const char* csv = std::getenv("QUILLON_BENCH_CSV")) write_csv(reporter, csv);
  benchmark::Shutdown();
  return 0;
}
