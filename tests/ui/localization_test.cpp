/*
 * Checks the translation layer: how a stored language id maps to a Language, lookup of exact keys,
 * filling of "{}" templates, and translate_message, which splits a text on ": " and translates
 * each part on its own. Template texts that start with the divergence or version-mismatch prefix
 * are recognised and rebuilt from the English templates. Tests that switch the global current
 * language hold a LanguageGuard for their whole span.
 */
#include <gtest/gtest.h>

#include "ui/language_guard.hpp"
#include "ui/localization.hpp"

using namespace pel::ui;
using pel::data::fill_template;
using pel::ui::testing::LanguageGuard;

TEST(Translation, CurrentLanguage) {
  LanguageGuard guard;
  // Ids 0, 1 and 2 pick Ru, En and Zh; every other id tried here (3 and 255) falls back to Ru.
  const std::pair<std::uint8_t, Language> ids[] = {
      {0, Language::Ru}, {1, Language::En}, {2, Language::Zh}, {3, Language::Ru}, {255, Language::Ru}};
  for (auto [id, lang] : ids) {
    set_current_language(id);
    EXPECT_EQ(current_language(), lang) << int(id);
  }
  set_current_language(1);
  EXPECT_EQ(translate("Не хватает монет"), "Not enough coins");
  set_current_language(2);
  EXPECT_EQ(translate("Не хватает монет"), "金币不足");
  set_current_language(0);
  std::string text = "Не хватает монет";
  // In Russian the text is its own key, and the result points into the caller's buffer rather than
  // a copy, so the data pointers are equal.
  EXPECT_EQ(translate(text).data(), text.data());
}

TEST(Translation, ExactKeysOnly) {
  // A trailing space makes the key unknown, so the input comes back unchanged even in English.
  EXPECT_EQ(translate(Language::En, "Не хватает монет "), "Не хватает монет ");
  EXPECT_EQ(translate(Language::Ru, "любой текст"), "любой текст");
}

TEST(Translation, Templates) {
  EXPECT_EQ(translate_template(Language::Ru, "Старт через {} с", {"5"}), "Старт через 5 с");
  // With no arguments the placeholder stays as "{}".
  EXPECT_EQ(translate_template(Language::Ru, "Старт через {} с", {}), "Старт через {} с");
  // The version line of the menus.
  EXPECT_EQ(translate_template(Language::En, "Версия {}", {"0.16.15"}), "Version 0.16.15");
  EXPECT_EQ(translate_template(Language::Ru, "Версия {}", {"0.16.15"}), "Версия 0.16.15");
  // The English template replaces the Russian words yet still takes the argument.
  std::string en = translate_template(Language::En, "Старт через {} с", {"5"});
  EXPECT_NE(en.find('5'), std::string::npos);
  EXPECT_EQ(en.find("Старт"), std::string::npos);
}

TEST(Translation, ComposedMessages) {
  LanguageGuard guard;
  set_current_language(1);
  // Expected texts are built from the English templates, so the cases below do not hard-code the
  // English wording.
  const std::string divergence_en = fill_template(translate(Language::En, DIVERGENCE_TEMPLATE), {"420"});
  const std::string version_en = fill_template(translate(Language::En, VERSION_MISMATCH_TEMPLATE), {"0.16.15"});
  // Both templates need an English entry, or the cases would pass just by returning their input.
  ASSERT_NE(translate(Language::En, DIVERGENCE_TEMPLATE), DIVERGENCE_TEMPLATE);
  ASSERT_NE(translate(Language::En, VERSION_MISMATCH_TEMPLATE), VERSION_MISMATCH_TEMPLATE);
  // The prefixes' byte lengths are pinned, so any edit to either prefix is caught here.
  EXPECT_EQ(VERSION_MISMATCH_PREFIX.size(), 107u);
  EXPECT_EQ(DIVERGENCE_PREFIX.size(), 67u);
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Не хватает монет", "Not enough coins"},
      {std::string(DIVERGENCE_PREFIX) + "420", divergence_en},
      {std::string(DIVERGENCE_PREFIX), fill_template(translate(Language::En, DIVERGENCE_TEMPLATE), {""})},
      {std::string(VERSION_MISMATCH_PREFIX) + "0.16.15.", version_en},
      // Without its final "." the version text is no template: it stays as it is.
      {std::string(VERSION_MISMATCH_PREFIX) + "0.16.15", std::string(VERSION_MISMATCH_PREFIX) + "0.16.15"},
      // Parts that are no keys stay, joined as they were.
      {"нет такого: и такого нет", "нет такого: и такого нет"},
      // Known parts are translated one by one.
      {"Не хватает монет: Не хватает монет", "Not enough coins: Not enough coins"},
      {"нет такого: " + std::string(DIVERGENCE_PREFIX) + "7",
       "нет такого: " + fill_template(translate(Language::En, DIVERGENCE_TEMPLATE), {"7"})},
      {"", ""},
  };
  // Each case runs in the current language, English, set above.
  for (const auto& c : cases) EXPECT_EQ(translate_message(c.text), c.expected) << c.text;
  // A long chain of ": " is handled without deep recursion.
  std::string chain;
  for (int i = 0; i < 20000; ++i) chain += "а: ";
  chain += "конец";
  // 20000 unknown links plus an unknown tail, so the whole chain comes back unchanged.
  EXPECT_EQ(translate_message(chain), chain);
  // With Ru passed explicitly the prefixed text is left as it was.
  EXPECT_EQ(translate_message(Language::Ru, std::string(DIVERGENCE_PREFIX) + "9"), std::string(DIVERGENCE_PREFIX) + "9");
}
