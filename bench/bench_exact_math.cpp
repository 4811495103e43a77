// The own maths against the C library's: time per call over the ranges the
// match uses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/exact_math.hpp"

namespace {

namespace ex = pel::base::exact;

// The same 4096 inputs for every benchmark and run: a fixed seed, drawn once on the first call
// into a function-local static, uniform over [-7, 7).
const std::vector<double>& angles() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> d(-7.0, 7.0);
    std::vector<double> out(4096);
    for (double& x : out) x = d(rng);
    return out;
  }();
  return v;
}

// Calls f on each neighbouring pair of inputs, so each iteration makes 4095 calls; summing the
// results and passing the sum to DoNotOptimize keeps the calls from being dropped.
template <typename F>
void each(benchmark::State& state, F f) {
  const auto& xs = angles();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) sum += f(xs[i], xs[i + 1]);
    benchmark::DoNotOptimize(sum);
  }
  // Items are calls, so the reported rate is calls per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(xs.size() - 1));
}

void own_sin(benchmark::State& s) { each(s, [](double x, double) { return ex::sin(x); }); }
void libc_sin(benchmark::State& s) { each(s, [](double x, double) { return std::sin(x); }); }
void own_atan2(benchmark::State& s) { each(s, [](double y, double x) { return ex::atan2(y, x); }); }
void libc_atan2(benchmark::State& s) { each(s, [](double y, double x) { return std::atan2(y, x); }); }
void own_exp(benchmark::State& s) { each(s, [](double x, double) { return ex::exp(x); }); }
void libc_exp(benchmark::State& s) { each(s, [](double x, double) { return std::exp(x); }); }
// Dividing by 7 keeps the argument inside acos's domain: -7 maps to -1 and values near 7 to just
// under 1.
void own_acosf(benchmark::State& s) {
  each(s, [](double x, double) { return static_cast<double>(ex::acos(static_cast<float>(x / 7.0))); });
}
void libc_acosf(benchmark::State& s) {
  each(s, [](double x, double) { return static_cast<double>(std::acos(static_cast<float>(x / 7.0))); });
}
// x * x / 49 keeps the base within [0, 1]; for example, x = 3.5 gives 0.25.
void own_powf(benchmark::State& s) {
  each(s, [](double x, double) { return static_cast<double>(ex::pow(static_cast<float>(x * x / 49.0), 0.45f)); });
}
void libc_powf(benchmark::State& s) {
  each(s, [](double x, double) { return static_cast<double>(std::pow(static_cast<float>(x * x / 49.0), 0.45f)); });
}

// Each own function is registered just before its C library counterpart, so the pairs print side
// by side.
BENCHMARK(own_sin);
BENCHMARK(libc_sin);
BENCHMARK(own_atan2);
BENCHMARK(libc_atan2);
BENCHMARK(own_exp);
BENCHMARK(libc_exp);
BENCHMARK(own_acosf);
BENCHMARK(libc_acosf);
BENCHMARK(own_powf);
BENCHMARK(libc_powf);

}  // namespace
