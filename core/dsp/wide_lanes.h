// Four doubles at once in an AVX2 register: the renderer's voice loop on
// processors that have it. Every function is the four-lane twin of one in
// exact_math.h or shaper_filter.h and performs the same IEEE operations in
// the same order (no fused multiply-add), so each lane rounds as the
// two-lane code does. They may only be called from functions built for
// AVX2, behind a check of the processor.
#pragma once

#include <immintrin.h>

#include "core/dsp/exact_math.h"
#include "core/dsp/shaper_filter.h"

#if defined(__x86_64__)
#define THUDLY_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

namespace thudly {

using Double4 = __m256d;

THUDLY_AVX2 Double4 Abs(Double4 x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

THUDLY_AVX2 Double4 RoundToSingle(Double4 x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

THUDLY_AVX2 Double4 Select(Double4 mask, Double4 a, Double4 b) {
  return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

// Four consecutive singles stored from four lanes.
THUDLY_AVX2 void StoreSingles(float* p, Double4 x) { _mm_storeu_ps(p, _mm256_cvtpd_ps(x)); }

// RoundingSure for four lanes: all ones in single-precision lane i of the
// result where rounding lane i of `d` to single is sure.
THUDLY_AVX2 __m128i RoundingSure(Double4 d, Double4 tolerance) {
  return _mm_cmpeq_epi32(_mm_castps_si128(_mm256_cvtpd_ps(_mm256_sub_pd(d, tolerance))),
                         _mm_castps_si128(_mm256_cvtpd_ps(_mm256_add_pd(d, tolerance))));
}

// The lanes that `sure` leaves in doubt, as bits 0 to 3.
THUDLY_AVX2 int Doubts4(__m128i sure) { return ~_mm_movemask_ps(_mm_castsi128_ps(sure)) & 15; }

namespace detail {

// detail::HalfTurnSine on four lanes.
THUDLY_AVX2 Double4 HalfTurnSine(Double4 x) {
  constexpr double kInvPi = 3.18309886183790671538e-01;
  constexpr double kPiHi = 3.14159265346825122833e+00;
  constexpr double kPiLo = 1.21542010180289428156e-10;
  const __m128i half = _mm256_cvtpd_epi32(x * kInvPi);
  const Double4 n = _mm256_cvtepi32_pd(half);
  const Double4 r = (x - n * kPiHi) - n * kPiLo;
  const Double4 z = r * r;
  const Double4 series =
      -1 / 6.0 +
      z * (1 / 120.0 + z * (-1 / 5040.0 +
                            z * (1 / 362880.0 +
                                 z * (-1 / 39916800.0 +
                                      z * (1 / 6227020800.0 +
                                           z * (-1 / 1307674368000.0 +
                                                z * (1 / 355687428096000.0 +
                                                     z * (-1 / 121645100408832000.0 +
                                                          z * (1 / 51090942171709440000.0)))))))));
  const __m256i odd = _mm256_slli_epi64(_mm256_cvtepi32_epi64(half), 63);
  return _mm256_xor_pd(r + z * r * series, _mm256_castsi256_pd(odd));
}

}  // namespace detail

// SineNearSingle on four phases, given both as singles and widened.
THUDLY_AVX2 Double4 SineNearSingle(__m128 single, Double4 phase, __m128i& sure) {
  const Double4 d = detail::HalfTurnSine(phase);
  const Double4 tolerance = (Abs(d) + (Abs(phase) + 1.0) * 0x1p-12) * kSlack;
  // The bound compared in single, which holds the phase exactly.
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), single);
  const __m128i inRange = _mm_castps_si128(_mm_cmplt_ps(magnitude, _mm_set1_ps(0x1p19f)));
  sure &= RoundingSure(d, tolerance) & inRange;
  return d;
}

// WaveshapePair on four lanes, with its constants.
class WaveshapeQuad {
 public:
  explicit WaveshapeQuad(const WaveshapePair& pair)
      : drive_(pair.drive_),
        hardness_(pair.hardness_),
        slope_(pair.slope_),
        exactKnee_(pair.exactKnee_) {}

  THUDLY_AVX2 Double4 operator()(Double4 x, __m128i& sure) const {
    const Double4 y = RoundToSingle(x * drive_);
    const Double4 over = Abs(y);
    const Double4 knee = _mm256_cmp_pd(over, _mm256_set1_pd(hardness_), _CMP_GT_OS);
    const Double4 q = _mm256_and_pd(knee, (over - hardness_) * slope_);
    if (!exactKnee_) sure &= RoundingSure(q, Abs(q) * kSlack);
    const Double4 bent = RoundToSingle(hardness_ + RoundToSingle(q));
    const Double4 sign = _mm256_and_pd(y, _mm256_set1_pd(-0.0));
    return Select(knee, _mm256_xor_pd(bent, sign), y);
  }

 private:
  double drive_, hardness_, slope_;
  bool exactKnee_;
};

}  // namespace thudly

#endif
