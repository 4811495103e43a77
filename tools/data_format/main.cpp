// pel_data_format [--check] FILE...
//
// The text documents under assets/data/ (campaign lessons, translations) are
// edited by hand. This tool reads each strictly and writes it back in the
// stored layout: two-space indentation, members in byte order, CR LF line
// ends and a final CR LF. With --check it only reports files that differ.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/json.hpp"

namespace {

std::string stored_layout(const std::string& text) {
  std::string pretty = pel::base::json::write_pretty(pel::base::json::parse(text), 2);
  std::string out;
  out.reserve(pretty.size() + pretty.size() / 16);
  for (char c : pretty) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    if (path == "--check") {
      check = true;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << path << ": cannot read\n";
      status = 1;
      continue;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    std::string formatted;
    try {
      formatted = stored_layout(text);
    } catch (const pel::base::json::Error& e) {
      std::cerr << path << ": " << e.what() << "\n";
      status = 1;
      continue;
    }
    if (formatted == text) continue;
    if (check) {
      std::cerr << path << ": not in the stored layout\n";
      status = 1;
      continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << formatted;
    if (!out) {
      std::cerr << path << ": cannot write\n";
      status = 1;
    }
  }
  return status;
}
