#include "base/assets.hpp"

#include <algorithm>

#include "base/fatal.hpp"

namespace pel::base {
namespace {

const detail::AssetRow* find_row(std::string_view path) {
  auto rows = asset_rows();
  auto it = std::lower_bound(rows.begin(), rows.end(), path,
                             [](const detail::AssetRow& row, std::string_view p) {
                               return std::string_view(row.path) < p;
                             });
  if (it == rows.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

std::span<const unsigned char> bytes_of(const detail::AssetRow& row) {
  return {row.begin, static_cast<std::size_t>(row.end - row.begin)};
}

}  // namespace

std::span<const detail::AssetRow> asset_rows() {
  return {detail::ASSET_ROWS, detail::ASSET_COUNT};
}

std::span<const unsigned char> find_asset(std::string_view path) {
  const auto* row = find_row(path);
  return row ? bytes_of(*row) : std::span<const unsigned char>{};
}

std::span<const unsigned char> asset_bytes(std::string_view path) {
  const auto* row = find_row(path);
  if (!row) fatal("встроенный файл не найден: " + std::string(path));
  return bytes_of(*row);
}

std::string_view asset_text(std::string_view path) {
  auto bytes = asset_bytes(path);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace pel::base
