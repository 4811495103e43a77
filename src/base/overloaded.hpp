#pragma once
// A visitor built from lambdas, one per alternative of a variant:
// std::visit(base::Overloaded{[](const A&) {...}, [](const B&) {...}}, v).

namespace pel::base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 14 lacks deduction for aggregates.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace pel::base
