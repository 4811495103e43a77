// pelmark-sound-replay [--seed N] [--seconds S]: prints
// "pcm_hash=<hex> samples=<n> ticks=<n> peak=<x>" for the offline sound of
// the runner's busy match.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sound_replay.hpp"

// Options are read in pairs. A --seed or --seconds in last place, or any other word, prints the
// usage line and exits with 2.
int main(int argc, char** argv) {
  pel::sound_replay::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--seed" || arg == "--seconds") && i + 1 < argc) {
      char* end = nullptr;
      // Base 10. end must have moved and must stop on the terminator, so "" and "5s" are both
      // refused.
      unsigned long long v = std::strtoull(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0') {
        std::fprintf(stderr, "%s wants a whole number\n", arg.data());
        return 2;
      }
      if (arg == "--seed") options.seed = v;
      else options.seconds = static_cast<std::uint32_t>(v);
    } else {
      std::fprintf(stderr, "usage: pelmark-sound-replay [--seed N] [--seconds S]\n");
      return 2;
    }
  }
  const pel::sound_replay::Result r = pel::sound_replay::replay(options);
  // The hash is printed as 16 zero-padded hex digits and the peak with six decimals.
  std::printf("pcm_hash=%016llx samples=%llu ticks=%llu peak=%.6f\n", static_cast<unsigned long long>(r.hash),
              static_cast<unsigned long long>(r.samples), static_cast<unsigned long long>(r.ticks),
              static_cast<double>(r.peak));
  return 0;
}
