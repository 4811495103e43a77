/*
 * Holds the campaign's ten levels as a constexpr table, with a bounds-checked lookup by level
 * number. Each row pairs the localized texts shown to the player with the opening numbers for both
 * sides: coins and lives indexed by side, the interval between the opponent's squads, and how many
 * towers the opponent may build. Row order and each row's own level field agree, so row i
 * describes level i + 1.
 */
#pragma once
// The ten campaign levels: names, briefings, extra goals, and the opening
// coins and lives of both sides with the scripted opponent's pace and size.
#include <array>
#include <cstdint>
#include <string_view>

#include "data/localization.hpp"

namespace pel::data {

struct CampaignLevel {
  std::string_view title;
  std::string_view briefing;
  std::string_view extra_goal;
  std::array<double, 2> coins{};  // side 0 (the player), side 1 (the opponent)
  // Falls from 28 at level 1 to 20 at level 10.
  double send_interval = 0;       // seconds between the opponent's squads
  // Level 1 sets this to 0, so the opponent there builds no towers.
  std::uint64_t tower_cap = 0;    // towers the opponent may build
  // Indexed by side like coins; for level 1, {20, 5} gives the player 20 and the opponent 5.
  std::array<std::uint8_t, 2> lives{};
  std::uint8_t level = 0;  // 1..10
};

using ui_text::operator""_ru;

// Row level - 1 is the level's.
inline constexpr std::array<CampaignLevel, 10> CAMPAIGN_LEVELS{{
    {"Первые игрушки"_ru,
     "Постройте защиту и проведите первый отряд через ворота. Я покажу каждый шаг!"_ru,
     "Постройте пушку, улучшите её и отправьте два отряда."_ru, {320, 100}, 28, 0, {20, 5}, 1},
    {"За поворотом"_ru,
     "Танк принимает огонь, снайперы прикрывают его. Земля у ворот всегда твоя; середину стола занимают наземные отряды."_ru,
     "Отправьте танк и снайперов за одну игру."_ru, {360, 200}, 28, 2, {20, 12}, 2},
    {"Липкая погоня"_ru,
     "Быстрые пикапы опасны на прямой. Клей даёт пушкам время, а вашим машинкам нужен прорыв."_ru,
     "Постройте клей и отправьте пикап."_ru, {390, 240}, 26, 3, {20, 15}, 3},
    {"Небесный дозор"_ru,
     "Самолёты пролетают над наземной схваткой. Добавьте зенитчика и башню, которая видит воздух."_ru,
     "Отправьте самолёт и зенитчика."_ru, {410, 260}, 25, 3, {20, 16}, 4},
    {"Надёжный пост"_ru,
     "Три защитника держат дорогу. Укажите точку охраны рядом с огневой поддержкой."_ru,
     "Постройте пост и назначьте защитникам точку охраны."_ru, {440, 280}, 24, 4, {24, 18}, 5},
    {"Монетный план"_ru,
     "Банк окупается со временем. Сохраните состав отрядов бесплатно, а затем оплатите его запуск."_ru,
     "Постройте банк и запустите подготовленный отряд."_ru, {480, 310}, 23, 4, {24, 20}, 6},
    {"Точный выстрел"_ru,
     "Накопите тысячу монет на рогатку. Один удар снимает один уровень прочности башни."_ru,
     "Хотя бы один раз выстрелите из рогатки."_ru, {650, 330}, 23, 5, {26, 22}, 7},
    {"Мастерская решений"_ru,
     "После третьего уровня откроются три ветки. Выберите одну под армию соперника."_ru,
     "Развейте любую специализацию здания."_ru, {650, 350}, 22, 6, {26, 24}, 8},
    {"Чернильная буря"_ru,
     "Вертолёт универсален, но дорог. Зенитчики защищают войска, пока вы готовите смешанный удар."_ru,
     "Отправьте вертолёт и зенитчика."_ru, {650, 380}, 21, 7, {28, 26}, 9},
    {"Битва за стол"_ru,
     "Все игрушки доступны. Сочетайте экономику, подготовленные отряды и точные редкие удары."_ru,
     "Запустите план, выберите специализацию и примените рогатку."_ru, {700, 420}, 20, 8, {30, 30}, 10},
}};

// The row of level 1..10; nothing for any other level.
inline const CampaignLevel* campaign_level(std::uint8_t level) {
  // Level 0 and levels 11 and above give nullptr; this comparison against size() is what keeps
  // level - 1 in range.
  if (level < 1 || level > CAMPAIGN_LEVELS.size()) return nullptr;
  // Level 3 reads row 2, whose own level field is 3.
  return &CAMPAIGN_LEVELS[level - 1];
}

}  // namespace pel::data
