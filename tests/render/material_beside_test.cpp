// The carpet comes from its stored block chain, uploaded in place once the
// first frame is out (a one-texel stand-in until then); a chain file that
// does not hold together is refused with its reason.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/assets.hpp"
#include "base/start_heap.hpp"
#include "data/room_layout.hpp"
#include "render/camera.hpp"
#include "render/gpu_context.hpp"
#include "render/material_texture.hpp"
#include "render/mesh_renderer.hpp"
#include "render/recording_device.hpp"

using namespace pel::render;

namespace {

// The view of a 540 x 960 camera at `zoom` over `pan`.
std::array<float, 16> view_over(float zoom, Vec2 pan) {
  Camera c(540, 960);
  c.zoom = zoom;
  c.pan = pan;
  c.refit();
  return c.view_proj;
}

}  // namespace

TEST(MaterialBlocks, CarpetAfterTheFirstFrame) {
  auto d = std::make_unique<RecordingDevice>();
  RecordingDevice* rec = d.get();
  auto gpu = GpuContext::headless(std::move(d), 540, 960);
  MeshRenderer meshes(*gpu, MeshRenderer::Material::CarpetBeside);
  ASSERT_TRUE(gpu->material.ready);
  ASSERT_TRUE(gpu->material.fibre);
  const TextureDesc* first = rec->texture_desc(gpu->material.carpet);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width * first->height, 1u);
  // No frame out yet: the stand-in stays.
  EXPECT_FALSE(finish_road_material(*gpu, false));
  gpu->frames_presented = 1;
  EXPECT_TRUE(finish_road_material(*gpu, false));
  EXPECT_FALSE(gpu->material.pending);
  const TextureDesc* carpet = rec->texture_desc(gpu->material.carpet);
  ASSERT_NE(carpet, nullptr);
  EXPECT_EQ(carpet->label, "ковёр-под-столом");
  EXPECT_EQ(carpet->format, CARPET_FORMAT);
  EXPECT_EQ(carpet->width, 2500u);
  EXPECT_EQ(carpet->height, 3931u);
  EXPECT_EQ(carpet->mip_levels, mip_count(2500, 3931));
  // A later renderer on the same context finds it made.
  Handle made = gpu->material.carpet;
  MeshRenderer second(*gpu);
  EXPECT_EQ(gpu->material.carpet, made);

  // Under a smaller cap the chain starts at its first level within it.
  Handle capped = upload_block_chain(*gpu, pel::base::asset_bytes(CARPET_BLOCKS_ASSET), 2048, "под-пределом");
  const TextureDesc* c = rec->texture_desc(capped);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->width, 1250u);
  EXPECT_EQ(c->height, 1965u);
  EXPECT_EQ(c->mip_levels, mip_count(1250, 1965));
}

// The whole carpet on each kind of device: the 2500 x 3931 picture as it is
// under the cap of 4096, and resized so that its longer side is the weak
// GPU's cap of 2048 (not the larger chain's first level within it, 1250 x 1965).
TEST(MaterialBlocks, WholeCarpetUnderEachCap) {
  const struct {
    bool weak;
    std::uint32_t width, height, levels;
  } cases[] = {{false, 2500, 3931, 12}, {true, 1302, 2048, 12}};
  for (const auto& c : cases) {
    auto d = std::make_unique<RecordingDevice>();
    RecordingDevice* rec = d.get();
    auto gpu = GpuContext::headless(std::move(d), 540, 960, c.weak);
    ensure_road_material(*gpu);
    const TextureDesc* carpet = rec->texture_desc(gpu->material.carpet);
    ASSERT_NE(carpet, nullptr);
    EXPECT_EQ(carpet->width, c.width) << "weak " << c.weak;
    EXPECT_EQ(carpet->height, c.height) << "weak " << c.weak;
    EXPECT_EQ(carpet->mip_levels, c.levels) << "weak " << c.weak;
  }
}

// A 5 x 3 picture's levels (5x3, 2x1, 1x1) in `format`, each byte telling its place.
std::vector<TextureLevel> small_chain(TextureFormat format) {
  std::vector<TextureLevel> levels;
  for (auto [w, h] : {std::pair{5u, 3u}, {2u, 1u}, {1u, 1u}}) {
    std::vector<std::uint8_t> bytes(texture_level_bytes(format, w, h));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(w * 16 + i);
    levels.push_back({w, h, bytes});
  }
  return levels;
}

TEST(MaterialBlocks, ChainFileReadsBackOrIsRefused) {
  for (TextureFormat format : {TextureFormat::SrgbBc1, TextureFormat::SrgbaBc3, TextureFormat::Srgba8}) {
    const std::vector<TextureLevel> levels = small_chain(format);
    // The levels read are spans into the file: it must outlive them.
    const std::vector<std::uint8_t> file = write_block_chain(levels, format);
    BlockChainRead r = read_block_chain(file);
    ASSERT_EQ(r.levels.size(), 3u) << r.error;
    EXPECT_EQ(r.format, format);
    for (std::size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(r.levels[i].width, levels[i].width);
      EXPECT_EQ(r.levels[i].height, levels[i].height);
      EXPECT_TRUE(std::ranges::equal(r.levels[i].bytes, levels[i].bytes));
    }
  }

  const std::vector<TextureLevel> levels = small_chain(TextureFormat::SrgbBc1);
  const std::vector<std::uint8_t> good = write_block_chain(levels, TextureFormat::SrgbBc1);
  auto with = [&](std::size_t at, std::uint8_t v) {
    std::vector<std::uint8_t> b = good;
    b[at] = v;
    return b;
  };
  std::vector<std::uint8_t> short_one(good.begin(), good.end() - 1), longer = good;
  longer.push_back(0);
  std::vector<TextureLevel> two(levels.begin(), levels.begin() + 2);
  std::vector<std::uint8_t> as_texels = good;
  std::copy_n("PRGA", 4, as_texels.begin());
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  } refused[] = {
      {"empty", {}, "не файл блоков"},
      {"blocks' length tagged as texels", as_texels, "файл короче своих уровней"},
      {"other magic", with(3, '2'), "не файл блоков"},
      {"no width", with(4, 0), "размеры или число уровней неверны"},
      {"too wide", with(6, 1), "размеры или число уровней неверны"},
      {"a level short", write_block_chain(two, TextureFormat::SrgbBc1), "размеры или число уровней неверны"},
      {"cut", short_one, "файл короче своих уровней"},
      {"trailing byte", longer, "лишние байты после уровней"},
  };
  for (const auto& c : refused) {
    BlockChainRead bad = read_block_chain(c.bytes);
    EXPECT_TRUE(bad.levels.empty()) << c.name;
    EXPECT_EQ(bad.error, c.error) << c.name;
  }
}

// The fibre's levels made before the device is known go up as they are when
// they fit its cap, and are made again from the picture when they do not.
TEST(MaterialBlocks, FibrePreparedBeforeTheDeviceIsUsedOnlyWhereItFits) {
  auto fibre_width = [](PreparedChain fibre) {
    auto d = std::make_unique<RecordingDevice>();
    RecordingDevice* rec = d.get();
    auto gpu = GpuContext::headless(std::move(d), 540, 960);
    MeshRenderer meshes(*gpu, MeshRenderer::Material::CarpetBeside, std::move(fibre));
    const TextureDesc* t = rec->texture_desc(gpu->material.fibre);
    EXPECT_EQ(t->format, FIBRE_FORMAT);
    return t->width;
  };
  PreparedChain made;
  made.size_cap = MATERIAL_SIZE_CAP;
  for (std::uint32_t s : {4u, 2u, 1u}) made.levels.push_back({s, s, std::vector<std::uint8_t>(s * s * 4, 7)});
  EXPECT_EQ(fibre_width(made), 4u) << "prepared for this cap: uploaded as it is";
  // At 540 x 960 the closest view reads the real fibre from its third level on.
  PreparedChain cut = prepare_chain(pel::base::asset_bytes(ROAD_FIBRE_ASSET), 256, FIBRE_FORMAT);
  EXPECT_EQ(cut.levels.front().width, 256u);
  EXPECT_EQ(fibre_width(std::move(cut)), 128u) << "cut by a smaller cap: made again";
  EXPECT_EQ(fibre_width({}), 128u) << "none prepared";
}

// The campaign house's texels go up from their stored chain without a
// decode, the large levels in bands of rows (so the executable's pages of
// them go back band by band), under a small cap from the first level within it.
TEST(MaterialBlocks, HouseAtlasUploadsInBandsFromItsChain) {
  const std::span<const std::uint8_t> chain = pel::base::asset_bytes("ui/house_atlas.rgba");
  const struct {
    std::uint32_t cap, width, height;
  } cases[] = {{MATERIAL_SIZE_CAP, 3776, 1666}, {2048, 1888, 833}};
  for (const auto& c : cases) {
    auto d = std::make_unique<RecordingDevice>();
    RecordingDevice* rec = d.get();
    auto gpu = GpuContext::headless(std::move(d), 540, 960);
    const DeviceCounters before = rec->counters;
    Handle t = upload_block_chain(*gpu, chain, c.cap, "атлас-дома");
    const TextureDesc* desc = rec->texture_desc(t);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->format, TextureFormat::Srgba8);
    EXPECT_EQ(desc->width, c.width);
    EXPECT_EQ(desc->height, c.height);
    EXPECT_EQ(desc->mip_levels, mip_count(c.width, c.height));
    std::size_t bytes = 0;
    for (std::uint32_t level = 0; level < desc->mip_levels; ++level) {
      auto [w, h] = rec->levels.at({t, level});
      EXPECT_EQ(w, std::max(c.width >> level, 1u));
      bytes += texture_level_bytes(TextureFormat::Srgba8, w, h);
    }
    EXPECT_EQ(rec->counters.uploaded_bytes - before.uploaded_bytes, bytes) << "every level whole, once";
    EXPECT_GE(rec->counters.texture_writes - before.texture_writes, desc->mip_levels + bytes / (2u << 20))
        << "the large levels in bands";
  }
}

// The carpet and the fibre hold only the levels the view reads: at 540 x 960 the field
// view reads from its third level on, and the menu's whole room from the
// fourth (checked against pictures of the whole chain). A closer view or a
// larger target brings the finer levels back at once; they go again only
// once the view has read two levels coarser for 300 frames.
TEST(MaterialBlocks, CarpetKeepsTheLevelsTheViewReads) {
  Camera cam(540, 960);
  const std::array<float, 16> room = cam.view_proj;
  // Named apart: clang (the sanitizer builds) cannot capture a structured binding in a lambda.
  const std::pair<float, Vec2> fit = cam.fit_field();
  const float fit_zoom = fit.first;
  const Vec2 fit_pan = fit.second;
  auto view_at = [&](float zoom) { return view_over(zoom, fit_pan); };
  // The closest view over the table's side edge, where the rug shows.
  const float edge = pel::data::room_layout().table_half_extents()[0];
  auto edge_view = [&](float zoom) { return view_over(zoom, {edge, fit_pan[1]}); };
  const std::array<float, 16> field = view_at(fit_zoom);
  std::array<float, 16> perspective = field;
  perspective[11] = -1;
  std::array<float, 16> broken = field;
  broken[0] = std::nanf("");
  const struct {
    const char* name;
    std::array<float, 16> vp;
    std::uint32_t w, h, level;
  } views[] = {
      {"whole room", room, 540, 960, 3},
      {"field", field, 540, 960, 2},
      {"field, target twice as large", field, 1080, 1920, 1},
      {"field, target four times as large", field, 2160, 3840, 0},
      {"field, half the quality", field, 270, 480, 3},
      {"closest zoom", view_at(Camera::MAX_ZOOM), 540, 960, 0},
      {"not orthographic", perspective, 540, 960, 0},
      {"NaN", broken, 540, 960, 0},
  };
  for (const auto& v : views)
    EXPECT_EQ(carpet_finest_level(v.vp, v.w, v.h, 2500, 3931), v.level) << v.name;
  // The fibre, for the closest zoom from the field view, at two window sizes.
  float headroom = Camera::MAX_ZOOM / fit_zoom;
  EXPECT_EQ(fibre_finest_level(field, 540, 960, headroom, 512), 2u);
  EXPECT_EQ(fibre_finest_level(field, 1080, 1920, headroom, 512), 1u);
  EXPECT_EQ(fibre_finest_level(field, 540, 960, 1.0f, 512), 4u) << "the field view itself";
  EXPECT_EQ(fibre_finest_level(view_at(Camera::MAX_ZOOM), 540, 960, 1.0f, 512), 2u);

  auto d = std::make_unique<RecordingDevice>();
  RecordingDevice* rec = d.get();
  auto gpu = GpuContext::headless(std::move(d), 540, 960);
  MeshRenderer meshes(*gpu, MeshRenderer::Material::CarpetBeside);
  auto carpet_width = [&] { return rec->texture_desc(gpu->material.carpet)->width; };
  // Asked for before the first frame is out: the first upload takes it.
  fit_road_detail(*gpu, room, 540, 960, 1.0f);
  EXPECT_EQ(carpet_width(), 1u);
  gpu->frames_presented = 1;
  ASSERT_TRUE(finish_road_material(*gpu, false));
  EXPECT_EQ(carpet_width(), 2500u >> 3);
  const TextureDesc* t = rec->texture_desc(gpu->material.carpet);
  EXPECT_EQ(t->height, 3931u >> 3);
  EXPECT_EQ(t->mip_levels, mip_count(2500, 3931) - 3);
  fit_road_detail(*gpu, field, 540, 960, 1.0f);
  EXPECT_EQ(carpet_width(), 2500u >> 2) << "finer at once";
  Handle kept = gpu->material.carpet;
  fit_road_detail(*gpu, room, 540, 960, 1.0f);
  EXPECT_EQ(gpu->material.carpet, kept) << "one level coarser: kept";
  fit_road_detail(*gpu, view_at(Camera::MAX_ZOOM), 540, 960, 1.0f);
  EXPECT_EQ(gpu->material.carpet, kept) << "the middle of the table, close: none of the rug shows";
  fit_road_detail(*gpu, edge_view(Camera::MAX_ZOOM), 540, 960, 1.0f);
  EXPECT_EQ(carpet_width(), 2500u);
  for (int frame = 0; frame < 299; ++frame) {
    ++gpu->frames_presented;
    fit_road_detail(*gpu, field, 540, 960, 1.0f);
  }
  EXPECT_EQ(carpet_width(), 2500u) << "two levels coarser for a moment: kept";
  ++gpu->frames_presented;
  fit_road_detail(*gpu, field, 540, 960, 1.0f);
  EXPECT_EQ(carpet_width(), 2500u >> 2) << "two levels coarser for 300 frames: given back";

  // The fibre: made for the closest view of this window, and made again from
  // its picture with a finer level when a larger target needs it.
  auto fibre_width = [&] { return rec->texture_desc(gpu->material.fibre)->width; };
  EXPECT_EQ(fibre_width(), 512u >> 2);
  fit_road_detail(*gpu, field, 540, 960, headroom);
  EXPECT_EQ(fibre_width(), 512u >> 2);
  fit_road_detail(*gpu, field, 1080, 1920, headroom);
  EXPECT_EQ(fibre_width(), 512u >> 1);
  EXPECT_EQ(rec->texture_desc(gpu->material.fibre)->mip_levels, 9u);
}

// A zoom in: the finer carpet is filled a band a frame beside the one that
// draws, from when the view where the camera is heading reads it, and takes
// its place once whole; a camera that turns back drops it, and a standing
// view that needs it has it at once. A view the table top covers reads none.
TEST(MaterialBlocks, FinerCarpetIsFilledAheadOfTheZoom) {
  Camera cam(540, 960);
  // Named apart: clang (the sanitizer builds) cannot capture a structured binding in a lambda.
  const std::pair<float, Vec2> fit = cam.fit_field();
  const float fit_zoom = fit.first;
  const Vec2 fit_pan = fit.second;
  auto view_at = [&](float zoom) { return view_over(zoom, fit_pan); };
  // Centred on the table's side edge, so that the rug shows however close.
  const float edge = pel::data::room_layout().table_half_extents()[0];
  auto edge_view = [&](float zoom) { return view_over(zoom, {edge, fit_pan[1]}); };
  const std::array<float, 16> middle = view_at(fit_zoom);
  const std::array<float, 16> field = edge_view(fit_zoom);
  const std::array<float, 16> closest = edge_view(Camera::MAX_ZOOM);
  const float to_closest = Camera::MAX_ZOOM / fit_zoom;
  BlockChainRead file = read_block_chain(pel::base::asset_bytes(CARPET_BLOCKS_ASSET));
  ASSERT_FALSE(file.levels.empty());
  auto chain_bytes = [&](std::uint32_t from) {
    std::size_t n = 0;
    for (std::size_t l = from; l < file.levels.size(); ++l) n += file.levels[l].bytes.size();
    return n;
  };

  struct Fixture {
    RecordingDevice* rec;
    std::unique_ptr<GpuContext> gpu;
    std::unique_ptr<MeshRenderer> meshes;
    // One frame's look at the view, before and after its world pass; the
    // bytes it put on the device.
    std::size_t frame(const std::array<float, 16>& vp, float coming) {
      std::uint64_t before = rec->counters.uploaded_bytes;
      ++gpu->frames_presented;
      fit_road_detail(*gpu, vp, 540, 960, 1.0f, coming);
      make_finer_carpet(*gpu);
      return rec->counters.uploaded_bytes - before;
    }
    const RoadMaterial& m() const { return gpu->material; }
  };
  auto at_field = [&](bool weak) {
    auto d = std::make_unique<RecordingDevice>();
    Fixture f{d.get(), GpuContext::headless(std::move(d), 540, 960, weak), nullptr};
    f.meshes = std::make_unique<MeshRenderer>(*f.gpu, MeshRenderer::Material::CarpetBeside);
    f.gpu->frames_presented = 1;
    fit_road_detail(*f.gpu, field, 540, 960, 1.0f);
    EXPECT_TRUE(finish_road_material(*f.gpu, false));
    return f;
  };

  {
    // Heading for the closest view of the middle of the table, which the
    // table top covers whole: no finer carpet, there or on the way.
    Fixture f = at_field(false);
    std::size_t sent = 0;
    for (int i = 0; i < 20; ++i) sent += f.frame(i < 5 ? middle : view_at(Camera::MAX_ZOOM), i < 5 ? to_closest : 1.0f);
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(f.m().carpet_level, 2u);
    EXPECT_EQ(f.m().carpet_next.texture, 0u);
  }
  {
    Fixture f = at_field(false);
    ASSERT_EQ(f.m().carpet_level, 2u);
    const Handle field_carpet = f.m().carpet;
    EXPECT_EQ(f.frame(field, 1.0f), 0u) << "the field view standing asks for nothing finer";
    EXPECT_EQ(f.m().carpet_next.texture, 0u);

    // Heading for the closest zoom: the whole chain from the top level is
    // made this frame, once its world is drawn, and filled from the next, a
    // band a frame, while the field's carpet draws.
    ++f.gpu->frames_presented;
    fit_road_detail(*f.gpu, field, 540, 960, 1.0f, to_closest);
    EXPECT_EQ(f.m().carpet_next.texture, 0u) << "not before the world pass";
    const std::uint64_t made = f.rec->textures_created;
    make_finer_carpet(*f.gpu);
    make_finer_carpet(*f.gpu);
    EXPECT_EQ(f.rec->textures_created, made + 1) << "made once";
    Handle begun = f.m().carpet_next.texture;
    std::size_t sent = f.frame(field, to_closest);
    EXPECT_GT(sent, 0u);
    EXPECT_LE(sent, CARPET_FRAME_BYTES);
    ASSERT_NE(begun, 0u);
    EXPECT_EQ(f.m().carpet_next.first, 0u);
    EXPECT_EQ(f.m().carpet, field_carpet);
    // The camera turns back before the fill is whole: dropped.
    EXPECT_EQ(f.frame(field, 1.0f), 0u);
    EXPECT_EQ(f.m().carpet_next.texture, 0u);
    EXPECT_EQ(f.rec->texture_desc(begun), nullptr) << "the partial carpet given back";
    EXPECT_EQ(f.m().carpet, field_carpet);

    // Heading a little closer (a level finer), then on to the closest: the
    // fill begun for the first view starts again from the top level.
    f.frame(field, 1.5f);
    ASSERT_NE(f.m().carpet_next.texture, 0u);
    EXPECT_EQ(f.m().carpet_next.first, 1u);
    begun = f.m().carpet_next.texture;
    std::size_t total = 0;
    int frames = 0;
    // The camera on its way reads finer levels than the carpet has for a
    // few frames: the fill keeps its pace until whole.
    while (f.m().carpet == field_carpet && frames < 100) {
      std::size_t s = f.frame(frames == 0 ? field : closest, to_closest);
      EXPECT_LE(s, CARPET_FRAME_BYTES) << "frame " << frames;
      total += s;
      ++frames;
    }
    EXPECT_EQ(f.rec->texture_desc(begun), nullptr);
    EXPECT_EQ(f.m().carpet_level, 0u);
    EXPECT_EQ(f.m().carpet_next.texture, 0u);
    EXPECT_EQ(f.rec->texture_desc(field_carpet), nullptr) << "the field's carpet given back at the swap";
    EXPECT_EQ(total, chain_bytes(0)) << "every level once";
    EXPECT_GE(static_cast<std::size_t>(frames), chain_bytes(0) / CARPET_FRAME_BYTES);
    EXPECT_EQ(f.rec->texture_desc(f.m().carpet)->mip_levels, file.levels.size());
    EXPECT_EQ(f.frame(closest, 1.0f), 0u) << "whole: nothing more";
  }
  {
    // A small zoom in and out again: the level it brought goes once the
    // field view has read none of it for 300 frames.
    Fixture f = at_field(false);
    for (int i = 0; i < 30 && f.m().carpet_level != 1; ++i) f.frame(field, 1.3f);
    ASSERT_EQ(f.m().carpet_level, 1u);
    for (int i = 0; i < 299; ++i) f.frame(field, 1.0f);
    EXPECT_EQ(f.m().carpet_level, 1u);
    f.frame(field, 1.0f);
    EXPECT_EQ(f.m().carpet_level, 2u);
  }
  {
    // A view standing that reads finer levels than the carpet has (a larger
    // window, or a zoom that arrives before its fill is whole): finished at once.
    Fixture f = at_field(false);
    f.frame(field, to_closest);
    ASSERT_NE(f.m().carpet_next.texture, 0u);
    f.frame(closest, 1.0f);
    EXPECT_EQ(f.m().carpet_level, 0u);
    EXPECT_EQ(f.m().carpet_next.texture, 0u);
  }
  {
    // A weak GPU has the chain made for its cap: the closest view has its
    // top level, the picture brought down to the cap, and no frame after
    // puts it in again.
    Fixture f = at_field(true);
    for (int i = 0; i < 30 && f.m().carpet_level != 0; ++i) f.frame(closest, to_closest);
    EXPECT_EQ(f.m().carpet_level, 0u);
    const TextureDesc* top = f.rec->texture_desc(f.m().carpet);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->width, 1302u);
    EXPECT_EQ(top->height, 2048u);
    EXPECT_EQ(f.frame(closest, 1.0f), 0u);
    EXPECT_EQ(f.m().carpet_next.texture, 0u);
  }
}

// Where the driver keeps its textures in the main thread's heap (a software
// rasteriser), the zoom's first frame only has the finer carpet's pages
// touched ahead by their own thread; the texture is made, on them, in the
// first frame that finds them touched, and filled from then on as anywhere.
// A camera that turns back first lets them go; a view that stands and needs
// the carpet (a pan, a zoom out) waits for them too, and then has it whole.
TEST(MaterialBlocks, FinerCarpetMadeOnPagesTouchedAhead) {
  Camera cam(540, 960);
  const std::pair<float, Vec2> fit = cam.fit_field();
  const float edge = pel::data::room_layout().table_half_extents()[0];
  const std::array<float, 16> field = view_over(fit.first, {edge, fit.second[1]});
  const std::array<float, 16> closest = view_over(Camera::MAX_ZOOM, {edge, fit.second[1]});
  const float to_closest = Camera::MAX_ZOOM / fit.first;
  BlockChainRead file = read_block_chain(pel::base::asset_bytes(CARPET_BLOCKS_ASSET));
  ASSERT_FALSE(file.levels.empty());
  std::size_t whole = 0;
  for (const BlockLevel& l : file.levels) whole += l.bytes.size();

  auto d = std::make_unique<RecordingDevice>();
  RecordingDevice* rec = d.get();
  auto gpu = GpuContext::headless(std::move(d), 540, 960);
  gpu->heap_textures = true;
  MeshRenderer meshes(*gpu, MeshRenderer::Material::CarpetBeside);
  const RoadMaterial& m = gpu->material;
  auto frame = [&](const std::array<float, 16>& vp, float coming) {
    ++gpu->frames_presented;
    fit_road_detail(*gpu, vp, 540, 960, 1.0f, coming);
    make_finer_carpet(*gpu);
  };
  gpu->frames_presented = 1;
  fit_road_detail(*gpu, field, 540, 960, 1.0f);
  ASSERT_TRUE(finish_road_material(*gpu, false));
  ASSERT_EQ(m.carpet_level, 2u);

  const std::uint64_t made = rec->textures_created;
  frame(field, to_closest);
  EXPECT_EQ(rec->textures_created, made) << "the zoom's first frame makes no texture";
  ASSERT_TRUE(m.carpet_pages);
  EXPECT_EQ(m.carpet_pages_level, 0u);
  EXPECT_GE(m.carpet_pages->piece().bytes, whole);
  // However slowly the thread runs: each frame before the pages are touched
  // makes nothing, and the first after makes the texture.
  auto until_made = [&](const std::array<float, 16>& vp, float coming) {
    const std::uint64_t before = rec->textures_created;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rec->textures_created == before && std::chrono::steady_clock::now() < until) {
      const bool touched = m.carpet_pages && m.carpet_pages->ready();
      frame(vp, coming);
      EXPECT_EQ(rec->textures_created > before, touched);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  until_made(field, to_closest);
  ASSERT_EQ(rec->textures_created, made + 1);
  EXPECT_NE(m.carpet_next.heap.at, nullptr);
  EXPECT_FALSE(m.carpet_pages) << "handed over";
  for (int i = 0; i < 100 && m.carpet_level != 0; ++i) {
    const std::uint64_t before = rec->counters.uploaded_bytes;
    frame(closest, to_closest);
    EXPECT_LE(rec->counters.uploaded_bytes - before, CARPET_FRAME_BYTES);
  }
  EXPECT_EQ(m.carpet_level, 0u);
  EXPECT_NE(m.carpet_heap.at, nullptr);
  EXPECT_EQ(rec->textures_created, made + 1) << "one texture for the whole zoom";

  // Back to the field view for 300 frames: the finer carpet goes.
  for (int i = 0; i < 301; ++i) frame(field, 1.0f);
  ASSERT_EQ(m.carpet_level, 2u);
  EXPECT_EQ(m.carpet_heap.at, nullptr);
  // Heading in, then turning back before the texture is made.
  frame(field, to_closest);
  ASSERT_TRUE(m.carpet_pages);
  frame(field, 1.0f);
  EXPECT_FALSE(m.carpet_pages) << "the camera turned back: the pages go";
  EXPECT_EQ(m.carpet_next.texture, 0u);
  // Standing where the finer carpet is read (a pan there, a zoom out past
  // it): the coarser one draws until the pages are touched, and the next
  // frame has the finer one whole.
  const std::uint64_t before = rec->textures_created;
  frame(closest, 1.0f);
  EXPECT_EQ(rec->textures_created, before);
  ASSERT_TRUE(m.carpet_pages);
  until_made(closest, 1.0f);
  ASSERT_EQ(rec->textures_created, before + 1);
  EXPECT_EQ(m.carpet_level, 2u);
  frame(closest, 1.0f);
  EXPECT_EQ(m.carpet_level, 0u);
  EXPECT_NE(m.carpet_heap.at, nullptr);
  EXPECT_FALSE(m.carpet_pages);
}
