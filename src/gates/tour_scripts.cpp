// The interface tours: settings, languages and their reload, the interface
// and window audits, the online screens and the commentators' voices.
#include <fmt/format.h>

#include "base/env.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

using enum data::UiActionId;

// Takes the language code first and the pattern second, the order the tour loops below have them
// in, and hands both to tour_name in its own order.
std::string_view named(std::string_view code, std::string_view pattern) { return tour_name(pattern, code); }

}  // namespace

// The pattern is only known at run time, so fmt::runtime is used; a field other than {lang} or
// {id} throws fmt::format_error here. The formatted string is a temporary, so the returned view
// comes from lasting_name, not from it. For example, "{lang}_home" with lang "en" gives "en_home".
std::string_view tour_name(std::string_view pattern, std::string_view lang, int id) {
  return lasting_name(fmt::format(fmt::runtime(pattern), fmt::arg("lang", lang), fmt::arg("id", id)));
}

GateScript options_script(std::string out_dir) {
  StepList s;
  s.capture(0.3F, "00_home");
  s.ui(0.8F, MenuSettings);
  s.capture(1.2F, "01_easy");
  s.ui(1.5F, DifficultyNormal);
  s.capture(1.8F, "02_normal");
  s.ui(2.1F, DifficultyHard);
  s.capture(2.4F, "03_hard");
  // Easy is picked again with no frame taken, so the difficulty ends as it stood at "01_easy"
  // before the video page opens.
  s.ui(2.7F, DifficultyEasy);
  s.ui(2.8F, SettingsVideo);
  s.capture(3.2F, "04_graphics_auto");
  s.ui(3.5F, QualityLow);
  s.capture(4.0F, "05_graphics_low");
  s.ui(4.3F, GyroToggle);
  s.capture(4.6F, "06_gyro_on");
  // The second toggle switches the gyro back off after the "06_gyro_on" frame.
  s.ui(4.9F, GyroToggle);
  s.ui(5.0F, SettingsAudio);
  s.slider(5.3F, SoundMusic, 0.31F);
  s.capture(5.5F, "07_audio");
  s.ui(5.8F, MenuBack);
  s.ui(6.1F, MenuPlay);
  s.ui(10.0F, UnitSquad);
  s.capture(10.5F, "08_game_low");
  s.ui(11.0F, MenuToggle);
  s.capture(11.4F, "09_pause");
  s.ui(11.7F, MenuSettings);
  s.ui(12.0F, SettingsVideo);
  s.capture(12.4F, "10_ingame_options");
  // High quality is chosen from the pause menu and the menu is left without a frame; "08_game_low"
  // was the only in-match frame at low quality.
  s.ui(12.7F, QualityHigh);
  s.ui(13.0F, MenuBack);
  s.ui(13.3F, MenuResume);
  // Two fingers orbit the camera.
  s.pointer(14.0F, 101, {-0.25F, 0.1F}, POINTER_PRESS);
  s.pointer(14.02F, 102, {0.25F, 0.1F}, POINTER_PRESS);
  // Both fingers move by the same (+0.2, -0.15), so their gap stays 0.5 wide: a two-finger drag
  // with no change of spread. Each release is at the finger's last position, so no extra motion is
  // read.
  s.pointer(14.1F, 101, {-0.05F, -0.05F}, POINTER_MOVE);
  s.pointer(14.12F, 102, {0.45F, -0.05F}, POINTER_MOVE);
  s.pointer(14.2F, 101, {-0.05F, -0.05F}, POINTER_RELEASE);
  s.pointer(14.22F, 102, {0.45F, -0.05F}, POINTER_RELEASE);
  s.capture(15.0F, "11_orbit");
  s.ui(15.3F, ViewReset);
  s.ui(15.6F, MenuToggle);
  s.ui(15.9F, MenuLeave);
  s.capture(16.2F, "12_confirm_leave");
  // Leaving the match returns to the home menu, from which the Bluetooth screen is opened.
  s.ui(16.5F, MenuConfirmLeave);
  s.ui(17.0F, MenuBluetooth);
  s.capture(17.4F, "13_bluetooth");
  return std::move(s).finish(std::move(out_dir));
}

GateScript languages_script(std::string out_dir) {
  StepList s;
  s.ui(0.3F, MenuLanguage);
  s.ui(0.6F, LanguageRu);
  s.capture(0.9F, "00_languages_ru");
  s.ui(1.1F, MenuBack);
  s.capture(1.4F, "01_home_ru");
  s.ui(1.7F, MenuLanguage);
  s.ui(2.0F, LanguageEn);
  s.capture(2.3F, "02_languages_en");
  s.ui(2.6F, MenuBack);
  s.capture(2.9F, "03_home_en");
  s.ui(3.2F, MenuSettings);
  s.capture(3.5F, "04_settings_en");
  s.ui(3.8F, SettingsVideo);
  s.capture(4.1F, "05_video_en");
  s.ui(4.4F, SettingsAudio);
  s.capture(4.7F, "06_audio_en");
  s.ui(5.0F, MenuBack);
  s.ui(5.3F, MenuBluetooth);
  s.capture(5.6F, "07_bluetooth_en");
  s.ui(5.9F, BluetoothHost);
  s.capture(6.8F, "08_error_en");
  s.ui(7.1F, BluetoothCancel);
  s.ui(7.4F, BluetoothCancel);
  s.ui(7.7F, MenuPlay);
  s.ui(11.4F, UnitSquad);
  s.capture(11.8F, "09_match_en");
  // The first tap on slot 3 opens the build choice. After BuildCannon the same slot holds a tower,
  // so the second tap gives the upgrade frame.
  s.ui(12.1F, Slot, 3);
  s.capture(12.4F, "10_build_en");
  s.ui(12.7F, BuildCannon);
  s.ui(13.0F, Slot, 3);
  s.capture(13.3F, "11_upgrade_en");
  s.ui(13.6F, BuildCancel);
  s.ui(13.9F, MenuToggle);
  s.capture(14.2F, "12_pause_en");
  s.ui(14.5F, MenuLanguage);
  s.ui(14.8F, LanguageZh);
  s.capture(15.1F, "13_languages_zh");
  s.ui(15.4F, MenuBack);
  s.capture(15.7F, "14_pause_zh");
  s.ui(16.0F, MenuResume);
  s.ui(16.3F, UnitSniper);
  s.capture(16.7F, "15_match_zh");
  s.ui(17.0F, Slot, 3);
  s.capture(17.3F, "16_upgrade_zh");
  s.ui(17.6F, BuildCancel);
  s.ui(17.9F, MenuToggle);
  s.ui(18.2F, MenuSettings);
  s.ui(18.5F, SettingsGame);
  s.capture(18.8F, "17_settings_zh");
  s.ui(19.1F, SettingsVideo);
  s.capture(19.4F, "18_video_zh");
  s.ui(19.7F, SettingsAudio);
  s.capture(20.0F, "19_audio_zh");
  s.ui(20.3F, MenuBack);
  s.ui(20.6F, MenuLeave);
  s.capture(20.9F, "20_leave_zh");
  s.ui(21.2F, MenuConfirmLeave);
  s.capture(21.5F, "21_home_zh");
  s.ui(21.8F, MenuBluetooth);
  s.capture(22.1F, "22_bluetooth_zh");
  s.ui(22.4F, BluetoothHost);
  s.capture(23.2F, "23_error_zh");
  s.ui(23.5F, BluetoothCancel);
  s.ui(23.8F, BluetoothCancel);
  // Russian is set again before the match, so the in-match pause below is seen in Russian before
  // the last switch.
  s.ui(24.1F, MenuLanguage);
  s.ui(24.4F, LanguageRu);
  s.ui(24.7F, MenuBack);
  s.ui(25.0F, MenuPlay);
  s.capture(28.6F, "24_match_ru");
  // A finger on the pause button.
  s.pointer(28.9F, 771, {0.8074074F, 0.89375F}, POINTER_PRESS);
  // Press and release are at the same point 50 ms apart, so they read as a tap rather than a drag.
  s.pointer(28.95F, 771, {0.8074074F, 0.89375F}, POINTER_RELEASE);
  s.capture(29.2F, "25_pause_ru");
  s.ui(29.5F, MenuLanguage);
  // The tour ends on Chinese. languages_reload_script sets no language before its first frame
  // "00_reloaded_home_zh", so that frame shows whatever choice was kept.
  s.ui(29.8F, LanguageZh);
  s.ui(30.1F, MenuBack);
  s.capture(30.4F, "26_saved_zh");
  return std::move(s).finish(std::move(out_dir));
}

// Its first frame is taken before any language action, so it depends on the language left by an
// earlier run.
GateScript languages_reload_script(std::string out_dir) {
  StepList s;
  s.capture(0.4F, "00_reloaded_home_zh");
  s.ui(0.8F, MenuLanguage);
  s.capture(1.1F, "01_reloaded_selection_zh");
  s.ui(1.4F, LanguageEn);
  s.ui(1.7F, MenuBack);
  s.ui(2.0F, MenuPlay);
  s.capture(5.6F, "02_reloaded_match_en");
  return std::move(s).finish(std::move(out_dir));
}

GateScript audit_ui_script(std::string out_dir, const std::optional<std::string>& language) {
  // Any other value, including an unset optional (std::optional compared to "en" is then false),
  // keeps Russian.
  data::UiActionId chosen = LanguageRu;
  if (language == "en") chosen = LanguageEn;
  if (language == "zh") chosen = LanguageZh;
  StepList s;
  s.ui(0.05F, MenuLanguage);
  s.ui(0.1F, chosen);
  s.ui(0.15F, MenuBack);
  s.ui(0.2F, MenuPlay);
  // A plan of three squads, long enough to scroll.
  s.ui(3.4F, WaveOpen);
  s.tap(3.7F, WaveAdd, 0);
  s.tap(3.9F, WaveAdd, 4);
  s.tap(4.1F, WaveAdd, 6);
  s.capture(4.5F, "00_plan_top");
  s.pan_zoom(4.8F, {0.0F, 0.6F}, {0.0F, 0.0F}, 1.0F);
  s.capture(5.3F, "01_plan_middle");
  s.pan_zoom(5.6F, {0.0F, 2.0F}, {0.0F, 0.0F}, 1.0F);
  s.capture(6.1F, "02_plan_bottom");
  s.tap(6.3F, WaveDelayMore, 2);
  s.capture(6.6F, "03_plan_changed");
  s.tap(7.0F, WaveConfirm);
  s.ui(7.4F, LibraryOpen);
  s.capture(7.9F, "04_library");
  s.ui(8.1F, LibraryEntry, 5);
  s.capture(8.7F, "05_library_tower");
  s.tap(9.0F, LibraryClose);
  // The pause menu in every language.
  constexpr std::array<std::string_view, 3> PAUSE_FRAMES{"06_language_ru", "07_language_en", "08_language_zh"};
  // Each block takes up to b + 0.8 inside a 1.5 s stride. With three languages the last block ends
  // at 9.4 + 3.0 + 0.8 = 13.2, before the 14.1 block. PAUSE_FRAMES is indexed by i, so
  // TOUR_LANGUAGES must have no more than three entries.
  for (std::size_t i = 0; i < TOUR_LANGUAGES.size(); ++i) {
    const float b = 9.4F + 1.5F * static_cast<float>(i);
    s.ui(b, MenuToggle);
    s.ui(b + 0.1F, MenuLanguage);
    s.ui(b + 0.2F, TOUR_LANGUAGES[i].action);
    s.capture(b + 0.4F, PAUSE_FRAMES[i]);
    s.ui(b + 0.6F, MenuBack);
    s.ui(b + 0.8F, MenuResume);
  }
  // The long pages, top and bottom.
  s.ui(14.1F, MenuToggle);
  s.ui(14.3F, MenuSettings);
  s.capture(14.6F, "09_settings_top");
  s.pan_zoom(14.8F, {0.0F, 3.0F}, {0.0F, 0.0F}, 1.0F);
  s.capture(15.1F, "10_settings_bottom");
  s.ui(15.3F, SettingsAudio);
  s.capture(15.6F, "11_audio");
  s.ui(15.8F, MenuBack);
  s.ui(16.0F, MenuOnline);
  s.ui(16.2F, OnlineJoin);
  s.capture(16.6F, "12_code_top");
  s.pan_zoom(16.8F, {0.0F, 3.0F}, {0.0F, 0.0F}, 1.0F);
  s.capture(17.2F, "13_code_bottom");
  s.ui(17.5F, OnlineCancel);
  s.ui(17.8F, MenuSettings);
  s.ui(18.0F, SettingsPrivacy);
  s.capture(18.5F, "14_privacy_top");
  s.pan_zoom(18.8F, {0.0F, 4.0F}, {0.0F, 0.0F}, 1.0F);
  s.capture(19.3F, "15_privacy_bottom");
  return std::move(s).finish(std::move(out_dir));
}

GateScript audit_ui_script(std::string out_dir) {
  // An unset variable leads to the Russian default above.
  return audit_ui_script(std::move(out_dir), base::env("PEL_FRONTIER_LANGUAGE"));
}

GateScript audit_window_script(std::string out_dir) {
  StepList s;
  s.ui(0.2F, MenuPlay);
  s.capture(3.5F, "00_before");
  // Twelve steps, one every 3 s from 5 s to 38 s. The zoom alternates 1.1 and 0.9090909 (about
  // 1/1.1), so each pair cancels, and an even count leaves the scale where it began before the 43
  // s frame.
  for (int k = 0; k < 12; ++k) {
    s.pan_zoom(static_cast<float>(5 + 3 * k), {0.02F, -0.01F}, {0.0F, 0.0F}, k % 2 == 0 ? 1.1F : 0.9090909F);
  }
  s.capture(43.0F, "01_after");
  s.ui(44.0F, MenuToggle);
  s.capture(45.0F, "02_menu");
  return std::move(s).finish(std::move(out_dir));
}

GateScript online_ui_script(std::string out_dir, bool rooms) {
  StepList s;
  // Each language gets its own block: 9 s wide without rooms and 14 s with them. The blocks do not
  // overlap: the last step of a plain block is at b + 6.3, and of a rooms block at e + 10.2.
  for (std::size_t i = 0; i < TOUR_LANGUAGES.size(); ++i) {
    const auto [code, language] = TOUR_LANGUAGES[i];
    if (!rooms) {
      const float b = 9.0F * static_cast<float>(i);
      s.ui(b + 0.3F, MenuLanguage);
      s.ui(b + 0.5F, language);
      s.ui(b + 0.7F, MenuBack);
      s.capture(b + 1.0F, named(code, "{lang}_home"));
      s.ui(b + 1.5F, MenuOnline);
      s.capture(b + 1.8F, named(code, "{lang}_online"));
      s.ui(b + 2.3F, OnlineJoin);
      // Six digit presses with arguments 0 to 5, 0.2 s apart, before the code frame. Then one
      // backspace and digit 9 make the "edited" frame.
      constexpr std::array<float, 6> DIGIT_AT{2.5F, 2.7F, 2.9F, 3.1F, 3.3F, 3.5F};
      for (std::uint8_t d = 0; d < DIGIT_AT.size(); ++d) s.ui(b + DIGIT_AT[d], OnlineDigit, d);
      s.capture(b + 4.0F, named(code, "{lang}_code"));
      s.ui(b + 4.5F, OnlineBackspace);
      s.ui(b + 4.7F, OnlineDigit, 9);
      s.capture(b + 5.0F, named(code, "{lang}_edited"));
      s.ui(b + 6.0F, OnlineCancel);
      s.ui(b + 6.3F, OnlineCancel);
    } else {
      const float e = 14.0F * static_cast<float>(i);
      s.ui(e + 0.3F, MenuLanguage);
      s.ui(e + 0.5F, language);
      s.ui(e + 0.7F, MenuBack);
      s.ui(e + 1.0F, MenuOnline);
      s.ui(e + 1.5F, OnlineFind);
      s.capture(e + 4.5F, named(code, "{lang}_rooms"));
      s.ui(e + 4.8F, OnlineNext);
      s.capture(e + 5.4F, named(code, "{lang}_rooms_page2"));
      s.ui(e + 5.8F, OnlinePrevious);
      s.ui(e + 6.2F, OnlineRefresh);
      s.capture(e + 8.8F, named(code, "{lang}_rooms_refresh"));
      s.ui(e + 9.2F, OnlineCancel);
      s.capture(e + 9.8F, named(code, "{lang}_rooms_back"));
      s.ui(e + 10.2F, OnlineCancel);
    }
  }
  // Only the rooms tour quits by itself. Its third block starts at 28 s and ends at 38.2 s, before
  // the quit at 42 s.
  if (rooms) s.quit(42.0F);
  return std::move(s).finish(std::move(out_dir));
}

GateScript online_ui_script(std::string out_dir) {
  // Only the presence of the variable counts: any value, even an empty one, selects the rooms
  // tour.
  return online_ui_script(std::move(out_dir), base::env("PEL_ONLINE_ROOMS_UI").has_value());
}

GateScript voices_script(std::string out_dir) {
  StepList s;
  s.ui(0.2F, MenuSettings);
  s.ui(0.4F, SettingsAudio);
  s.slider(0.6F, SoundVoices, 0.9F);
  s.capture(0.8F, "00_audio_ru");
  s.ui(1.0F, MenuBack);
  constexpr std::array<std::array<std::string_view, 2>, 3> PAUSE_AND_MUTE{
      {{"01_pause_ru", "02_mute_ru"}, {"03_pause_en", "04_mute_en"}, {"05_pause_zh", "06_mute_zh"}}};
  // Each language runs one match in a 25 s block: squad, sniper and a cannon on slot 3, an
  // assault, then a pause frame. The block leaves through MenuConfirmLeave at x + 18.4. The third
  // block starts at 51.2 s and ends at 69.6 s, before the 74 s restore.
  for (std::size_t i = 0; i < TOUR_LANGUAGES.size(); ++i) {
    const auto [code, language] = TOUR_LANGUAGES[i];
    const float x = 1.2F + 25.0F * static_cast<float>(i);
    s.ui(x, MenuLanguage);
    s.ui(x + 0.2F, language);
    s.ui(x + 0.4F, MenuBack);
    s.ui(x + 0.6F, MenuPlay);
    s.add(x + 0.85F, action::Burst{named(code, "{lang}-ready"), 0.25F, 0, 7});
    s.ui(x + 4.3F, UnitSquad);
    s.ui(x + 4.6F, UnitSniper);
    s.ui(x + 4.9F, Slot, 3);
    s.ui(x + 5.1F, BuildCannon);
    s.ui(x + 7.0F, Assault);
    s.add(x + 7.25F, action::Burst{named(code, "{lang}-assault"), 0.25F, 0, 7});
    s.ui(x + 11.0F, MenuToggle);
    // PAUSE_AND_MUTE has three rows indexed by i, one pause frame and one muted frame per
    // language.
    s.capture(x + 11.2F, PAUSE_AND_MUTE[i][0]);
    s.ui(x + 11.5F, MenuSettings);
    s.ui(x + 11.7F, SettingsAudio);
    // Voices are muted only for the "mute" frame and set back to 0.9, the level set at the start,
    // before resuming.
    s.slider(x + 11.9F, SoundVoices, 0.0F);
    s.capture(x + 12.1F, PAUSE_AND_MUTE[i][1]);
    s.slider(x + 12.5F, SoundVoices, 0.9F);
    s.ui(x + 12.8F, MenuBack);
    s.ui(x + 13.0F, MenuResume);
    s.ui(x + 14.0F, UnitSquad);
    s.ui(x + 18.0F, MenuToggle);
    s.ui(x + 18.2F, MenuLeave);
    s.ui(x + 18.4F, MenuConfirmLeave);
  }
  // Russian is chosen again, matching the language of the first frame "00_audio_ru".
  s.ui(74.0F, MenuLanguage);
  s.ui(74.2F, LanguageRu);
  s.ui(74.4F, MenuBack);
  s.capture(74.6F, "07_home_restored");
  return std::move(s).finish(std::move(out_dir));
}

}  // namespace pel::gates
