// Writes every built-in model blob, or draws the contact sheet.
//   modelgen <out dir> [--sheet <png>]   author, write, and optionally draw them
//   modelgen --sheet <png>                 draw the embedded models
// --only <text> draws just the models whose names hold the text (=<name>: that
// one), --cell <px>
// sets the size of each picture, --clip primary|secondary|alternate <seconds>
// poses the parts by that track, --frames <n> draws n times over the clip.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "data/models.hpp"
#include "shapes.hpp"

namespace {

// Counts triangles by dividing each part's index count by three; integer division drops any
// leftover one or two indices.
std::size_t triangles(const pel::data::Model& m) {
  std::size_t n = 0;
  for (const auto& p : m.parts) n += p.indices.size() / 3;
  return n;
}

// Parses the flags. Then it either authors every blob and writes it to the out dir, or reads the
// embedded models. Next it filters by --only and, if asked, poses copies before drawing the sheet.
// It returns 2 on bad usage and 1 on any failure.
int run(int argc, char** argv) {
  std::string out_dir, sheet, only, clip;
  int cell = 200;
  float at = 0;
  int frames = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sheet" && i + 1 < argc) {
      sheet = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--clip" && i + 2 < argc) {
      clip = argv[++i];
      at = std::stof(argv[++i]);
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::max(1, std::stoi(argv[++i]));
    } else if (a == "--cell" && i + 1 < argc) {
      cell = std::stoi(argv[++i]);
    } else {
      // Any argument that is not a recognised flag followed by enough values becomes the out dir,
      // so a flag missing its value lands here, and a later stray argument replaces an earlier
      // one.
      out_dir = a;
    }
  }
  if (out_dir.empty() && sheet.empty()) {
    std::fprintf(stderr, "usage: modelgen <assets/models dir> [--sheet <png>] | modelgen --sheet <png>\n");
    return 2;
  }
  // Entries point into blobs, embedded or posed, so each pointer is taken only once its vector has
  // stopped growing.
  std::vector<std::pair<std::string, const pel::data::Model*>> drawn;
  std::vector<modelgen::Blob> blobs;
  std::vector<pel::data::Model> embedded;
  if (!out_dir.empty()) {
    for (auto* make : {modelgen::vehicle_blobs, modelgen::figure_blobs, modelgen::tower_blobs, modelgen::prop_blobs,
                        modelgen::room_blobs})
      for (auto& b : make()) blobs.push_back(std::move(b));
    std::set<std::string> seen;
    for (const auto& b : blobs) {
      // A repeated file name stops the run at its second occurrence, after the files before it
      // have already been written.
      if (!seen.insert(b.file).second) {
        std::fprintf(stderr, "two blobs named %s\n", b.file.c_str());
        return 1;
      }
      auto bytes = pel::data::write_pmsh(b.model);
      std::ofstream f(out_dir + "/" + b.file + ".pmsh", std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!f) {
        std::fprintf(stderr, "cannot write %s\n", b.file.c_str());
        return 1;
      }
      std::printf("%-28s %3zu parts %6zu triangles %8zu bytes\n", b.file.c_str(), b.model.parts.size(),
                  triangles(b.model), bytes.size());
      drawn.emplace_back(b.file, &b.model);
    }
  } else {
    std::set<std::string_view> assets;
    std::vector<std::string> names;
    for (const auto& e : pel::data::model_table()) {
      // Several table entries may share one asset; only the first name seen for each asset is read
      // and drawn.
      if (!assets.insert(e.asset).second) continue;
      auto m = pel::data::model_blob(e.name);
      if (!m) {
        std::fprintf(stderr, "model %s does not read\n", std::string(e.name).c_str());
        return 1;
      }
      embedded.push_back(std::move(*m));
      names.emplace_back(e.name);
    }
    for (const auto& e : pel::data::scene_mesh_table()) {
      auto m = pel::data::read_scene_mesh(e.name);
      if (!m) {
        std::fprintf(stderr, "mesh %s does not read: %s\n", std::string(e.name).c_str(), m.error.c_str());
        return 1;
      }
      embedded.push_back(std::move(*m.model));
      names.emplace_back(e.name);
    }
    // names and embedded grow in step, so index i pairs each name with its own model.
    for (std::size_t i = 0; i < embedded.size(); ++i) drawn.emplace_back(names[i], &embedded[i]);
  }
  if (!only.empty())
    std::erase_if(drawn, [&](const auto& d) {
      // "=ball" keeps only the model named exactly "ball", while "ball" keeps every name
      // containing it, such as "play_ball".
      return only[0] == '=' ? d.first != only.substr(1) : d.first.find(only) == std::string::npos;
    });
  if (drawn.empty()) {
    std::fprintf(stderr, "no model to draw\n");
    return 1;
  }
  // Posed copies: each part drawn with the chosen clip, at the chosen time or
  // at `frames` times spread over the clip.
  std::vector<pel::data::Model> posed;
  std::vector<std::pair<std::string, const pel::data::Model*>> posed_drawn;
  if (!clip.empty()) {
    // The reserve keeps push_back from reallocating, so the &posed.back() pointers taken below
    // stay valid.
    posed.reserve(drawn.size() * static_cast<std::size_t>(frames));
    for (auto& d : drawn) {
      for (int f = 0; f < frames; ++f) {
        pel::data::Model m = *d.second;
        float time = at;
        for (auto& p : m.parts) {
          const pel::data::Track& t = clip == "secondary" ? p.secondary : clip == "alternate" ? p.alternate : p.primary;
          // With frames > 1, times spread evenly from zero up to, but not including, each part's
          // own track length. For example, length 2 and 4 frames give 0, 0.5, 1 and 1.5.
          if (frames > 1) time = t.length * static_cast<float>(f) / static_cast<float>(frames);
          // A part whose track yields no key keeps its rest matrix.
          if (auto k = pel::data::sample_track(t.keys, t.length, time)) p.matrix = pel::data::key_matrix(*k);
        }
        posed.push_back(std::move(m));
        // The label carries the last part's time, cut to four characters, so 0.5 prints as "0.50".
        posed_drawn.emplace_back(d.first + " " + std::to_string(time).substr(0, 4), &posed.back());
      }
    }
    drawn = posed_drawn;
  }
  // Without --sheet the run only writes the blobs, or only checks that the embedded models read.
  if (!sheet.empty()) modelgen::render_sheet(drawn, sheet, cell);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Failures thrown as std::exception, such as std::stoi or std::stof on a non-numeric argument,
    // end the run with status 1.
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "modelgen: %s\n", e.what());
    return 1;
  }
}
