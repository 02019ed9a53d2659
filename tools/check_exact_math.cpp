// check_exact_math: verifies the double-precision fast paths of
// core/dsp/exact_math.h against the extended-precision formulas they replace.
//
//  1. SineSingle, exhaustively: every float phase the renderers can reach
//     (both signs of every float with |phase| <= 32768) must give the same
//     bits, sign of zero included, as float(sinl(phase)); and so must the
//     two-lane path the renderer's block loop takes, with neighbouring
//     phases in its two lanes.
//  2. CurveFrequency, randomized over the sweep curves of both types:
//     every case must equal float(w * span + offset) with w from Power() in
//     extended precision.
//
// Besides mismatches (there must be none) it reports how often the double
// result alone would have rounded to another single, how many of those the
// boundary guard caught, how often the slow path ran, and the largest error
// of the double result as a fraction of the guard's tolerance: below 1 means
// the tolerance covered every case checked.
//
// Usage: check_exact_math [--quick] [--sine-only | --curve-only]
//                         [--cases N] [--seed S]
// --quick checks every 4096th float and 2 million curve cases. The exit
// status is 0 when nothing mismatched.

#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dsp/exact_math.h"
#include "core/dsp/renderer.h"
#include "core/dsp/voice_params.h"
#include "core/model/controls.h"

namespace {

using thudly::Ext;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 2;
constexpr std::uint32_t kMaxPhaseBits = 0x47000000;  // 32768.0f
constexpr std::uint64_t kBlock = 1 << 20;
constexpr std::size_t kMaxReported = 40;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Runs `work(first, last)` over [0, total) in blocks on kThreads threads,
// printing progress about every ten seconds.
template <class Work>
void RunBlocks(const char* what, std::uint64_t total, Work work) {
  std::atomic<std::uint64_t> next{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        const std::uint64_t first = next.fetch_add(kBlock);
        if (first >= total) break;
        const std::uint64_t last = std::min(total, first + kBlock);
        work(first, last);
        done += last - first;
      }
    });
  }
  const auto start = Clock::now();
  auto lastReport = start;
  while (done.load() < total) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (Seconds(lastReport) >= 10) {
      lastReport = Clock::now();
      const double fraction = double(done.load()) / double(total);
      const double elapsed = Seconds(start);
      std::printf("  %s: %5.1f%%  %6.0f s elapsed, about %.0f s to go\n", what, 100 * fraction,
                  elapsed, fraction > 0 ? elapsed * (1 - fraction) / fraction : 0.0);
      std::fflush(stdout);
    }
  }
  for (auto& t : threads) t.join();
}

// ---------------------------------------------------------------------------
// SineSingle

// SineSingle's fast path, restated to count its outcomes: the double sine
// and the tolerance its guard allows. Keep in step with exact_math.h.
double FastSine(double x) { return thudly::detail::HalfTurnSine(x); }
double SineTolerance(double x, double fast) {
  return (std::fabs(fast) + (std::fabs(x) + 1) * 0x1p-12) * thudly::kSlack;
}

// The renderer's two-lane path: SineNearSingle on two phases at once, a lane
// in doubt taken again by SineSingle.
void SinePair(float a, float b, float out[2]) {
  __m128i sure = _mm_set1_epi32(-1);
  thudly::StoreSingles(out, thudly::SineNearSingle(_mm_setr_pd(a, b), sure));
  const int doubts = thudly::Doubts(sure);
  if (doubts & 1) out[0] = thudly::SineSingle(a);
  if (doubts & 2) out[1] = thudly::SineSingle(b);
}

struct SineTally {
  std::uint64_t checked = 0;
  std::uint64_t fastWrong = 0;         // the fast path's double rounds elsewhere
  std::uint64_t caught = 0;            // ... and the guard sent it to the slow path
  std::uint64_t fallbacks = 0;         // the guard sent it to the slow path
  std::uint64_t audibleFallbacks = 0;  // ... with |phase| >= 2^-20
  std::uint64_t libmWrong = 0;         // float(sin(double)) rounds elsewhere
  std::uint64_t mismatches = 0;        // SineSingle != float(sinl)
  std::uint64_t pairMismatches = 0;    // the two-lane path != float(sinl)
  double worstRatio = 0;               // max |fast - sinl| / tolerance
  float worstPhase = 0;

  void Add(const SineTally& o) {
    checked += o.checked;
    fastWrong += o.fastWrong;
    caught += o.caught;
    fallbacks += o.fallbacks;
    audibleFallbacks += o.audibleFallbacks;
    libmWrong += o.libmWrong;
    mismatches += o.mismatches;
    pairMismatches += o.pairMismatches;
    if (o.worstRatio > worstRatio) {
      worstRatio = o.worstRatio;
      worstPhase = o.worstPhase;
    }
  }
};

bool CheckSine(bool quick) {
  const std::uint32_t stride = quick ? 4096 : 1;
  const std::uint64_t perSign = kMaxPhaseBits / stride + 1;
  const std::uint64_t total = 2 * perSign;
  std::printf("SineSingle: %" PRIu64 " phases (|phase| <= 32768%s)\n", total,
              quick ? ", every 4096th float" : ", every float");
  std::fflush(stdout);

  SineTally sum;
  std::mutex mutex;
  std::vector<std::string> reports;
  const auto start = Clock::now();

  RunBlocks("sine", total, [&](std::uint64_t first, std::uint64_t last) {
    SineTally tally;
    std::vector<std::string> found;
    auto report = [&](const char* what, float phase, float value, float want, Ext exact,
                      const char* note) {
      if (found.size() >= kMaxReported) return;
      char line[256];
      std::snprintf(line, sizeof line, "  %s: phase %a (%.9g): %a, sinl %a (%.21Lg)%s", what, phase,
                    phase, value, want, exact, note);
      found.push_back(line);
    };
    float previousPhase = 0, previousWant = 0;
    for (std::uint64_t idx = first; idx < last; ++idx) {
      const bool negative = idx >= perSign;
      const auto magnitude = std::uint32_t((negative ? idx - perSign : idx) * stride);
      const float phase = std::bit_cast<float>(magnitude | (negative ? 0x80000000u : 0u));
      const double x = phase;

      const Ext exact = std::sin(Ext(phase));
      const float want = float(exact);
      const float got = thudly::SineSingle(phase);
      const double fast = FastSine(x);
      const double tolerance = SineTolerance(x, fast);
      const bool guarded = thudly::NearSingleBoundary(fast, tolerance);
      const double libm = std::sin(x);

      ++tally.checked;
      tally.fallbacks += guarded;
      tally.audibleFallbacks += guarded && std::fabs(x) >= 0x1p-20;
      if (Bits(float(fast)) != Bits(want)) {
        ++tally.fastWrong;
        tally.caught += guarded;
        report("fast double alone wrong", phase, float(fast), want, exact,
               guarded ? ", guarded" : ", MISSED");
      }
      if (Bits(float(libm)) != Bits(want)) {
        ++tally.libmWrong;
        report("float(sin(double)) wrong", phase, float(libm), want, exact, "");
      }
      if (tolerance > 0) {
        const double ratio = double(std::fabs(Ext(fast) - exact)) / tolerance;
        if (ratio > tally.worstRatio) {
          tally.worstRatio = ratio;
          tally.worstPhase = phase;
        }
      }
      if (Bits(got) != Bits(want)) {
        ++tally.mismatches;
        report("MISMATCH SineSingle", phase, got, want, exact, "");
      }
      // Every phase once in each lane, beside a neighbour.
      if ((idx - first) % 2 == 1) {
        float pair[2], swapped[2];
        SinePair(previousPhase, phase, pair);
        SinePair(phase, previousPhase, swapped);
        if (Bits(pair[0]) != Bits(previousWant) || Bits(pair[1]) != Bits(want) ||
            Bits(swapped[0]) != Bits(want) || Bits(swapped[1]) != Bits(previousWant)) {
          ++tally.pairMismatches;
          report("MISMATCH two-lane path", phase, pair[1], want, exact, "");
        }
      }
      previousPhase = phase;
      previousWant = want;
    }
    std::lock_guard lock(mutex);
    sum.Add(tally);
    for (auto& s : found)
      if (reports.size() < kMaxReported) reports.push_back(std::move(s));
  });

  for (const auto& s : reports) std::printf("%s\n", s.c_str());
  std::printf("SineSingle summary (%.1f s):\n", Seconds(start));
  std::printf("  floats checked              %" PRIu64 "\n", sum.checked);
  std::printf("  fast double alone wrong     %" PRIu64 "\n", sum.fastWrong);
  std::printf("  ... caught by the guard     %" PRIu64 "\n", sum.caught);
  // Phases below 2^-20 occur once per kick at most (the first type-A step),
  // but are most of the floats.
  std::printf("  slow-path fallbacks         %" PRIu64 " (%" PRIu64 " with |phase| >= 2^-20)\n",
              sum.fallbacks, sum.audibleFallbacks);
  std::printf("  float(sin(double)) wrong    %" PRIu64 "\n", sum.libmWrong);
  std::printf("  worst error / tolerance     %.3g (phase %a)\n", sum.worstRatio, sum.worstPhase);
  std::printf("  SineSingle mismatches       %" PRIu64 "\n", sum.mismatches);
  std::printf("  two-lane path mismatches    %" PRIu64 " (pairs of neighbours)\n",
              sum.pairMismatches);
  std::fflush(stdout);
  return sum.mismatches == 0 && sum.pairMismatches == 0;
}

// ---------------------------------------------------------------------------
// CurveFrequency

std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Uniform in [0, n).
std::uint32_t Below(std::uint64_t& state, std::uint32_t n) {
  return std::uint32_t((unsigned __int128)(SplitMix(state)) * n >> 64);
}

// The control-derived values the sweeps read, for every slider position.
struct CurveDomain {
  float curveBaseA = 0;
  std::vector<float> speedA, speedB;       // by sweep-speed position - 100
  std::vector<float> bodyFreq;             // by body-frequency position - 2000
  std::vector<std::int32_t> sweepLengths;  // for sweep times 10..250 ms
};

CurveDomain MakeDomain() {
  CurveDomain dom;
  const auto& vs = thudly::RowOf(thudly::Control::SweepSpeed);
  const auto& fe = thudly::RowOf(thudly::Control::BodyFreq);
  const auto& sw = thudly::RowOf(thudly::Control::SweepTime);
  thudly::VoiceParams a, b;
  a.sampleRate = b.sampleRate = thudly::kSampleRate;
  thudly::SetSweepType(a, thudly::SweepType::A);
  thudly::SetSweepType(b, thudly::SweepType::B);
  dom.curveBaseA = a.curveBase;
  for (std::int32_t p = vs.min; p <= vs.max; ++p) {
    thudly::ApplyPosition(a, thudly::Control::SweepSpeed, p);
    thudly::ApplyPosition(b, thudly::Control::SweepSpeed, p);
    dom.speedA.push_back(a.sweepSpeed);
    dom.speedB.push_back(b.sweepSpeed);
  }
  for (std::int32_t p = fe.min; p <= fe.max; ++p) {
    thudly::ApplyPosition(a, thudly::Control::BodyFreq, p);
    dom.bodyFreq.push_back(a.bodyFreq);
  }
  for (std::int32_t ms = sw.min; ms <= sw.max; ++ms)
    dom.sweepLengths.push_back(thudly::SamplesForMs(thudly::kSampleRate, float(ms)));
  return dom;
}

struct CurveTally {
  std::uint64_t cases = 0;
  std::uint64_t typeA = 0;
  std::uint64_t exactOnly = 0;    // zero base or whole exponent: no fast path
  std::uint64_t fallbacks = 0;    // fast path tried, guard chose the slow path
  std::uint64_t doubleWrong = 0;  // the double result alone rounds elsewhere
  std::uint64_t caught = 0;
  std::uint64_t mismatches = 0;
  double worstRatio = 0;

  void Add(const CurveTally& o) {
    cases += o.cases;
    typeA += o.typeA;
    exactOnly += o.exactOnly;
    fallbacks += o.fallbacks;
    doubleWrong += o.doubleWrong;
    caught += o.caught;
    mismatches += o.mismatches;
    worstRatio = std::max(worstRatio, o.worstRatio);
  }
};

bool CheckCurve(std::uint64_t cases, std::uint64_t seed) {
  std::printf("CurveFrequency: %" PRIu64 " random cases, seed %" PRIu64 "\n", cases, seed);
  std::fflush(stdout);
  const CurveDomain dom = MakeDomain();
  const auto& fs = thudly::RowOf(thudly::Control::StartFreq);
  const auto speeds = std::uint32_t(dom.speedA.size());
  const auto bodies = std::uint32_t(dom.bodyFreq.size());
  const auto lengths = std::uint32_t(dom.sweepLengths.size());
  const std::int32_t minLength = dom.sweepLengths.front();
  const std::int32_t maxLength = dom.sweepLengths.back();

  CurveTally sum;
  std::mutex mutex;
  std::vector<std::string> reports;
  const auto start = Clock::now();

  RunBlocks("curve", cases, [&](std::uint64_t first, std::uint64_t last) {
    // One generator per block: the cases do not depend on the threading.
    std::uint64_t state = seed ^ (first * 0xd1b54a32d192ed03u);
    CurveTally tally;
    std::vector<std::string> found;
    for (std::uint64_t c = first; c < last; ++c) {
      const bool typeA = SplitMix(state) & 1;
      // Half the sweep lengths from the slider's times, half anywhere between.
      const std::int32_t n =
          (SplitMix(state) & 1)
              ? dom.sweepLengths[Below(state, lengths)]
              : minLength + std::int32_t(Below(state, std::uint32_t(maxLength - minLength + 1)));
      const std::int32_t i = std::int32_t(Below(state, std::uint32_t(n)));
      const std::uint32_t speed = Below(state, speeds);
      const std::int32_t startFreq =
          fs.min + std::int32_t(Below(state, std::uint32_t(fs.max - fs.min + 1)));
      const float bodyFreq = dom.bodyFreq[Below(state, bodies)];
      const Ext span = Ext(startFreq) - bodyFreq;

      float base;
      Ext exponent;
      if (typeA) {
        base = float(Ext(i) / n);
        exponent = Ext(dom.curveBaseA) - dom.speedA[speed];
      } else {
        base = 2;
        exponent = -(Ext(dom.speedB[speed]) * float(Ext(std::int64_t{i} * 100) / n));
      }
      const bool complement = typeA;

      const float got = thudly::CurveFrequency(base, exponent, complement, span, bodyFreq);
      const Ext power = thudly::Power(base, exponent);
      const Ext exact = (complement ? 1 - power : power) * span + bodyFreq;
      const float want = float(exact);

      ++tally.cases;
      tally.typeA += typeA;
      if (base > 0 && exponent != std::trunc(exponent)) {
        // The fast path of CurveFrequency, restated to count its outcomes;
        // keep in step with exact_math.h.
        const double product = double(exponent) * std::log(double(base));
        const double p = std::exp(product);
        const double weight = complement ? 1.0 - p : p;
        const double d = weight * double(span) + double(bodyFreq);
        const double scale = (std::fabs(weight) + std::fabs(p) * (1 + std::fabs(product))) *
                                 std::fabs(double(span)) +
                             std::fabs(double(bodyFreq));
        const double tolerance = scale * 0x1p-44;
        const bool guarded = thudly::NearSingleBoundary(d, tolerance);
        tally.fallbacks += guarded;
        if (Bits(float(d)) != Bits(want)) {
          ++tally.doubleWrong;
          tally.caught += guarded;
          if (found.size() < kMaxReported) {
            char line[320];
            std::snprintf(line, sizeof line,
                          "  double alone wrong: type %c n %d i %d base %a exponent %La span %La "
                          "offset %a: float(d) %a, extended %a (%.21Lg)%s",
                          typeA ? 'A' : 'B', n, i, base, exponent, span, bodyFreq, float(d), want,
                          exact, guarded ? ", guarded" : ", MISSED");
            found.push_back(line);
          }
        }
        if (tolerance > 0)
          tally.worstRatio =
              std::max(tally.worstRatio, double(std::fabs(Ext(d) - exact)) / tolerance);
      } else {
        ++tally.exactOnly;
      }
      if (Bits(got) != Bits(want)) {
        ++tally.mismatches;
        if (found.size() < kMaxReported) {
          char line[320];
          std::snprintf(line, sizeof line,
                        "  MISMATCH type %c n %d i %d base %a exponent %La span %La offset %a: "
                        "CurveFrequency %a, extended %a (%.21Lg)",
                        typeA ? 'A' : 'B', n, i, base, exponent, span, bodyFreq, got, want, exact);
          found.push_back(line);
        }
      }
    }
    std::lock_guard lock(mutex);
    sum.Add(tally);
    for (auto& s : found)
      if (reports.size() < kMaxReported) reports.push_back(std::move(s));
  });

  for (const auto& s : reports) std::printf("%s\n", s.c_str());
  std::printf("CurveFrequency summary (%.1f s):\n", Seconds(start));
  std::printf("  cases                       %" PRIu64 " (type A %" PRIu64 ", type B %" PRIu64
              ")\n",
              sum.cases, sum.typeA, sum.cases - sum.typeA);
  std::printf("  extended only (no fast path) %" PRIu64 "\n", sum.exactOnly);
  std::printf("  slow-path fallbacks         %" PRIu64 "\n", sum.fallbacks);
  std::printf("  double alone wrong          %" PRIu64 "\n", sum.doubleWrong);
  std::printf("  ... caught by the guard     %" PRIu64 "\n", sum.caught);
  std::printf("  worst error / tolerance     %.3g\n", sum.worstRatio);
  std::printf("  CurveFrequency mismatches   %" PRIu64 "\n", sum.mismatches);
  std::fflush(stdout);
  return sum.mismatches == 0;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: check_exact_math [--quick] [--sine-only | --curve-only] "
               "[--cases N] [--seed S]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, sine = true, curve = true;
  std::uint64_t cases = 0, seed = 20240601;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--quick") {
      quick = true;
    } else if (arg == "--sine-only") {
      curve = false;
    } else if (arg == "--curve-only") {
      sine = false;
    } else if ((arg == "--cases" || arg == "--seed") && a + 1 < argc) {
      char* end = nullptr;
      const std::uint64_t value = std::strtoull(argv[++a], &end, 0);
      if (*end != '\0') Usage();
      (arg == "--cases" ? cases : seed) = value;
    } else {
      Usage();
    }
  }
  if (cases == 0) cases = quick ? 2'000'000 : 200'000'000;

  const auto start = Clock::now();
  bool ok = true;
  if (sine) ok &= CheckSine(quick);
  if (curve) ok &= CheckCurve(cases, seed);
  std::printf("%s (%.1f s)\n", ok ? "OK: no mismatches" : "FAILED: mismatches found",
              Seconds(start));
  return ok ? 0 : 1;
}
