/*
 * Renders a coach target as text. std::visit dispatches on the variant's alternative: actions
 * format through their own to_string, and points format through base::format_f64. The optional
 * form wraps that text in Some(...), or gives None when it is empty.
 */
#include "data/coach_target.hpp"

#include "base/number_text.hpp"

namespace pel::data {

std::string to_string(const CoachTarget& t) {
  struct Visit {
    std::string operator()(const CoachButton& b) const { return "Button(" + to_string(b.action) + ")"; }
    std::string operator()(const CoachChoice& c) const {
      return "Choice([" + to_string(c.first) + ", " + to_string(c.second) + "])";
    }
    std::string operator()(const CoachPoint& p) const {
      return "Point([" + base::format_f64(p.x) + ", " + base::format_f64(p.y) + "])";
    }
  };
  return std::visit(Visit{}, t);
}

std::string to_string(const std::optional<CoachTarget>& t) {
  return t ? "Some(" + to_string(*t) + ")" : "None";
}

}  // namespace pel::data
