#pragma once
// The one way to stop the program on a broken invariant or a corrupt built-in
// table. `fatal` throws FatalError so that tests can read the message; the top
// of every thread catches it and ends the process through `die`.
#include <exception>
#include <string>

namespace pel::base {

// Deliberately not a std::runtime_error, so that code catching ordinary
// errors cannot swallow a stop by accident.
class FatalError : public std::exception {
 public:
  explicit FatalError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

[[noreturn]] void fatal(std::string message);

// Writes the message to the log and to stderr and ends the process with
// exit code 101.
[[noreturn]] void die(const std::string& message);

// Runs `body`, turning a FatalError (or any escaped exception) into `die`.
// Wraps main and every thread entry.
template <class F>
auto run_or_die(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const FatalError& e) {
    die(e.message());
  } catch (const std::exception& e) {
    die(std::string("необработанная ошибка: ") + e.what());
  }
}

}  // namespace pel::base
