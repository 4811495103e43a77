/*
 * Looks up files embedded in the executable by path and returns their bytes in place, and lets
 * callers hand the pages under those bytes back to the system. find_row binary-searches the row
 * table, so asset_rows must be sorted by path. release_range clamps every request to the span from
 * the lowest embedded byte to the highest, so pages outside the assets are never released.
 */
#include "base/assets.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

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
  // Unlike find_asset, which returns an empty span, a missing path calls fatal with the path in
  // its message.
  if (!row) fatal("встроенный файл не найден: " + std::string(path));
  return bytes_of(*row);
}

namespace {

// From the first embedded byte to the last: one run of our own section.
std::pair<std::uintptr_t, std::uintptr_t> embedded_range() {
  // Computed once, on first use, from every row's begin and end.
  static const auto range = [] {
    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (const detail::AssetRow& row : asset_rows()) {
      lo = std::min(lo, reinterpret_cast<std::uintptr_t>(row.begin));
      hi = std::max(hi, reinterpret_cast<std::uintptr_t>(row.end));
    }
    return std::pair{lo, hi};
  }();
  return range;
}

std::size_t release_range(std::uintptr_t begin, std::uintptr_t end) {
  auto [lo, hi] = embedded_range();
  begin = std::max(begin, lo);
  end = std::min(end, hi);
  static const auto PAGE = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Whole pages only: a page shared with other data keeps its place.
  std::uintptr_t first = (begin + PAGE - 1) / PAGE * PAGE, last = end / PAGE * PAGE;
  // Only whole pages inside the range count: with 4096-byte pages, 5000..13000 rounds to
  // 8192..12288, one page released.
  if (first >= last) return 0;
  // A failed madvise releases nothing and reports 0; otherwise the result is the number of bytes
  // released.
  if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return 0;
  return last - first;
}

}  // namespace

std::size_t release_asset_pages(std::span<const unsigned char> bytes) {
  auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  return release_range(begin, begin + bytes.size());
}

std::size_t release_all_asset_pages() {
  auto [lo, hi] = embedded_range();
  return release_range(lo, hi);
}

std::string_view asset_text(std::string_view path) {
  auto bytes = asset_bytes(path);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace pel::base
