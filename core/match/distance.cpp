#include "core/match/distance.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "core/dsp/voice_params.h"
#include "core/match/low_pass.h"

namespace thudly::match {

namespace {

// FFTW's planner is not thread-safe, its execution is: each size is planned
// once under this lock (FFTW_ESTIMATE, so that the plan, and so every
// result, is the same on every run) and executed on each caller's own
// arrays. The plans live as long as the process and are never destroyed, so
// that a match still running while the process exits never meets a freed
// plan.
fftwf_plan PlanFor(int size) {
  static std::mutex lock;
  static auto* const plans = new std::map<int, fftwf_plan>;
  const std::lock_guard<std::mutex> guard(lock);
  fftwf_plan& plan = (*plans)[size];
  if (!plan) {
    float* in = fftwf_alloc_real(std::size_t(size));
    fftwf_complex* out = fftwf_alloc_complex(std::size_t(size / 2 + 1));
    plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
  }
  return plan;
}

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};

// A thread's FFT arrays, aligned as FFTW's allocator aligns them so that
// the shared plans run on them.
struct Workspace {
  int size = 0;
  std::unique_ptr<float, FftwFree> in;
  std::unique_ptr<fftwf_complex, FftwFree> out;
  std::vector<float> power;

  void Resize(int n) {
    if (n == size) return;
    size = n;
    in.reset(fftwf_alloc_real(std::size_t(n)));
    out.reset(fftwf_alloc_complex(std::size_t(n / 2 + 1)));
    power.resize(std::size_t(n / 2 + 1));
  }
};

double HzToMel(double hz) { return 2595 * std::log10(1 + hz / 700); }
double MelToHz(double mel) { return 700 * (std::pow(10, mel / 2595) - 1); }

constexpr double kLowestHz = 20;

// Triangular mel filters over the FFT's bins, each weighing its bins to a
// sum of 1; a band narrower than a bin takes its nearest bin.
struct FilterBank {
  struct Band {
    int first = 0;
    std::vector<float> weights;
  };
  std::vector<Band> bands;
  std::vector<float> window;

  FilterBank(const Resolution& r) {
    const int bins = r.fftSize / 2 + 1;
    const double binHz = double(r.rate) / r.fftSize;
    const double lo = HzToMel(kLowestHz), hi = HzToMel(r.rate / 2.0);
    std::vector<double> edges(std::size_t(r.bands + 2));
    for (std::size_t i = 0; i < edges.size(); ++i)
      edges[i] = MelToHz(lo + (hi - lo) * double(i) / double(r.bands + 1));
    for (int b = 0; b < r.bands; ++b) {
      const double left = edges[std::size_t(b)], centre = edges[std::size_t(b + 1)],
                   right = edges[std::size_t(b + 2)];
      Band band;
      std::vector<float> w(std::size_t(bins), 0.0f);
      int first = bins, last = -1;
      double sum = 0;
      for (int k = 0; k < bins; ++k) {
        const double f = k * binHz;
        const double v =
            f <= centre ? (f - left) / (centre - left) : (right - f) / (right - centre);
        if (v > 0) {
          w[std::size_t(k)] = float(v);
          sum += v;
          first = std::min(first, k);
          last = std::max(last, k);
        }
      }
      if (last < 0) {
        first = last = std::clamp(int(std::lround(centre / binHz)), 0, bins - 1);
        w[std::size_t(first)] = 1;
        sum = 1;
      }
      band.first = first;
      for (int k = first; k <= last; ++k) band.weights.push_back(float(w[std::size_t(k)] / sum));
      bands.push_back(std::move(band));
    }
    window.resize(std::size_t(r.fftSize));
    for (int i = 0; i < r.fftSize; ++i)
      window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / r.fftSize));
  }
};

const FilterBank& BankFor(const Resolution& r) {
  static std::mutex lock;
  // Kept for the process's life, as the plans are.
  static auto* const banks = new std::map<std::tuple<int, int, int>, std::unique_ptr<FilterBank>>;
  const std::lock_guard<std::mutex> guard(lock);
  auto& bank = (*banks)[{r.fftSize, r.bands, r.rate}];
  if (!bank) bank = std::make_unique<FilterBank>(r);
  return *bank;
}

MelDb Spectrogram(std::span<const float> x, const Resolution& r, Workspace& ws) {
  const FilterBank& bank = BankFor(r);
  const fftwf_plan plan = PlanFor(r.fftSize);
  ws.Resize(r.fftSize);
  MelDb mel;
  mel.bands = r.bands;
  const int n = int(x.size());
  mel.frames = n / r.hop + 1;
  mel.db.resize(std::size_t(mel.frames) * std::size_t(r.bands));
  const int half = r.fftSize / 2;
  const int bins = half + 1;
  float* in = ws.in.get();
  fftwf_complex* out = ws.out.get();
  float peak = 0;
  for (int f = 0; f < mel.frames; ++f) {
    const int start = f * r.hop - half;
    for (int i = 0; i < r.fftSize; ++i) {
      const int j = start + i;
      in[i] = j >= 0 && j < n ? x[std::size_t(j)] * bank.window[std::size_t(i)] : 0.0f;
    }
    fftwf_execute_dft_r2c(plan, in, out);
    for (int k = 0; k < bins; ++k)
      ws.power[std::size_t(k)] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    float* row = &mel.db[std::size_t(f) * std::size_t(r.bands)];
    for (int b = 0; b < r.bands; ++b) {
      const FilterBank::Band& band = bank.bands[std::size_t(b)];
      float p = 0;
      for (std::size_t k = 0; k < band.weights.size(); ++k)
        p += band.weights[k] * ws.power[std::size_t(band.first) + k];
      row[b] = p;
      peak = std::max(peak, p);
    }
  }
  // Relative to the peak, in dB, floored; a silent sound lies on the floor.
  const float floorPower = peak * std::pow(10.0f, -kRangeDb / 10);
  for (float& v : mel.db) v = peak > 0 && v > floorPower ? 10 * std::log10(v / peak) : -kRangeDb;
  return mel;
}

double MeanAbsDb(const MelDb& a, const MelDb& b) {
  const int frames = std::max(a.frames, b.frames);
  if (frames == 0) return 0;
  double sum = 0;
  for (int f = 0; f < frames; ++f) {
    for (int k = 0; k < a.bands; ++k) {
      const float va = f < a.frames ? a.db[std::size_t(f * a.bands + k)] : -kRangeDb;
      const float vb = f < b.frames ? b.db[std::size_t(f * b.bands + k)] : -kRangeDb;
      sum += std::fabs(va - vb);
    }
  }
  return sum / (double(frames) * a.bands);
}

}  // namespace

std::vector<float> HalfRate(std::span<const float> sound) {
  // An 8-pole Butterworth low-pass at 0.45 of the new rate, four biquads.
  std::vector<double> y(sound.begin(), sound.end());
  ButterworthLowPass(y, std::tan(M_PI * 0.45 * kSearchRate / kSampleRate),
                     {0.5097956, 0.6013449, 0.8999762, 2.5629154});
  std::vector<float> half((y.size() + 1) / 2);
  for (std::size_t i = 0; i < half.size(); ++i) half[i] = float(y[2 * i]);
  return half;
}

MelSet MelSpectrograms(std::span<const float> sound, std::span<const Resolution> resolutions) {
  thread_local Workspace ws;
  MelSet set;
  for (const Resolution& r : resolutions) set.push_back(Spectrogram(sound, r, ws));
  return set;
}

double MelDistanceDb(const MelSet& a, const MelSet& b) {
  if (a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += MeanAbsDb(a[i], b[i]);
  return sum / double(a.size());
}

double KickDistanceDb(std::span<const float> a, std::span<const float> b) {
  return MelDistanceDb(MelSpectrograms(a, kJudgingResolutions),
                       MelSpectrograms(b, kJudgingResolutions));
}

}  // namespace thudly::match
