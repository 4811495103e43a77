// The sound and platform seams on the objects the bring-up made: the sound
// engine (none until the one made beside the first frame is in), the window,
// the browser and the room clock.
#include <SDL2/SDL_video.h>

#include "app/bring_up.hpp"
#include "app/platform/privacy_page.hpp"
#include "app/room_clock.hpp"
#include "audio/audio_engine.hpp"
#include "render/gpu_context.hpp"

namespace pel::app {

namespace {

// Every call goes to the engine in the client objects and does nothing while there is none. The
// reference means those objects must outlive this seam.
class EngineSound final : public Sound {
 public:
  explicit EngineSound(ClientObjects& client) : client_(client) {}

  void stop_all() override {
    if (client_.audio) client_.audio->stop_all();
  }
  void apply_settings(const Settings& s) override {
    if (client_.audio) client_.audio->apply_settings(audio_settings_of(s));
  }
  void play_effect(std::string_view name, float gain) override {
    if (client_.audio) client_.audio->play_effect(name, gain);
  }
  // Pausing suspends the engine and unpausing resumes it.
  void set_paused(bool paused) override {
    if (!client_.audio) return;
    if (paused) {
      client_.audio->suspend();
    } else {
      client_.audio->resume();
    }
  }
  void set_listener_distance(float d) override {
    if (client_.audio) client_.audio->set_cat_distance(d);
  }
  void update_ambience(float step, bool running, bool quiet, std::uint8_t side) override {
    if (client_.audio) client_.audio->update_ambience(step, running, quiet, side);
  }
  void on_snapshot(const sim::SimView& snapshot, std::uint8_t side) override {
    if (client_.audio) client_.audio->on_sim_frame(snapshot, side);
  }
  // `get()` waits for the engine if it is not ready yet and leaves the future invalid. So this
  // returns true exactly once, and false on every call after that.
  bool take_started_engine() override {
    if (!client_.audio_pending.valid()) return false;
    client_.audio = client_.audio_pending.get();
    return true;
  }
  // With no engine the status is JSON null.
  nlohmann::json status_json() const override { return client_.audio ? client_.audio->status_json() : nullptr; }

 private:
  ClientObjects& client_;
};

// The title is only set when the context has a window, so a headless context leaves it alone. The
// room clock calls assume the clock exists.
class DesktopPlatform final : public Platform {
 public:
  explicit DesktopPlatform(ClientObjects& client) : client_(client) {}

  void set_window_title(const std::string& title) override {
    if (client_.gpu && client_.gpu->window) SDL_SetWindowTitle(client_.gpu->window, title.c_str());
  }
  bool open_privacy_page(data::Language language) override { return platform::open_privacy_page(language); }
  void set_network_location(bool allowed) override { client_.room_clock->set_network_location(allowed); }
  // The clock is stepped before its light is read, so the light returned reflects this step.
  std::optional<render::RoomLighting> poll_room_clock(float step) override {
    client_.room_clock->poll(step);
    return client_.room_clock->light();
  }
  std::optional<double> room_clock_seconds() override { return client_.room_clock->local_time_of_day(); }
  nlohmann::json room_clock_report() const override { return client_.room_clock->report_json(); }

 private:
  ClientObjects& client_;
};

}  // namespace

// Copies the four volume levels and the language into the sound engine's settings.
audio::AudioSettings audio_settings_of(const Settings& s) { return {s.master, s.music, s.sfx, s.voices, s.language}; }

std::unique_ptr<Sound> make_engine_sound(App& app) { return std::make_unique<EngineSound>(app.client); }

std::unique_ptr<Platform> make_desktop_platform(App& app) { return std::make_unique<DesktopPlatform>(app.client); }

}  // namespace pel::app
