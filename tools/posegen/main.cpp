// Writes the child's contact poses and chair track into the given folder
// (assets/data) and reports how the sling's release frame meets its points.
#include <cstdio>
#include <fstream>
#include <string>

#include "clips.hpp"
#include "documents.hpp"

namespace {

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  // Checked after close, so a failure in the final flush also reports and makes the exit code 1.
  if (!out) {
    std::fprintf(stderr, "posegen: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), text.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes exactly one argument, the output folder; anything else exits with code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: posegen <assets/data folder>\n");
    return 2;
  }
  using namespace posegen;
  // Only prints how far the release-frame pose lands from SLING_RELEASE and SLING_TORSO_PIVOT; it
  // changes neither the files nor the exit code.
  for (const Clip& clip : contact_clips()) {
    if (clip.name != "sling") continue;
    const Globals g = forward_kinematics(pose_at(clip, frame_time(SLING_RELEASE_FRAME)));
    const Vec3 hand = g.place(WRIST_R, CAPSULES[11].b);
    const Vec3 pivot = g.pos[SPINE05];
    std::printf("sling release: hand off by %.3g, pivot off by %.3g\n", length(hand - SLING_RELEASE),
                length(pivot - SLING_TORSO_PIVOT));
  }
  const std::string dir = argv[1];
  // The && skips the chair track once the contact poses fail to write.
  const bool ok = write_file(dir + "/child_contact_poses.json", contact_poses_text()) &&
                  write_file(dir + "/chair_track.json", chair_track_text());
  return ok ? 0 : 1;
}
