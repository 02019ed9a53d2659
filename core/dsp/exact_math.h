// Extended-precision arithmetic for the renderer.
//
// The kick is defined in 80-bit extended arithmetic (long double on x86-64),
// rounded to single wherever a value is stored. The two costly functions of
// the sample loop, the sine and the power curve, are evaluated in double
// first: when the double result lies clearly away from a float rounding
// boundary, it rounds to the same single as the extended result would, and
// only the rare result close to a boundary is recomputed in extended
// precision. Every other step is computed directly in long double. The
// renderer's block loops take two samples at a time, in the two lanes of an
// SSE2 register, with the same checks.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace thudly {

using Ext = long double;
static_assert(sizeof(Ext) >= 10 && __LDBL_MANT_DIG__ == 64,
              "the renderer needs the 80-bit extended type");

// The single nearest to 2*pi; the formulas use it wherever they say 2*pi.
inline constexpr float kTwoPi = 6.2831855f;

// x^y as the kick's formulas define it: 1 for y == 0, 0 for x == 0 < y, a
// product of squares for whole y, else e^(y * ln x); all in extended.
inline Ext Power(Ext x, Ext y) {
  if (y == 0) return 1;
  if (x == 0 && y > 0) return 0;
  if (y == std::trunc(y) && std::fabs(y) <= 2147483647.0L) {
    auto n = static_cast<std::int64_t>(y);
    std::uint64_t e = n < 0 ? std::uint64_t(-n) : std::uint64_t(n);
    Ext result = 1, square = x;
    while (true) {
      if (e & 1) result *= square;
      e >>= 1;
      if (e == 0) break;
      square *= square;
    }
    return n < 0 ? 1 / result : result;
  }
  return std::exp(y * std::log(x));
}

// Non-zero when rounding `d` to single might differ from rounding a value
// within `tolerance` of it. Rounding is monotonic, so when both ends of the
// interval round to the same single, so does everything between them; the
// bit patterns also tell -0 from +0, so an interval that straddles zero is
// in doubt. Doubts of several roundings can be or-ed and tested once.
inline std::uint32_t RoundingDoubt(double d, double tolerance) {
  return std::bit_cast<std::uint32_t>(float(d - tolerance)) ^
         std::bit_cast<std::uint32_t>(float(d + tolerance));
}

// True when rounding `d` to single might differ from rounding a value within
// `tolerance` of it.
inline bool NearSingleBoundary(double d, double tolerance) {
  return RoundingDoubt(d, tolerance) != 0;
}

// Error allowance of the fast paths, relative to the size of the terms that
// make up a value: a double computation of a few steps is within 2^-51 of
// it, the extended one within 2^-60, so 2^-48 leaves a wide margin.
inline constexpr double kSlack = 0x1p-48;

// single(exact()), where exact() evaluates a formula in extended precision
// and `fast` is the same formula in double, with terms of total size
// `magnitude`. Where `fast` lies clearly away from a float rounding boundary
// both round to the same single; otherwise the formula is evaluated as
// written. The slow path is taken a few times in a million.
template <class Exact>
[[gnu::always_inline]] inline float SingleOf(double fast, double magnitude, Exact&& exact) {
  const float rounded = float(fast);  // not held up by the check below
  if (!NearSingleBoundary(fast, magnitude * kSlack)) [[likely]]
    return rounded;
  return float(exact());
}

// Two doubles at once, for the renderer's block loops (SSE2, which every
// x86-64 has). GCC's vector extensions give the arithmetic operators.
using Double2 = __m128d;

inline Double2 Abs(Double2 x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }

// Each lane rounded to single and widened again.
inline Double2 RoundToSingle(Double2 x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }

// Two consecutive singles, widened; and two lanes rounded to singles and
// stored consecutively.
inline Double2 LoadSingles(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline void StoreSingles(float* p, Double2 x) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(x)));
}

// Lanes where `mask` is set take `a`, the others `b`.
inline Double2 Select(Double2 mask, Double2 a, Double2 b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// For two lanes: all ones in single-precision lanes 0 and 1 of the result
// where rounding `d` to single is sure, that is, where d - tolerance and
// d + tolerance round alike. And-ed, the masks check several roundings.
inline __m128i RoundingSure(Double2 d, Double2 tolerance) {
  return _mm_cmpeq_epi32(_mm_castps_si128(_mm_cvtpd_ps(d - tolerance)),
                         _mm_castps_si128(_mm_cvtpd_ps(d + tolerance)));
}

// The lanes that `sure` leaves in doubt, as bits 0 and 1.
inline int Doubts(__m128i sure) { return ~_mm_movemask_ps(_mm_castsi128_ps(sure)) & 3; }

// RoundingDoubt for two lanes: bits 0 and 1 tell which are in doubt.
inline int RoundingDoubt(Double2 d, Double2 tolerance) {
  return Doubts(RoundingSure(d, tolerance));
}

namespace detail {

// sin x in double for |x| < 2^19, within a few ulps plus about 2^-68 of
// argument-reduction error; two lanes at once. Reduction by whole half turns
// against a two-part pi (the first part of 33 bits, so that n * part is
// exact), then sin r = -sin(r - pi) flips the sign for odd n, and the Taylor
// series up to r^21, whose first omitted term stays below 2^-59 on
// |r| <= pi/2.
inline Double2 HalfTurnSine(Double2 x) {
  constexpr double kInvPi = 3.18309886183790671538e-01;
  constexpr double kPiHi = 3.14159265346825122833e+00;  // 33 bits of pi
  constexpr double kPiLo = 1.21542010180289428156e-10;  // pi - kPiHi
  // Nearest whole half turn, ties to even.
  const __m128i half = _mm_cvtpd_epi32(x * kInvPi);
  const Double2 n = _mm_cvtepi32_pd(half);
  const Double2 r = (x - n * kPiHi) - n * kPiLo;
  const Double2 z = r * r;
  const Double2 series =
      -1 / 6.0 +
      z * (1 / 120.0 + z * (-1 / 5040.0 +
                            z * (1 / 362880.0 +
                                 z * (-1 / 39916800.0 +
                                      z * (1 / 6227020800.0 +
                                           z * (-1 / 1307674368000.0 +
                                                z * (1 / 355687428096000.0 +
                                                     z * (-1 / 121645100408832000.0 +
                                                          z * (1 / 51090942171709440000.0)))))))));
  // Each lane's count in both halves of the lane; bit 0 to the sign bit.
  const __m128i odd = _mm_slli_epi64(_mm_shuffle_epi32(half, _MM_SHUFFLE(1, 1, 0, 0)), 63);
  return _mm_xor_pd(r + z * r * series, _mm_castsi128_pd(odd));
}

inline double HalfTurnSine(double x) { return _mm_cvtsd_f64(HalfTurnSine(_mm_set1_pd(x))); }

}  // namespace detail

// The fast path of SineSingle for two phases (singles held as doubles): sin
// in double, with the lanes whose rounding to single might differ from the
// extended sine's cleared in `sure` (see RoundingSure).
inline Double2 SineNearSingle(Double2 phase, __m128i& sure) {
  const Double2 d = detail::HalfTurnSine(phase);
  // Ours is within a few ulps and 2^-68 absolute; an extended sine with an
  // x87-style argument reduction may be off by about |phase| * 2^-66.
  const Double2 tolerance = (Abs(d) + (Abs(phase) + 1.0) * 0x1p-12) * kSlack;
  // Beyond the kernel's range, and NaN, is never sure.
  const __m128i inRange = _mm_castpd_si128(_mm_cmplt_pd(Abs(phase), _mm_set1_pd(0x1p19)));
  sure &= RoundingSure(d, tolerance) & _mm_shuffle_epi32(inRange, _MM_SHUFFLE(3, 2, 2, 0));
  return d;
}

// single(sin phase), the sine taken in extended precision.
inline float SineSingle(float phase) {
  __m128i sure = _mm_set1_epi32(-1);
  const float fast = _mm_cvtss_f32(_mm_cvtpd_ps(SineNearSingle(_mm_set1_pd(phase), sure)));
  if (!(Doubts(sure) & 1)) [[likely]]
    return fast;
  return float(std::sin(Ext(phase)));
}

// The terms of a sweep curve besides its base: sweep A's curve keeps them
// over the whole sweep while its base moves, so they are taken once.
struct CurveTerms {
  Ext exponent;
  bool fractional;  // the exponent is not a whole number (or is NaN)
  bool complement;
  Ext span;
  float offset;
};

inline CurveTerms CurveTermsOf(Ext exponent, bool complement, Ext span, float offset) {
  return {exponent, exponent != std::trunc(exponent), complement, span, offset};
}

// single(weight * span + offset) with weight = base^exponent, or
// 1 - base^exponent when `complement` is set: the frequency formula of both
// sweep curves. `span` and `offset` are exact in double (a difference and a
// single of the voice's frequencies, or a single).
inline float CurveFrequency(float base, const CurveTerms& k) {
  if (base > 0 && k.fractional) {
    const double product = double(k.exponent) * std::log(double(base));
    const double power = std::exp(product);
    const double weight = k.complement ? 1.0 - power : power;
    const double d = weight * double(k.span) + double(k.offset);
    // The exponential magnifies the error of its argument by |product|;
    // allow for a few double roundings of each term, with room to spare.
    const double scale = (std::fabs(weight) + std::fabs(power) * (1 + std::fabs(product))) *
                             std::fabs(double(k.span)) +
                         std::fabs(double(k.offset));
    if (!NearSingleBoundary(d, scale * 0x1p-44)) return float(d);
  }
  const Ext power = Power(base, k.exponent);
  return float((k.complement ? 1 - power : power) * k.span + k.offset);
}

inline float CurveFrequency(float base, Ext exponent, bool complement, Ext span, float offset) {
  return CurveFrequency(base, CurveTermsOf(exponent, complement, span, offset));
}

// Round to the nearest integer, ties to even, limited to lo..hi; NaN gives lo.
inline std::int32_t RoundClamped(Ext x, std::int32_t lo, std::int32_t hi) {
  if (!(x >= lo)) return lo;
  if (x > hi) return hi;
  return static_cast<std::int32_t>(std::nearbyint(x));
}

}  // namespace thudly
