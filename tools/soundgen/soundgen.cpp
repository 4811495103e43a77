// Writes the effect bank's recordings: the cat's purr and meow, the
// helicopter rotor, and the launch and impact of an ink shot, as raw signed
// 16-bit little-endian mono samples at 44,100 Hz.
//   soundgen <assets/sounds dir>
//
// Everything is synthesised from fixed seeds, so a second run writes the same
// bytes. The purr and the rotor loop: every modulation has a whole number of
// cycles in the loop, and their noise is filtered around the loop twice so
// that the filter's state at the end runs straight into the start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double RATE = 44'100.0;
constexpr double PI = 3.14159265358979323846;

using Wave = std::vector<double>;

// A small deterministic generator (64-bit LCG, upper bits).
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  std::uint64_t state_;
};

double one_pole(double cutoff_hz) { return 1.0 - std::exp(-2.0 * PI * cutoff_hz / RATE); }

// White noise low-passed by two one-pole stages, periodic over its length:
// the filters run around the loop twice and the second lap is kept.
Wave looped_noise(std::size_t n, std::uint64_t seed, double cutoff_hz) {
  Noise rng(seed);
  Wave white(n);
  for (double& w : white) w = rng.next();
  const double a = one_pole(cutoff_hz);
  double y1 = 0.0, y2 = 0.0;
  Wave out(n);
  for (std::size_t lap = 0; lap < 2; ++lap)
    for (std::size_t i = 0; i < n; ++i) {
      y1 += (white[i] - y1) * a;
      y2 += (y1 - y2) * a;
      if (lap == 1) out[i] = y2;
    }
  return out;
}

// Noise low-passed once, for one-shot sounds.
Wave noise(std::size_t n, std::uint64_t seed, double cutoff_hz) {
  Noise rng(seed);
  const double a = one_pole(cutoff_hz);
  double y = 0.0;
  Wave out(n);
  for (double& x : out) {
    y += (rng.next() - y) * a;
    x = y;
  }
  return out;
}

// A resonant band-pass (state-variable filter) over the wave.
Wave band_pass(const Wave& in, double centre_hz, double q) {
  const double f = 2.0 * std::sin(PI * centre_hz / RATE);
  double low = 0.0, band = 0.0;
  Wave out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    low += f * band;
    const double high = in[i] - low - band / q;
    band += f * high;
    out[i] = band;
  }
  return out;
}

void normalise(Wave& w, double peak) {
  double m = 0.0;
  for (double x : w) m = std::max(m, std::fabs(x));
  if (m > 0.0)
    for (double& x : w) x *= peak / m;
}

// A fade over the first and last `edge` samples of a one-shot.
void fade_edges(Wave& w, std::size_t in_edge, std::size_t out_edge) {
  for (std::size_t i = 0; i < in_edge && i < w.size(); ++i)
    w[i] *= static_cast<double>(i) / static_cast<double>(in_edge);
  for (std::size_t i = 0; i < out_edge && i < w.size(); ++i)
    w[w.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(out_edge);
}

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// ---------------------------------------------------------------- the purr

Wave cat_purr() {
  constexpr std::size_t N = 339'984;
  constexpr int BREATHS = 4;             // in and out, per loop
  constexpr int PULSES_PER_BREATH = 48;  // about 25 Hz
  const double breath_len = static_cast<double>(N) / BREATHS;
  const Wave rumble = looped_noise(N, 0x70757272ULL, 180.0);
  const Wave air = looped_noise(N, 0x61697221ULL, 900.0);
  Wave out(N);
  for (std::size_t i = 0; i < N; ++i) {
    const double b = std::fmod(static_cast<double>(i), breath_len) / breath_len;  // 0..1 in a breath
    // Breathing in is softer than breathing out; a short rest between.
    const double inhale = smoothstep(0.0, 0.08, b) * (1.0 - smoothstep(0.36, 0.44, b));
    const double exhale = smoothstep(0.46, 0.54, b) * (1.0 - smoothstep(0.9, 0.99, b));
    const double level = 0.55 * inhale + 1.0 * exhale;
    const double pulse_phase = b * PULSES_PER_BREATH;
    const double pulse = std::pow(0.5 - 0.5 * std::cos(2.0 * PI * pulse_phase), 3.0);
    const double body = std::sin(2.0 * PI * pulse_phase) * 0.35 + rumble[i] * 9.0;
    out[i] = level * (pulse * body + 0.04 * air[i]);
  }
  normalise(out, 0.7);
  return out;
}

// ---------------------------------------------------------------- the meow

Wave one_meow(std::size_t n, double f_start, double f_peak, double f_end, std::uint64_t seed) {
  Wave out(n, 0.0);
  const double len = static_cast<double>(n) / RATE;
  const Wave breath = noise(n, seed, 3000.0);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / RATE;
    const double u = t / len;  // 0..1 through the meow
    // Pitch rises to its peak at a third and falls away.
    double f = u < 0.33 ? f_start + (f_peak - f_start) * smoothstep(0.0, 0.33, u)
                        : f_peak + (f_end - f_peak) * smoothstep(0.33, 1.0, u);
    f *= 1.0 + 0.012 * std::sin(2.0 * PI * 5.5 * t);
    phase += 2.0 * PI * f / RATE;
    // The mouth opens from "i" through "a" and closes to "u".
    const double open = std::sin(PI * std::min(1.0, u * 1.15));
    const double f1 = 320.0 + 520.0 * open;
    const double f2 = 2300.0 - 1100.0 * smoothstep(0.1, 0.5, u) - 500.0 * smoothstep(0.6, 1.0, u);
    double voice = 0.0;
    for (int h = 1; h <= 14; ++h) {
      const double fh = f * h;
      if (fh > 9000.0) break;
      const double w1 = 1.0 / (1.0 + std::pow((fh - f1) / 180.0, 2.0));
      const double w2 = 0.6 / (1.0 + std::pow((fh - f2) / 260.0, 2.0));
      voice += (w1 + w2 + 0.05 / h) * std::sin(phase * h);
    }
    const double env = smoothstep(0.0, 0.08, u) * (1.0 - smoothstep(0.75, 1.0, u));
    out[i] = env * (voice + 0.03 * breath[i]);
  }
  return out;
}

Wave cat_meow() {
  constexpr std::size_t N = 138'427;
  Wave out(N, 0.0);
  const Wave first = one_meow(static_cast<std::size_t>(1.15 * RATE), 520.0, 780.0, 430.0, 0x6d656f77ULL);
  const Wave second = one_meow(static_cast<std::size_t>(0.75 * RATE), 600.0, 720.0, 470.0, 0x6d656f78ULL);
  const std::size_t second_at = static_cast<std::size_t>(1.7 * RATE);
  for (std::size_t i = 0; i < first.size(); ++i) out[i + static_cast<std::size_t>(0.05 * RATE)] += first[i];
  for (std::size_t i = 0; i < second.size() && second_at + i < N; ++i) out[second_at + i] += 0.8 * second[i];
  normalise(out, 0.75);
  return out;
}

// ---------------------------------------------------------------- the rotor

Wave rotor() {
  constexpr std::size_t N = 176'400;   // 4 s
  constexpr double BLADE_PASS = 18.0;  // Hz: 72 passes in the loop
  constexpr double WHINE = 1150.0;     // Hz: whole cycles in 4 s
  const Wave chop = looped_noise(N, 0x726f746fULL, 420.0);
  const Wave hiss = looped_noise(N, 0x68697373ULL, 4000.0);
  Wave out(N);
  for (std::size_t i = 0; i < N; ++i) {
    const double t = static_cast<double>(i) / RATE;
    const double pass = std::fmod(t * BLADE_PASS, 1.0);
    // Each blade slaps the air: a sharp rise and an exponential fall.
    const double slap = std::exp(-pass * 9.0) * smoothstep(0.0, 0.03, pass);
    const double thump = std::sin(2.0 * PI * BLADE_PASS * t) * 0.25 + std::sin(2.0 * PI * 2.0 * BLADE_PASS * t) * 0.12;
    const double whine = 0.05 * std::sin(2.0 * PI * WHINE * t) * (0.8 + 0.2 * std::sin(2.0 * PI * 0.5 * t));
    out[i] = slap * chop[i] * 14.0 + thump * (0.6 + 0.4 * slap) + whine + 0.05 * hiss[i];
  }
  normalise(out, 0.7);
  return out;
}

// ---------------------------------------------------------------- ink

Wave ink_launch() {
  constexpr std::size_t N = 12'348;  // 0.28 s
  const Wave wet = band_pass(noise(N, 0x696e6b6cULL, 6000.0), 900.0, 3.0);
  Wave out(N);
  double phase = 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    const double t = static_cast<double>(i) / RATE;
    // A squelch: the pitch dips and then leaps up as the ink leaves.
    const double f = 260.0 + 900.0 * smoothstep(0.05, 0.2, t) - 80.0 * smoothstep(0.0, 0.05, t);
    phase += 2.0 * PI * f / RATE;
    const double env = smoothstep(0.0, 0.01, t) * std::exp(-t * 11.0);
    out[i] = env * (0.8 * std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 2.5 * wet[i]);
  }
  fade_edges(out, 0, 400);
  normalise(out, 0.75);
  return out;
}

Wave ink_impact() {
  constexpr std::size_t N = 18'522;  // 0.42 s
  const Wave splat = noise(N, 0x73706c74ULL, 1400.0);
  Wave out(N, 0.0);
  for (std::size_t i = 0; i < N; ++i) {
    const double t = static_cast<double>(i) / RATE;
    out[i] = splat[i] * 5.0 * smoothstep(0.0, 0.004, t) * std::exp(-t * 16.0);
  }
  // Droplets landing around the splat: short rising plips.
  Noise rng(0x64726f70ULL);
  for (int d = 0; d < 7; ++d) {
    const double at = 0.03 + 0.3 * (0.5 + 0.5 * rng.next());
    const double f0 = 1100.0 + 700.0 * (0.5 + 0.5 * rng.next());
    const double gain = 0.18 + 0.12 * (0.5 + 0.5 * rng.next());
    const std::size_t start = static_cast<std::size_t>(at * RATE);
    double phase = 0.0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(0.05 * RATE) && start + j < N; ++j) {
      const double t = static_cast<double>(j) / RATE;
      phase += 2.0 * PI * f0 * (1.0 + 8.0 * t) / RATE;
      out[start + j] += gain * std::sin(phase) * std::exp(-t * 70.0) * smoothstep(0.0, 0.002, t);
    }
  }
  fade_edges(out, 0, 600);
  normalise(out, 0.75);
  return out;
}

bool write_raw(const std::string& path, const Wave& w) {
  std::vector<unsigned char> bytes;
  bytes.reserve(w.size() * 2);
  for (double x : w) {
    const double scaled = std::round(std::clamp(x, -1.0, 1.0) * 32767.0);
    const auto s = static_cast<std::int16_t>(scaled);
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<unsigned char>(u & 0xff));
    bytes.push_back(static_cast<unsigned char>(u >> 8));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundgen <assets/sounds dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Out {
    const char* name;
    Wave wave;
  };
  const Out outs[] = {
      {"cat_purr", cat_purr()},     {"cat_meow", cat_meow()},     {"rotor", rotor()},
      {"ink_launch", ink_launch()}, {"ink_impact", ink_impact()},
  };
  for (const Out& o : outs) {
    const std::string path = dir + "/" + o.name + ".raw";
    if (!write_raw(path, o.wave)) {
      std::fprintf(stderr, "soundgen: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu samples\n", path.c_str(), o.wave.size());
  }
  return 0;
}
