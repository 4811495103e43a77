#pragma once
// The simulation's own sin, cos, atan2, acos, exp and pow. The C library
// picks a code path by CPU at run time and changes between releases; these
// are plain IEEE double arithmetic in a fixed order (no FMA, no dispatch), so
// every machine and every build of a lockstep match computes the same bits.
// Each result is within 1 ulp of the exact value (the float forms work in
// double and round once). sin and cos reduce their argument exactly for
// |x| < 1.6e6; beyond that they stay deterministic but lose accuracy.
namespace pel::base::exact {

double sin(double x);
double cos(double x);
double atan2(double y, double x);
double acos(double x);
double exp(double x);

float sin(float x);
float cos(float x);
float atan2(float y, float x);
float acos(float x);
float pow(float base, float exponent);

}  // namespace pel::base::exact
