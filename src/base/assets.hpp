#pragma once
// The files under assets/, built into the executable byte for byte.
#include <cstddef>
#include <span>
#include <string_view>

namespace pel::base {

namespace detail {
struct AssetRow {
  const char* path;
  const unsigned char* begin;
  const unsigned char* end;
};
extern const AssetRow ASSET_ROWS[];
extern const std::size_t ASSET_COUNT;
}  // namespace detail

// Bytes of the embedded file at `path` (relative to assets/), or an empty
// span when there is none. The bytes stay valid for the whole process.
std::span<const unsigned char> find_asset(std::string_view path);

// Like find_asset, but a missing file is a broken build: stops the program.
std::string_view asset_text(std::string_view path);
std::span<const unsigned char> asset_bytes(std::string_view path);

// Every embedded path in byte order.
std::span<const detail::AssetRow> asset_rows();

// The embedded files are pages of the executable: each page read stays
// resident after its one use (a picture decoded, a bank filled). These give
// such pages back; they are clean file pages, so a later read maps them again
// from the page cache, unchanged. Only whole pages inside the embedded files
// are given back; a span outside them is left alone. Returns the bytes given back.
std::size_t release_asset_pages(std::span<const unsigned char> bytes);
// Every embedded file's pages (after the start, once the models are built).
std::size_t release_all_asset_pages();

}  // namespace pel::base
