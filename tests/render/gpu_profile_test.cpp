/*
 * Checks the pure functions that turn adapter text, optional strings and quality settings into
 * render choices: weak and software GPU detection, the profiling probe, the back-end request and
 * the quality scale. Each test feeds table rows or literal inputs straight to one function and
 * compares the result, so no GL context or device is needed.
 */
#include <gtest/gtest.h>

#include "render/gpu_profile.hpp"

using namespace pel::render;

TEST(GpuProfile, WeakGpuIsAPureFunctionOfTheAdapterText) {
  struct Case {
    AdapterInfo adapter;
    bool weak;
  };
  // The vendor match ignores case, and a Mesa renderer naming the GE8300 model in any case is weak
  // too, while a shorter model name or empty text is not.
  const Case cases[] = {
      {{"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6"}, false},
      {{"Imagination Technologies", "PowerVR Rogue", "3.3"}, true},
      {{"IMAGINATION TECHNOLOGIES", "x", "3.3"}, true},
      {{"Mesa", "PowerVR Rogue GE8300", "3.3"}, true},
      {{"Mesa", "powervr rogue gE8300 (MT8768)", "3.3"}, true},
      {{"Mesa", "GE830", "3.3"}, false},
      {{"", "", ""}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_weak_gpu(c.adapter), c.weak) << c.adapter.renderer;
}

TEST(GpuProfile, SoftwareRasterisersByTheirRendererText) {
  EXPECT_TRUE(is_software_rasteriser({"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5"}));
  EXPECT_TRUE(is_software_rasteriser({"Mesa", "SoftPipe", "3.3"}));
  // Only the renderer field decides: llvmpipe as the vendor with a hardware renderer still counts
  // as hardware.
  EXPECT_FALSE(is_software_rasteriser({"llvmpipe", "Mesa Intel(R) UHD Graphics 620", "4.6"}));
  EXPECT_FALSE(is_software_rasteriser({"", "", ""}));
}

TEST(GpuProfile, ProbeCountsOnlyInPerformanceRuns) {
  using O = std::optional<std::string>;
  struct Case {
    O perf_out, probe;
    RenderProfile want;
  };
  // Without an output path every probe is ignored. With one, only exact lowercase names pick a
  // profile, and non-UTF-8 bytes in either string fall back to Full.
  const Case cases[] = {
      {std::nullopt, O("no-fx"), RenderProfile::Full},
      {O("/tmp/perf.json"), O("no-fx"), RenderProfile::WithoutWorldFx},
      {O("/tmp/perf.json"), O("no-room"), RenderProfile::WithoutRoom},
      {O("/tmp/perf.json"), O("no-actors"), RenderProfile::WithoutActors},
      {O("/tmp/perf.json"), O("NO-FX"), RenderProfile::Full},
      {O("/tmp/perf.json"), O("no-fx "), RenderProfile::Full},
      {O("/tmp/perf.json"), std::nullopt, RenderProfile::Full},
      {O("/tmp/perf.json"), O("no-\xff"), RenderProfile::Full},
      {O("/tmp/\xc3"), O("no-fx"), RenderProfile::Full},
  };
  for (const Case& c : cases) EXPECT_EQ(gpu_probe_from(c.perf_out, c.probe), c.want);
  EXPECT_EQ(render_profile_name(RenderProfile::WithoutWorldFx), "WithoutWorldFx");
  EXPECT_EQ(render_profile_name(RenderProfile::Full), "Full");
}

TEST(GpuProfile, OnlyExactlyGlAsksForTheGlBackendAlone) {
  EXPECT_EQ(backend_from(std::string("gl")), BackendSet::Gl);
  // Upper case, a trailing space or an absent value all miss the exact match and give Primary.
  EXPECT_EQ(backend_from(std::string("GL")), BackendSet::Primary);
  EXPECT_EQ(backend_from(std::string("gl ")), BackendSet::Primary);
  EXPECT_EQ(backend_from(std::nullopt), BackendSet::Primary);
  // Either way the one GL back-end draws; the adapter text says what was asked.
  AdapterInfo a{"Mesa", "llvmpipe", "4.5"};
  EXPECT_EQ(adapter_text(a, BackendSet::Gl), "name: llvmpipe, vendor: Mesa, driver: 4.5, backend: GL (asked: GL)");
  EXPECT_NE(adapter_text(a, BackendSet::Primary).find("asked: primary"), std::string::npos);
}

TEST(GpuProfile, EffectiveQualityAndScale) {
  // Auto resolves to low on a weak GPU and to high otherwise, while an explicit setting passes
  // through unchanged.
  EXPECT_EQ(effective_quality(QUALITY_AUTO, true), QUALITY_LOW);
  EXPECT_EQ(effective_quality(QUALITY_AUTO, false), QUALITY_HIGH);
  EXPECT_EQ(effective_quality(QUALITY_MEDIUM, true), QUALITY_MEDIUM);
  EXPECT_FLOAT_EQ(quality_scale(effective_quality(QUALITY_AUTO, true)), 0.6f);
  EXPECT_FLOAT_EQ(quality_scale(QUALITY_MEDIUM), 0.8f);
  EXPECT_FLOAT_EQ(quality_scale(QUALITY_HIGH), 1.0f);
  // Auto itself and an out-of-range value such as 200 both scale at 1.0.
  EXPECT_FLOAT_EQ(quality_scale(QUALITY_AUTO), 1.0f);
  EXPECT_FLOAT_EQ(quality_scale(200), 1.0f);
}
