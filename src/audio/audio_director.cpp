/*
 * Decides which commentator line plays on which voice track, and when, using its own clock. submit
 * filters and merges requests into a pending list of at most eight. Each tick advances the clock,
 * releases finished or faded tracks, drops lines that expired or are cooling down, and sorts what
 * is left by priority and then by age. It then starts every line that may_start allows on an idle
 * track. For a line that cannot start, it fades lower lines so the line can start on a later tick.
 * All of this comes back to the caller as Start, Fade and Release actions.
 */
#include "audio/audio_director.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"

namespace pel::audio {

AudioDirector::AudioDirector(std::size_t tracks) {
  // A track count outside 1..MAX_TRACKS stops the program here, so tracks_ never changes size
  // afterwards and reset keeps that count.
  if (tracks < 1 || tracks > MAX_TRACKS) base::fatal("Число голосовых дорожек должно быть от 1 до 8");
  tracks_.resize(tracks);
  pending_.reserve(MAX_PENDING);
}

void AudioDirector::reset() {
  const std::size_t n = tracks_.size();
  tracks_.assign(n, VoiceTrack{});
  pending_.clear();
  group_last_start_.clear();
  speaker_free_at_.clear();
  conversation_started_.clear();
  clock_ = 0.0;
  quiet_until_ = 0.0;
  stats_ = {};
}

std::size_t AudioDirector::busy_tracks() const {
  return static_cast<std::size_t>(std::count_if(tracks_.begin(), tracks_.end(), [](auto& t) { return t.busy(); }));
}

bool AudioDirector::cooling_down(const VoiceRequest& r) const {
  auto it = group_last_start_.find({r.actor, r.group});
  // The line is cooling while less than its cooldown has passed since the same side last started
  // the group: cooldown 5, last start at 10, clock 13 gives 5 > 3, so it is cooling.
  return it != group_last_start_.end() && r.cooldown > clock_ - it->second;
}

void AudioDirector::submit(VoiceRequest request) {
  // A line with no sound, or one already too late, is never queued. Written
  // as "not before expiry" so a broken expiry cannot keep a line forever.
  if (!std::isfinite(request.duration) || request.duration <= 0.0f) return;
  if (!(clock_ < request.expires)) return;
  if (cooling_down(request)) return;

  for (auto& p : pending_) {
    // One pending slot is kept per side and group. A higher-priority request replaces the waiting
    // one; an equal or lower one is dropped. Either way it counts as merged.
    if (p.actor == request.actor && p.group == request.group) {
      if (request.priority > p.priority) p = std::move(request);
      ++stats_.merged;
      return;
    }
  }

  if (pending_.size() >= MAX_PENDING) {
    // The list is full, so one request is lost either way: the new one if nothing waiting ranks
    // below it, else the lowest waiting one. That is why expired is counted before the check.
    auto lowest = std::min_element(pending_.begin(), pending_.end(),
                                   [](const auto& a, const auto& b) { return a.priority < b.priority; });
    ++stats_.expired;
    if (lowest->priority >= request.priority) return;
    *lowest = std::move(pending_.back());
    pending_.pop_back();
  }
  pending_.push_back(std::move(request));
  stats_.max_pending = std::max<std::uint64_t>(stats_.max_pending, pending_.size());
}

bool AudioDirector::may_start(const VoiceRequest& r) const {
  // A reply needs its conversation's first line to have started at least `delay` seconds ago.
  if (r.reply) {
    if (!r.conversation) return false;
    auto it = conversation_started_.find(*r.conversation);
    if (it == conversation_started_.end() || clock_ < it->second + r.delay) return false;
  }
  bool any_busy = false;
  for (const auto& t : tracks_) {
    if (!t.busy()) continue;
    any_busy = true;
    // The same side never speaks on two tracks at once.
    if (t.request->actor == r.actor) return false;
  }
  if (any_busy) {
    // Only the other half of a running conversation may join.
    if (!r.conversation) return false;
    for (const auto& t : tracks_)
      if (t.busy() && (t.fading || t.request->conversation != r.conversation)) return false;
    return true;
  }
  // Only on fully idle tracks do the gaps apply, and conversation lines and lines of priority 70
  // or more skip them.
  if (!r.conversation && r.priority < URGENT_PRIORITY) {
    if (clock_ < quiet_until_) return false;
    if (auto it = speaker_free_at_.find(r.actor); it != speaker_free_at_.end() && clock_ < it->second) return false;
  }
  return true;
}

void AudioDirector::start(std::size_t index, VoiceRequest request, std::vector<VoiceAction>& actions) {
  if (request.conversation && !request.reply) conversation_started_[*request.conversation] = clock_;
  group_last_start_[{request.actor, request.group}] = clock_;
  speaker_free_at_[request.actor] = clock_ + SPEAKER_GAP;
  const double duration = static_cast<double>(request.duration);
  // Example: clock 10 and a 1.5 s line give quiet_until 13.7, speaker_free_at 18 and ends_at
  // 11.54.
  quiet_until_ = std::max(quiet_until_, clock_ + duration + QUIET_GAP);
  VoiceTrack& track = tracks_[index];
  track.fading = false;
  track.stop_at = 0.0;
  track.started_at = clock_;
  track.ends_at = clock_ + duration + TAIL;
  track.request = request;
  ++stats_.started;
  stats_.max_active = std::max<std::uint64_t>(stats_.max_active, busy_tracks());
  actions.push_back({VoiceAction::Kind::Start, index, std::move(request)});
}

void AudioDirector::preempt_for(const VoiceRequest& r, std::vector<VoiceAction>& actions) {
  // With interrupt 0 the level is 0 and nothing fades. With interrupt 80 and priority 90, the
  // level is 80, so only lines below 80 can fade.
  const std::uint8_t level = std::min(r.interrupt, r.priority);
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    VoiceTrack& t = tracks_[i];
    if (!t.busy() || t.fading || clock_ - t.started_at <= PREEMPT_AFTER) continue;
    if (t.request->priority >= level) continue;
    // The other side's lines fade only for a request above priority 99.
    if (t.request->actor != r.actor && r.priority <= 99) continue;
    t.fading = true;
    t.stop_at = clock_ + FADE_TIME;
    ++stats_.preempted;
    actions.push_back({VoiceAction::Kind::Fade, i, {}});
  }
}

std::vector<VoiceAction> AudioDirector::tick(float dt) {
  std::vector<VoiceAction> actions;
  // A broken frame time must not stop or poison the clock.
  const float step = std::isfinite(dt) ? std::clamp(dt, 0.0f, 1.0f) : 0.0f;
  clock_ += static_cast<double>(step);

  std::erase_if(conversation_started_,
                [this](const auto& entry) { return clock_ - entry.second >= CONVERSATION_MEMORY; });

  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    VoiceTrack& t = tracks_[i];
    if (!t.busy()) continue;
    // A fading track is released at stop_at even if its recording would run longer.
    if (t.fading ? clock_ >= t.stop_at : clock_ >= t.ends_at) {
      t = VoiceTrack{};
      actions.push_back({VoiceAction::Kind::Release, i, {}});
    }
  }

  const std::size_t before = pending_.size();
  // A pending line can start cooling when another line of its group starts while it waits.
  std::erase_if(pending_, [this](const VoiceRequest& r) { return clock_ >= r.expires || cooling_down(r); });
  stats_.expired += before - pending_.size();

  std::stable_sort(pending_.begin(), pending_.end(), [](const VoiceRequest& a, const VoiceRequest& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.created < b.created;
  });

  for (std::size_t i = 0; i < pending_.size();) {
    if (may_start(pending_[i])) {
      auto idle = std::find_if(tracks_.begin(), tracks_.end(), [](const auto& t) { return !t.busy(); });
      if (idle != tracks_.end()) {
        VoiceRequest request = std::move(pending_[i]);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        // continue without ++i, because the erase moved the next request into slot i.
        start(static_cast<std::size_t>(idle - tracks_.begin()), std::move(request), actions);
        continue;
      }
    }
    // Reached both when the line is blocked and when no track is idle. Faded tracks stay busy
    // until stop_at, so the line starts on a later tick.
    preempt_for(pending_[i], actions);
    ++i;
  }
  return actions;
}

}  // namespace pel::audio
