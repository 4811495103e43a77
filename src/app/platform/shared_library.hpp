#pragma once
// A system library opened at its first use rather than with the program, by
// its stable soname, and kept open for the rest of the process: the calls
// the game needs are looked up by name into typed pointers.
#include <dlfcn.h>

#include <string>

namespace pel::app::platform {

class LibraryCalls {
 public:
  // Warns when the library is not there; every call taken is then null.
  explicit LibraryCalls(std::string soname);
  // Looks `name` up into `fn`; a missing call leaves the set incomplete.
  template <class F>
  void take(F& fn, const char* name) {
    fn = handle_ ? reinterpret_cast<F>(::dlsym(handle_, name)) : nullptr;
    found_all_ = found_all_ && fn != nullptr;
  }
  // The library opened and had every call taken; warns when it lacked one.
  bool complete() const;

 private:
  std::string soname_;
  void* handle_ = nullptr;
  bool found_all_ = true;
};

}  // namespace pel::app::platform
