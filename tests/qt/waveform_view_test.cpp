// The waveform's trace against models that take a sample at a time and
// keep the coverage of the whole image: the same points from the same
// samples, whatever they hold, and every pixel alike at every scale.
#include "qt/panel/waveform_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "core/model/kick_session.h"

namespace thudly {
namespace {

// The trace model: each column walks its samples one by one, from the level
// the column before ended on.
WaveformTrace ModelTrace(const std::vector<float>& samples, std::int32_t sweepLength, int width,
                         int height, bool sweepOnly) {
  WaveformTrace t;
  const auto n = std::int32_t(samples.size());
  const std::int32_t s = std::clamp(sweepLength, 0, n);
  t.samplesPerColumn = std::max(int((sweepOnly ? s : n) / width + 1), 1);
  t.count = sweepOnly ? std::min(t.samplesPerColumn * width, n) : n;
  t.points.push_back({0, WaveformRow(0, height)});
  float prev = 0;
  std::int32_t i = 0;
  for (int c = 0; c < width && i < t.count; ++c) {
    float max = prev, min = prev, last = prev;
    for (int k = 0; k < t.samplesPerColumn && i < t.count; ++k) {
      last = samples[std::size_t(i)];
      max = std::max(max, last);
      min = std::min(min, last);
      if (++i == s) t.markerColumn = c;
    }
    std::vector<float> levels;
    if (max >= prev && min >= prev)
      levels = {max};
    else if (max <= prev && min <= prev)
      levels = {min};
    else
      levels = {max, min, last};
    for (float v : levels) t.points.push_back({c, WaveformRow(v, height)});
    prev = levels.back();
  }
  return t;
}

// The picture model: each segment marks the coverage of its pixels in a buffer the
// size of the image, each pixel keeping the largest, then every pixel with
// any coverage is blended over the ground, or over the pixel of `under`.
QImage ModelPicture(QSize size, const std::vector<TracePoint>& points, double scale,
                    const QImage* under = nullptr) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (under)
    image = under->copy();
  else
    image.fill(kWaveGround);
  const int w = size.width(), h = size.height();
  std::vector<float> cover(std::size_t(w) * std::size_t(h), 0.0f);
  auto coverage = [](double d) { return float(std::clamp(1.5 - d, 0.0, 1.0)); };
  auto mark = [&](int x, int y, float c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float& slot = cover[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    slot = std::max(slot, c);
  };
  auto device = [scale](int v) { return (v + 0.5) * scale - 0.5; };
  const double reach = 1.5 * scale;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double ax = device(points[i - 1].x), ay = device(points[i - 1].y);
    const double bx = device(points[i].x), by = device(points[i].y);
    if (points[i - 1].y == points[i].y) {
      for (int x = int(std::ceil(std::min(ax, bx))); x <= int(std::floor(std::max(ax, bx))); ++x)
        for (int y = int(std::floor(ay - reach)) + 1; y < int(std::ceil(ay + reach)); ++y)
          mark(x, y, coverage(std::fabs(y - ay) * (1 / scale)));
      continue;
    }
    const double columnsPerRow = (bx - ax) / (by - ay);
    for (int y = int(std::ceil(std::min(ay, by))); y <= int(std::floor(std::max(ay, by))); ++y) {
      const double centre = ax + (y - ay) * columnsPerRow;
      for (int x = int(std::floor(centre - reach)) + 1; x < int(std::ceil(centre + reach)); ++x)
        mark(x, y, coverage(std::fabs(x - centre) * (1 / scale)));
    }
  }
  const float t[3] = {float(qRed(kWaveTrace)), float(qGreen(kWaveTrace)), float(qBlue(kWaveTrace))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (float c = cover[std::size_t(y) * std::size_t(w) + std::size_t(x)]; c > 0) {
        const QRgb u = image.pixel(x, y);
        const float g[3] = {float(qRed(u)), float(qGreen(u)), float(qBlue(u))};
        auto mix = [&](int k) { return int(g[k] * (1 - c) + t[k] * c + 0.5f); };
        image.setPixel(x, y, qRgb(mix(0), mix(1), mix(2)));
      }
  return image;
}

// The first pixel where two images differ, or "" when they are alike.
std::string FirstDifference(const QImage& a, const QImage& b) {
  if (a == b) return "";
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
               std::to_string(a.pixel(x, y)) + " against " + std::to_string(b.pixel(x, y));
  return "";
}

struct Kick {
  const char* name;
  std::vector<float> samples;
  std::int32_t sweepLength;
};

std::vector<Kick> Kicks() {
  std::vector<Kick> kicks;
  KickState longest = InitKick();
  longest.controls[Control::SweepTime] = 250;
  longest.controls[Control::BodyTime] = 2500;
  for (const auto& [name, state] : {std::pair{"init", InitKick()}, std::pair{"longest", longest}}) {
    const KickRender k = RenderState(state);
    kicks.push_back(
        {name, {k.sampleBuffer.begin(), k.sampleBuffer.begin() + k.kickLength}, k.sweepLength});
  }
  // Loud noise that folds back from beyond the top, with runs of silence:
  // steep, vertical and flat segments, rows off the image.
  std::mt19937 random(27);
  std::uniform_real_distribution<float> loud(-1.6f, 2.4f);
  std::vector<float> noise(30000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = (i / 3000) % 3 == 2 ? 0 : loud(random);
  kicks.push_back({"noise", noise, 9000});
  // Fewer samples than columns: one sample to a column, each a step.
  std::vector<float> steps(200);
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = std::sin(float(i) * 0.7f) * 1.2f;
  kicks.push_back({"steps", steps, 50});
  return kicks;
}

std::string Text(const WaveformTrace& t) {
  std::ostringstream text;
  text << t.samplesPerColumn << " per column, " << t.count << " shown, marker at " << t.markerColumn
       << ":";
  for (TracePoint p : t.points) text << " " << p.x << "," << p.y;
  return text.str();
}

// Beside the kicks: samples that are not numbers, infinite, or zeros of
// either sign, among ordinary ones, in runs longer and shorter than the
// eight a column's extremes are taken in at once.
TEST(WaveformTrace, ThePointsAreTheSampleBySampleModels) {
  std::vector<Kick> kicks = Kicks();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> odd;
  std::mt19937 random(5);
  const float kinds[] = {nan, inf, -inf, 0.0f, -0.0f, 0.5f, -0.25f, 1.5f};
  for (int i = 0; i < 5000; ++i) odd.push_back(kinds[random() % std::size(kinds)]);
  kicks.push_back({"odd", odd, 1234});
  kicks.push_back({"starts with NaN", {nan, 0.5f, -0.5f, nan, 0.25f}, 2});
  for (const Kick& kick : kicks)
    for (int width : {385, 770, 7, 1})
      for (bool sweepOnly : {false, true}) {
        const auto n = std::int32_t(kick.samples.size());
        EXPECT_EQ(
            Text(TraceWaveform(kick.samples.data(), n, kick.sweepLength, width, 137, sweepOnly)),
            Text(ModelTrace(kick.samples, kick.sweepLength, width, 137, sweepOnly)))
            << kick.name << (sweepOnly ? " sweep" : "") << " in " << width << " columns";
      }
}

TEST(WaveformTrace, EveryPixelIsTheWholeImageModelsAtEveryScale) {
  const std::vector<Kick> kicks = Kicks();
  for (QSize view : {QSize(385, 137), QSize(770, 274), QSize(40, 12)})
    for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0})
      for (const Kick& kick : kicks)
        for (bool sweepOnly : {false, true}) {
          const WaveformTrace trace =
              TraceWaveform(kick.samples.data(), std::int32_t(kick.samples.size()),
                            kick.sweepLength, view.width(), view.height(), sweepOnly);
          const QSize size(int(std::lround(view.width() * scale)),
                           int(std::lround(view.height() * scale)));
          QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
          drawn.fill(kWaveGround);
          DrawTrace(drawn, trace.points, scale, kWaveGround, kWaveTrace);
          EXPECT_EQ(FirstDifference(drawn, ModelPicture(size, trace.points, scale)), "")
              << kick.name << (sweepOnly ? " sweep" : "") << " in " << view.width() << "x"
              << view.height() << " at " << scale;
        }
}

// With no ground given, the trace blends over each pixel as the image holds
// it: here a pattern that changes from pixel to pixel.
TEST(WaveformTrace, WithNoGroundTheTraceBlendsOverThePixelsThere) {
  const Kick kick = Kicks().front();
  for (double scale : {1.0, 1.5, 2.0}) {
    const WaveformTrace trace = TraceWaveform(
        kick.samples.data(), std::int32_t(kick.samples.size()), kick.sweepLength, 100, 40, false);
    const QSize size(int(std::lround(100 * scale)), int(std::lround(40 * scale)));
    QImage under(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) under.setPixel(x, y, qRgb(x * 7, y * 11, (x + y) * 3));
    QImage drawn = under.copy();
    DrawTrace(drawn, trace.points, scale, std::nullopt, kWaveTrace);
    EXPECT_EQ(FirstDifference(drawn, ModelPicture(size, trace.points, scale, &under)), "")
        << "at " << scale;
  }
}

// Points at the image's edges and beyond its rows: what falls outside is
// cut off, and what is inside is drawn as the model draws it.
TEST(WaveformTrace, SegmentsBeyondTheImageAreCutOff) {
  const std::vector<TracePoint> points = {
      {0, -40},  {0, 80}, {1, 80}, {2, 80}, {2, -3}, {3, 8},  {4, 200}, {4, 1},  {5, 1}, {6, 0},
      {7, -500}, {8, 11}, {9, 11}, {9, 11}, {10, 2}, {10, 9}, {11, 9},  {11, 0}, {11, 5}};
  for (double scale : {1.0, 1.5, 2.0}) {
    const QSize size(int(std::lround(12 * scale)), int(std::lround(12 * scale)));
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(kWaveGround);
    DrawTrace(drawn, points, scale, kWaveGround, kWaveTrace);
    EXPECT_EQ(FirstDifference(drawn, ModelPicture(size, points, scale)), "") << "at " << scale;
  }
}

}  // namespace
}  // namespace thudly
