// The hand-written text documents: their stored layout, and that every
// Russian interface text of the game has a dictionary entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/assets.hpp"
#include "base/json.hpp"
#include "data/campaign_lessons.hpp"
#include "data/localization.hpp"

using namespace pel::data;
namespace json = pel::base::json;

namespace {

// Pretty-printed with two blanks, members in byte order, CR LF line ends and
// a final CR LF: what tools/data_format writes.
std::string stored_layout(std::string_view text) {
  std::string out;
  for (char c : json::write_pretty(json::parse(text), 2)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out + "\r\n";
}

std::string unescape(const std::string& literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\' && i + 1 < literal.size()) {
      char e = literal[++i];
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    } else {
      out += literal[i];
    }
  }
  return out;
}

// The marked literals of one source text, unescaped; empty ones skipped.
std::vector<std::string> marked_texts(const std::string& source) {
  static const std::regex marked(R"re("((?:[^"\\\n]|\\.)*)"_ru)re");
  std::vector<std::string> out;
  for (std::sregex_iterator it(source.begin(), source.end(), marked), end; it != end; ++it) {
    std::string text = unescape((*it)[1].str());
    if (!text.empty()) out.push_back(std::move(text));  // skips the suffix's own declaration
  }
  return out;
}

}  // namespace

TEST(TextDocuments, StoredLayout) {
  for (const char* path : {"data/campaign_lessons.json", "data/translations.json"}) {
    auto text = pel::base::asset_text(path);
    EXPECT_TRUE(text.ends_with("\r\n")) << path;
    EXPECT_EQ(text, stored_layout(text)) << path << ": run pel_data_format on it";
  }
}

TEST(TextDocuments, EveryLessonTextIsTranslated) {
  const auto& table = translations();
  for (const auto& level : lessons())
    for (const auto& step : level)
      for (const std::string* text : {&step.title, &step.body, &step.hint})
        if (!text->empty()) {
          EXPECT_TRUE(table.contains(*text)) << *text;
        }
}

// Interface texts in the code carry the `_ru` suffix; each needs an entry.
TEST(TextDocuments, EveryMarkedSourceTextIsTranslated) {
  const auto& table = translations();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(PEL_SOURCE_DIR "/src")) {
    auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string source = buffer.str();
    for (const auto& text : marked_texts(buffer.str()))
      EXPECT_TRUE(table.contains(text)) << entry.path().filename().string() << ": " << text;
  }
  EXPECT_GT(files, 0u);
  // The scan itself must see marked literals as the code writes them.
  EXPECT_EQ(marked_texts(R"(show("Не хватает монет"_ru); title("Нажмите \"Да\""_ru, "x"); operator""_ru)"),
            (std::vector<std::string>{"Не хватает монет", "Нажмите \"Да\""}));
}
