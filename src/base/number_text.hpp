#pragma once
// The one way numbers become text, in JSON and in text forms alike.
#include <string>

namespace pel::base {

// Shortest decimal that reads back to the same double, always with a digit
// after the point (2.0, -0.5), in exponent form (1e-7, 1.5e16) when the
// magnitude is at least 1e16 or below 1e-4. Non-finite values read NaN, inf
// and -inf; JSON writers turn them into null before calling this.
std::string format_f64(double v);
// The same text appended to `out`, without a string of its own: the state
// documents write thousands of numbers a frame.
void append_f64(std::string& out, double v);

// f32 values are written as their widened double.
inline std::string format_f32(float v) { return format_f64(static_cast<double>(v)); }

// The same layout from the float's own shortest digits (0.1f gives 0.1,
// where format_f32 gives 0.10000000149011612).
std::string format_f32_shortest(float v);

}  // namespace pel::base
