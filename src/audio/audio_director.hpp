#pragma once
// The commentators' scheduler: which requested line is spoken when. Lines
// wait in a short pending list, expire, merge with a line of the same side
// and group, respect per-group cooldowns and a quiet gap between ordinary
// lines, and the two sides never talk over each other except inside one
// conversation (a line and its reply). It plays nothing itself: `tick`
// returns what to start, fade and release on its own clock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pel::audio {

struct VoiceRequest {
  std::optional<std::uint64_t> conversation;  // none for an ordinary line
  bool reply = false;   // waits for its conversation's first line
  double delay = 0.0;   // reply: seconds after the first line started
  std::string cue;      // line id, e.g. "ready"
  std::string group;    // cooldown and merge group, e.g. "tower"
  double cooldown = 0.0;  // least time between two starts of the group by one side
  double created = 0.0;   // director clock
  double expires = 0.0;   // director clock; dropped if not started by then
  float duration = 0.0f;  // seconds of recording
  std::uint8_t actor = 0;     // speaking side
  std::uint8_t priority = 0;  // higher is more important
  // Fades playing lines below min(interrupt, priority); 0 fades nothing.
  std::uint8_t interrupt = 0;

  bool operator==(const VoiceRequest&) const = default;
};

struct VoiceTrack {
  std::optional<VoiceRequest> request;  // none while idle
  bool fading = false;
  double stop_at = 0.0;  // fading: when the track is released
  double started_at = 0.0;
  double ends_at = 0.0;  // started_at + duration + 0.04

  bool busy() const { return request.has_value(); }
};

struct VoiceAction {
  enum class Kind : std::uint8_t { Start, Fade, Release };
  Kind kind = Kind::Start;
  std::size_t track = 0;
  VoiceRequest request;  // Start only

  bool operator==(const VoiceAction&) const = default;
};

struct DirectorStats {
  std::uint64_t started = 0;
  std::uint64_t expired = 0;
  std::uint64_t merged = 0;
  std::uint64_t preempted = 0;
  std::uint64_t max_active = 0;
  std::uint64_t max_pending = 0;

  bool operator==(const DirectorStats&) const = default;
};

class AudioDirector {
 public:
  static constexpr std::size_t MAX_TRACKS = 8;
  static constexpr std::size_t MAX_PENDING = 8;
  // Ordinary lines below this priority keep the quiet gaps.
  static constexpr std::uint8_t URGENT_PRIORITY = 70;
  static constexpr double QUIET_GAP = 2.2;      // after a line, before any ordinary line
  static constexpr double SPEAKER_GAP = 8.0;    // after a side starts, before its next ordinary line
  static constexpr double TAIL = 0.04;          // a track stays busy past its recording
  static constexpr double FADE_TIME = static_cast<double>(0.14f);
  static constexpr double PREEMPT_AFTER = 0.18;  // a line is not faded before it was heard
  static constexpr double CONVERSATION_MEMORY = 30.0;

  // 1..8 tracks; any other count stops the program.
  explicit AudioDirector(std::size_t tracks);

  void submit(VoiceRequest request);
  std::vector<VoiceAction> tick(float dt);
  void reset();

  const std::vector<VoiceTrack>& tracks() const { return tracks_; }
  std::size_t busy_tracks() const;
  const std::vector<VoiceRequest>& pending() const { return pending_; }
  // The voice triggers drop every waiting line when a match ends, the sound
  // engine when it pauses the voices.
  void clear_pending() { pending_.clear(); }
  double clock() const { return clock_; }
  const DirectorStats& stats() const { return stats_; }

 private:
  bool cooling_down(const VoiceRequest& r) const;
  bool may_start(const VoiceRequest& r) const;
  void start(std::size_t track, VoiceRequest request, std::vector<VoiceAction>& actions);
  void preempt_for(const VoiceRequest& r, std::vector<VoiceAction>& actions);

  std::vector<VoiceTrack> tracks_;
  std::vector<VoiceRequest> pending_;
  std::map<std::pair<std::uint8_t, std::string>, double> group_last_start_;
  std::map<std::uint8_t, double> speaker_free_at_;
  std::map<std::uint64_t, double> conversation_started_;
  double clock_ = 0.0;
  double quiet_until_ = 0.0;
  DirectorStats stats_;
};

}  // namespace pel::audio
