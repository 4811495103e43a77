/*
 * Opens a library by soname and logs a warning, with the loader's message, when it cannot, then
 * reports whether every lookup taken from it succeeded.
 */
#include "app/platform/shared_library.hpp"

#include <utility>

#include "base/log.hpp"

namespace pel::app::platform {

LibraryCalls::LibraryCalls(std::string soname) : soname_(std::move(soname)) {
  handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) base::logger("pelmark::app")->warn("{} не открылась: {}", soname_, ::dlerror());
}

bool LibraryCalls::complete() const {
  if (!handle_) return false;
  if (!found_all_) base::logger("pelmark::app")->warn("в {} нет нужных вызовов", soname_);
  return found_all_;
}

}  // namespace pel::app::platform
