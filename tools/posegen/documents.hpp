#pragma once
// The two documents baked from the child's clips: the contact capsules per
// frame and the chair track of the sling clip. Both are compact JSON with no
// final line end; every number is a single-precision value written as its
// widened double.
#include <string>

namespace posegen {

std::string contact_poses_text();
std::string chair_track_text();

}  // namespace posegen
