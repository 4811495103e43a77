#pragma once
// Embedded material pictures as mip-mapped textures, and the road and carpet
// material every lit mesh reads.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/gpu_device.hpp"

namespace pel::render {

class GpuContext;

// A decoded picture, 8-bit RGBA, top row first.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// PNG or JPEG by content; a picture that does not decode stops the program
// with "изображение материала" and the decoder's error.
Picture decode_picture(std::span<const unsigned char> bytes);
// Resampled with a Lanczos filter (window 3).
Picture resize_lanczos3(const Picture& p, std::uint32_t width, std::uint32_t height);
// Each side halved (integer division, at least 1) with a triangle filter.
Picture halve(const Picture& p);

// The longest side a material texture may have on this context: the smaller
// of the device's limit and 4096, or 2048 on a weak GPU.
std::uint32_t material_size_cap(GpuContext& gpu);
// That cap on a device that is not weak: what a preparation made before the
// device is known assumes.
inline constexpr std::uint32_t MATERIAL_SIZE_CAP = 4096;
inline constexpr std::uint32_t WEAK_GPU_SIZE_CAP = 2048;
// The stored size for a picture under a cap: the longer side brought down to
// the cap, each side scaled and rounded, at least 1.
std::array<std::uint32_t, 2> capped_size(std::uint32_t width, std::uint32_t height, std::uint32_t cap);
// floor(log2(longer side)) + 1.
std::uint32_t mip_count(std::uint32_t width, std::uint32_t height);

// The picture as SrgbBc1 blocks, rows of blocks top first; the texels of
// a partly empty edge block repeat the picture's last row or column.
std::vector<std::uint8_t> encode_bc1(const Picture& p);
// Blocks back to RGBA8 texels, as the GPU reads them (sRGB bytes).
Picture decode_bc1(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height);
// The picture as SrgbaBc3 blocks (alpha kept), laid out as encode_bc1's.
std::vector<std::uint8_t> encode_bc3(const Picture& p);
// As decode_bc1, for blocks of encode_bc3 (whose colour ends are always in
// the four-colour order).
Picture decode_bc3(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height);
// One byte a texel (width x height, top row first) as RedBc4 blocks, and back.
std::vector<std::uint8_t> encode_bc4(std::span<const std::uint8_t> values, std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> decode_bc4(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height);

// One level of a texture in its format's bytes (texture_level_bytes).
struct TextureLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
};

// Decodes, caps, uploads every mip level and returns the texture.
Handle load_embedded_texture(GpuContext& gpu, std::span<const unsigned char> bytes, const std::string& label,
                             TextureFormat format);
// The two halves of that: decoding, capping, filtering and encoding every
// level in `format` (any thread), then the upload (the context's thread).
// Each level is filtered from the one above it at full precision and
// encoded alone, so at most two levels of RGBA8 are held at once.
std::vector<TextureLevel> prepare_mip_chain(std::span<const unsigned char> bytes, std::uint32_t size_cap,
                                            TextureFormat format);
// The same levels from a picture already decoded (what an asset tool paints).
std::vector<TextureLevel> mip_chain_of(const Picture& top, std::uint32_t size_cap, TextureFormat format);
// Frees each level once it is on the device.
Handle upload_mip_chain(GpuContext& gpu, std::vector<TextureLevel> levels, const std::string& label,
                        TextureFormat format);
// A chain prepared before the device is known (the start makes some while
// the GL context opens), with the size cap it was made for.
struct PreparedChain {
  std::vector<TextureLevel> levels;
  std::uint32_t size_cap = 0;
  // Whether the levels are those a device of this cap would get: made for
  // it, or with a top level below either cap, which neither cut.
  bool fits(std::uint32_t cap) const;
};
PreparedChain prepare_chain(std::span<const unsigned char> bytes, std::uint32_t size_cap, TextureFormat format);

// A whole mip chain in one file, ready to upload: a tag naming the format
// ("PBC1": SrgbBc1 blocks, "PBC3": SrgbaBc3 blocks, "PRGA": Srgba8 texels), then the top level's
// width and height and the level count (u32, little end first), then every
// level's bytes (texture_level_bytes), the top one first. The levels halve
// as mip_count says, down to 1 x 1. Those are the three formats it takes.
std::vector<std::uint8_t> write_block_chain(const std::vector<TextureLevel>& levels, TextureFormat format);
// One level of such a file, its bytes read in place.
struct BlockLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> bytes;
};
struct BlockChainRead {
  TextureFormat format = TextureFormat::SrgbBc1;
  std::vector<BlockLevel> levels;  // empty with `error` set when refused
  std::string error;
};
BlockChainRead read_block_chain(std::span<const std::uint8_t> bytes);
// Uploads a chain file from its levels in place, from the first level whose
// longer side is within `size_cap` down, and not above `first_level`, a
// band of rows at a time, giving each band's pages of the executable back
// once it is on the device; a file that does not read stops the program
// with "текстура из блоков" and the reason.
Handle upload_block_chain(GpuContext& gpu, std::span<const std::uint8_t> bytes, std::uint32_t size_cap,
                          const std::string& label, std::uint32_t first_level = 0);
// The same upload spread over calls: a texture made for the chain from that
// level, then filled a band at a time until `budget` bytes a call are on the
// device (at least one band, none larger than the budget).
// (ChainFill, the state of one, is in gpu_context.hpp beside the material that holds one.)
struct ChainFill;
ChainFill begin_block_chain(GpuContext& gpu, std::span<const std::uint8_t> bytes, std::uint32_t size_cap,
                            const std::string& label, std::uint32_t first_level);
// True once every level is on the device.
bool fill_block_chain(GpuContext& gpu, std::span<const std::uint8_t> bytes, ChainFill& fill, std::size_t budget);
// The finest level of a carpet texture of top_width x top_height texels that
// the sampler reads where the room's rug is drawn with the orthographic
// `view_proj` onto a target of width x height pixels: the largest step in
// texels between neighbouring pixels, as a level. 0 for any other projection.
std::uint32_t carpet_finest_level(const std::array<float, 16>& view_proj, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t top_width, std::uint32_t top_height);
// The finest level of the road fibre, of top_size texels a side, that any
// view up to `zoom_headroom` times closer than `view_proj` reads (it is laid
// FIBRE_FINEST_REPEAT times a world unit at its sparsest, on the rug).
std::uint32_t fibre_finest_level(const std::array<float, 16>& view_proj, std::uint32_t width, std::uint32_t height,
                                 float zoom_headroom, std::uint32_t top_size);
inline constexpr float FIBRE_FINEST_REPEAT = 0.55f;
// Keeps off the device the levels of the road material finer than the view
// reads, each texture a smaller one of the same chain, sampled exactly as
// the whole one wherever the view reads:
// - the carpet's for this view (at 540 x 960 the two finest, nearly six of
//   its six and a quarter megabytes). A finer texture is filled a band a
//   frame beside the one that draws, from when the view, at the zoom the
//   camera is heading for (`zoom_coming` times its present one) and a
//   little closer, reads a level the texture lacks, and takes its place once
//   whole; a view that needs it while the camera stands (a larger target)
//   has it finished at once (where the driver keeps its textures in the
//   heap, once make_finer_carpet has made it on pages touched ahead), and
//   one that turns back before then drops it.
//   The finest level goes again once the view has read none of it for some
//   300 frames;
// - the fibre's for the closest zoom, `zoom_headroom` times closer, (at
//   540 x 960 its two finest, 1.25 of its 1.33 megabytes), made again from
//   its picture when a larger target needs them.
void fit_road_detail(GpuContext& gpu, const std::array<float, 16>& view_proj, std::uint32_t width,
                     std::uint32_t height, float zoom_headroom, float zoom_coming = 1.0f);
// Makes the finer carpet fit_road_detail asked for; called once the
// frame's world pass is drawn. Where the driver keeps its
// textures in the main thread's heap, the first call only has the pages
// touched ahead (base::HeapAhead), and the texture is made on them by the
// first call that finds them touched: no frame faults in its megabytes.
void make_finer_carpet(GpuContext& gpu);
// Bytes of a finer carpet put on the device in a frame while the camera
// moves towards the view that needs it.
inline constexpr std::size_t CARPET_FRAME_BYTES = std::size_t{512} << 10;

// Asset paths of the material pictures (made by tools/texgen). The carpet's
// picture is kept for the encoder's tests; the game uploads a block chain,
// made from it by the same encoder, without decoding anything: the one made
// for its device's size cap, so a weak GPU's carpet is the picture resized
// to that cap (1302 x 2048), not a level of the larger chain (1250 x 1965).
inline constexpr const char* ROAD_FIBRE_ASSET = "textures/road_fibre.png";
inline constexpr TextureFormat FIBRE_FORMAT = TextureFormat::Rgba8;
inline constexpr const char* CARPET_ASSET = "textures/carpet.jpg";
inline constexpr const char* CARPET_BLOCKS_ASSET = "textures/carpet.bc1";
inline constexpr const char* CARPET_WEAK_BLOCKS_ASSET = "textures/carpet_2048.bc1";
struct CarpetChain {
  std::uint32_t size_cap;
  const char* asset;
};
// Largest cap first.
inline constexpr std::array<CarpetChain, 2> CARPET_CHAINS{{{MATERIAL_SIZE_CAP, CARPET_BLOCKS_ASSET},
                                                          {WEAK_GPU_SIZE_CAP, CARPET_WEAK_BLOCKS_ASSET}}};
// The stored chain for a device of this cap: the one made for the largest
// cap within it (the smallest one's first levels within it below them all).
std::span<const std::uint8_t> carpet_chain(std::uint32_t size_cap);

// The carpet is stored as blocks (an eighth of the memory of RGBA8 texels).
inline constexpr TextureFormat CARPET_FORMAT = TextureFormat::SrgbBc1;

// Fills gpu.material once per context: fibre, carpet and their sampler.
void ensure_road_material(GpuContext& gpu);

// The same with the carpet, the start's largest texture, put in after the
// first frame (its megabytes of fresh device memory would hold that frame
// back): until then the material holds a one-texel carpet of its mean
// colour. `finish_road_material` puts the real one in once the context has
// presented a frame, or at once with `wait`; true when the carpet is the
// real one.
// A fibre chain prepared for this device's cap is uploaded as it is.
void begin_road_material(GpuContext& gpu, PreparedChain fibre = {});
bool finish_road_material(GpuContext& gpu, bool wait);

}  // namespace pel::render
