// Times the passthrough envelope and the replace-all against two baselines:
// the floor (allocating the result and copying its bytes in, which no
// implementation can beat) and the plain in-place loop. After the usual
// Google Benchmark output it prints every figure beside its baseline.
#include "model.h"
#include "term_utils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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
    {"no-esc", payload, 64u << 20},
    {"esc-every-64", esc_every_64, 1u << 20},
    {"all-esc", [](std::size_t size) { return std::string(size, esc); }, 4u << 10},
};

const std::vector<std::size_t> sizes = {4u << 10, 1u << 20, 16u << 20, 64u << 20};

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

  double time(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
  }

private:
  std::map<std::string, double> times_;
};

void print_table(const TableReporter& r) {
  std::printf("\nMedian times in ms; each figure's baseline stands beside it.\n");
  std::printf("%-13s %-7s | %9s %11s %6s | %10s %8s | %9s %9s %6s\n", "workload",
              "size", "floor", "passthrough", "/floor", "in-place", "speedup",
              "floor", "replace", "/floor");
  for (const Workload& w : workloads) {
    for (std::size_t size : sizes) {
      const double floor = r.time(key("floor", w, size));
      const double ours = r.time(key("passthrough", w, size));
      const double in_place = r.time(key("in-place", w, size));
      const double replace_floor = r.time(key("replace floor", w, size));
      const double replace = r.time(key("replace", w, size));
      char in_place_text[32] = "-";
      char speedup_text[32] = "-";
      if (in_place > 0) {
        std::snprintf(in_place_text, sizeof in_place_text, "%.3f", in_place);
        std::snprintf(speedup_text, sizeof speedup_text, "%.0fx", in_place / ours);
      }
      std::printf("%-13s %-7s | %9.3f %11.3f %6.2f | %10s %8s | %9.3f %9.3f %6.2f\n",
                  w.name, size_label(size).c_str(), floor, ours, ours / floor,
                  in_place_text, speedup_text, replace_floor, replace,
                  replace / replace_floor);
    }
  }
  std::printf("\nLinearity: cost relative to the floor at 64 MiB over that at 16 MiB\n");
  for (const Workload& w : workloads) {
    auto growth = [&](const char* kind, const char* floor_kind) {
      const double at64 = r.time(key(kind, w, 64u << 20)) / r.time(key(floor_kind, w, 64u << 20));
      const double at16 = r.time(key(kind, w, 16u << 20)) / r.time(key(floor_kind, w, 16u << 20));
      return at64 / at16;
    };
    std::printf("%-13s passthrough %.2f, replace %.2f\n", w.name,
                growth("passthrough", "floor"), growth("replace", "replace floor"));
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
      const bool big = size >= (16u << 20);
      auto tune = [big](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Repetitions(big ? 5 : 9)->MinTime(0.1)
            ->ReportAggregatesOnly(true);
      };
      tune(benchmark::RegisterBenchmark(key("floor", w, size).c_str(),
                                        [envelope](benchmark::State& state) {
        for (auto _ : state) {
          std::string copy(*envelope);
          benchmark::DoNotOptimize(copy.data());
        }
      }));
      tune(benchmark::RegisterBenchmark(key("passthrough", w, size).c_str(),
                                        [sequence](benchmark::State& state) {
        for (auto _ : state) {
          std::string out = tgp_passthrough(prefix, *sequence);
          benchmark::DoNotOptimize(out.data());
        }
      }));
      // string_replace takes its text by value, so its floor copies the
      // text in as well as the result out.
      tune(benchmark::RegisterBenchmark(key("replace floor", w, size).c_str(),
                                        [sequence, replaced](benchmark::State& state) {
        for (auto _ : state) {
          std::string text(*sequence);
          std::string copy(*replaced);
          benchmark::DoNotOptimize(text.data());
          benchmark::DoNotOptimize(copy.data());
        }
      }));
      tune(benchmark::RegisterBenchmark(key("replace", w, size).c_str(),
                                        [sequence, from, to](benchmark::State& state) {
        for (auto _ : state) {
          std::string out = string_replace(*sequence, from, to);
          benchmark::DoNotOptimize(out.data());
        }
      }));
      if (size <= w.in_place_limit) {
        auto* b = benchmark::RegisterBenchmark(key("in-place", w, size).c_str(),
                                               [sequence](benchmark::State& state) {
          for (auto _ : state) {
            std::string out = model_passthrough(prefix, *sequence);
            benchmark::DoNotOptimize(out.data());
          }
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
  // all benchmarks spreads that drift over each figure and its baseline.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  register_all();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  benchmark::Shutdown();
  return 0;
}
