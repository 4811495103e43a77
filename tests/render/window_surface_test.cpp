/*
 * Checks WindowSurface's configure retries against a Fake whose callbacks count attempts, can fail
 * with a message, can refuse creation and report a clock the test sets. A failed configure sets
 * reconfigure_needed and a deadline half a second later. retry_configure before that deadline
 * neither configures nor logs, resize configures at once, and a failed recreate only sets the
 * flag.
 */
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "render/window_surface.hpp"

using namespace pel::render;
using pel::testing::LogCapture;

namespace {

// The lambdas capture this, so a Fake must outlive every surface it makes and must not be moved.
struct Fake {
  double now = 100.0;
  int attempts = 0;
  bool fail = false;
  bool create_fails = false;
  WindowSurface make() {
    return WindowSurface(
        SurfaceConfig{TextureFormat::Srgba8, 800, 600},
        [this](const SurfaceConfig&) -> std::optional<std::string> {
          ++attempts;
          if (fail) return std::string("Out of Memory");
          return std::nullopt;
        },
        [this] { return !create_fails; }, [this] { return now; });
  }
};

}  // namespace

TEST(WindowSurface, ZeroSidesChangeNothing) {
  Fake f;
  WindowSurface s = f.make();
  s.resize(0, 600);
  s.resize(800, 0);
  EXPECT_EQ(f.attempts, 0);
  // Each zero side returns before configuring, so the size stays 800 by 600.
  EXPECT_EQ(s.size, (std::array<std::uint32_t, 2>{800, 600}));
  s.resize(1024, 768);
  EXPECT_EQ(f.attempts, 1);
  EXPECT_EQ(s.config.width, 1024u);
}

TEST(WindowSurface, AFailureWaitsHalfASecondBeforeTheNextAttempt) {
  Fake f;
  WindowSurface s = f.make();
  f.fail = true;
  LogCapture log("pelmark::gpu");
  EXPECT_FALSE(s.retry_configure());
  EXPECT_TRUE(s.reconfigure_needed);
  // The deadline is the failure time plus 0.5: 100.0 gives 100.5.
  EXPECT_DOUBLE_EQ(s.retry_at, 100.5);
  EXPECT_TRUE(log.has("Поверхность не перенастроилась — повторим в следующем кадре: Out of Memory"));
  f.now = 100.3;
  EXPECT_FALSE(s.retry_configure());
  EXPECT_EQ(f.attempts, 1);
  // The early call at 100.3 neither configures nor logs, so there is still one line.
  EXPECT_EQ(log.lines().size(), 1u);
  // A resize is tried at once, whatever the deadline.
  s.resize(900, 700);
  EXPECT_EQ(f.attempts, 2);
  f.fail = false;
  f.now = 100.6;
  EXPECT_FALSE(s.retry_configure());  // the resize failed too: deadline 100.8
  EXPECT_EQ(f.attempts, 2);
  f.now = 100.9;
  EXPECT_TRUE(s.retry_configure());
  EXPECT_FALSE(s.reconfigure_needed);
  // Success leaves retry_at at the last failed deadline, 100.3 plus 0.5.
  EXPECT_DOUBLE_EQ(s.retry_at, 100.8);
}

TEST(WindowSurface, RecreateFailureOnlySetsTheFlag) {
  Fake f;
  WindowSurface s = f.make();
  f.create_fails = true;
  LogCapture log("pelmark::gpu");
  EXPECT_FALSE(s.recreate());
  EXPECT_TRUE(s.reconfigure_needed);
  // Creation failed, so configure was never reached.
  EXPECT_EQ(f.attempts, 0);
  EXPECT_TRUE(log.lines().empty());
  f.create_fails = false;
  f.now = 200;
  EXPECT_TRUE(s.recreate());
  EXPECT_FALSE(s.reconfigure_needed);
  // A successful recreate sets retry_at to the clock, 200.
  EXPECT_DOUBLE_EQ(s.retry_at, 200);
}
