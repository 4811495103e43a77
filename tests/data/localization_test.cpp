#include <gtest/gtest.h>

#include "base/fatal.hpp"
#include "data/localization.hpp"

using namespace pel::data;

TEST(Translations, ExactLookupByLanguage) {
  EXPECT_EQ(translate(1, "Не хватает монет"), "Not enough coins");
  EXPECT_EQ(translate(Language::En, "Разобрать"), "Sell");
  EXPECT_EQ(translate(1, "Сначала захватите территорию"), "Capture this ground first");
  EXPECT_EQ(translate(1, "У игроков разные версии игры"), "Players have different game versions");
  EXPECT_EQ(translate(1, "Главное меню"), "Main menu");
  // Any id above English is Chinese.
  EXPECT_EQ(translate(2, "Не хватает монет"), "金币不足");
  EXPECT_EQ(translate(200, "Не хватает монет"), "金币不足");
  EXPECT_EQ(translate(Language::Zh, "Главное меню"), "主菜单");

  // Russian is the text itself, known or not; the result is the caller's own text.
  std::string text = "Не хватает монет";
  EXPECT_EQ(translate(0, text).data(), text.data());
  EXPECT_EQ(translate(Language::Ru, "нет такого текста"), "нет такого текста");

  // No trimming, no case folding: a near miss stays Russian.
  for (std::string_view miss : {"Не хватает монет ", " Не хватает монет", "не хватает монет", ""})
    EXPECT_EQ(translate(1, miss), miss);
  EXPECT_EQ(&translations(), &translations());
}

TEST(Translations, TemplatesAreTranslatedThenFilled) {
  EXPECT_EQ(translate(1, "Версия {}"), "Version {}");
  EXPECT_EQ(translate_template(1, "Версия {}", {"0.16.15"}), "Version 0.16.15");
  EXPECT_EQ(translate_template(2, "Урок {} • шаг {} / {}", {"3", "2", "10"}), "第 3 课 • 第 2 / 10 步");
  EXPECT_EQ(translate_template(Language::Ru, "Старт через {} с", {"5"}), "Старт через 5 с");
  EXPECT_EQ(translate_template(0, "Старт через {} с", {}), "Старт через {} с");
  // A text filled before the lookup is no key and stays Russian.
  EXPECT_EQ(translate(1, "Версия 0.16.15"), "Версия 0.16.15");

  struct Case {
    std::string_view pattern;
    std::vector<std::string_view> args;
    std::string_view filled;
  };
  const Case cases[] = {
      {"{} / {}", {"1"}, "1 / {}"},           // a placeholder without an argument stays visible
      {"{}", {"a", "b"}, "a"},                 // surplus arguments are dropped
      {"{{}}", {"x"}, "{x}"},                  // braces are not a format language
      {"{:02} {0} {", {"x"}, "{:02} {0} {"},  // so a stray brace cannot throw
      {"{}{}", {"{}", "z"}, "{}z"},           // arguments are never scanned again
      {"", {"x"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fill_template(c.pattern, std::span(c.args.data(), c.args.size())), c.filled) << c.pattern;
}

TEST(Translations, EveryEntryKeepsItsPlaceholders) {
  const auto& table = translations();
  std::size_t templates = 0;
  for (const auto& [ru, pair] : table) {
    std::size_t n = placeholder_count(ru);
    templates += n > 0;
    EXPECT_FALSE(pair[0].empty() || pair[1].empty()) << ru;
    EXPECT_EQ(placeholder_count(pair[0]), n) << ru;
    EXPECT_EQ(placeholder_count(pair[1]), n) << ru;
    // Only the name of the language itself stays in Cyrillic.
    if (ru == "Русский") continue;
    for (const auto& text : pair)
      EXPECT_EQ(text.find_first_of("\xD0\xD1"), std::string::npos) << ru << " -> " << text;
  }
  EXPECT_GE(templates, 42u);
  EXPECT_EQ(table.at("{}: {}"), (std::array<std::string, 2>{"{}: {}", "{}: {}"}));
  EXPECT_EQ(placeholder_count("{}{}}{"), 2u);
  EXPECT_EQ(placeholder_count("{{}"), 1u);
}

TEST(Translations, DamagedDocumentStops) {
  EXPECT_EQ(parse_translations(R"({"Да": ["Yes", "是"], "{}": ["{}", "{}"]})").size(), 2u);
  for (const char* bad : {R"({"Да": ["Yes"]})", R"({"Да": ["Yes", "是", "oui"]})", R"({"Да": "Yes"})",
                          R"({"Да": ["Yes", 1]})", R"(["Да", "Yes"])", R"({"Да": ["Yes", "是"])",
                          R"({"Да": ["Yes", "是"], "Да": ["Yes", "是"]})"}) {
    try {
      parse_translations(bad);
      ADD_FAILURE() << bad;
    } catch (const pel::base::FatalError& e) {
      EXPECT_EQ(e.message().rfind("словарь языков повреждён: ", 0), 0u) << e.message();
    }
  }
}
