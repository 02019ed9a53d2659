// Extended-precision arithmetic for the renderer.
//
// The kick is defined in 80-bit extended arithmetic (long double on x86-64),
// rounded to single wherever a value is stored. The two costly functions of
// the sample loop, the sine and the power curve, are evaluated in double
// first: when the double result lies clearly away from a float rounding
// boundary, it rounds to the same single as the extended result would, and
// only the rare result close to a boundary is recomputed in extended
// precision. Every other step is computed directly in long double.
#pragma once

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

namespace detail {

// sin x in double for |x| < 2^19, within a few ulps plus about 2^-68 of
// argument-reduction error. Reduction by whole quarter turns against a
// two-part pi/2 (the first part of 33 bits, so that n * part is exact), then
// the minimax kernels of fdlibm on |r| <= pi/4, both evaluated and the
// quadrant's one picked without a branch.
inline double QuarterTurnSine(double x) {
  constexpr double kInvPio2 = 6.36619772367581382433e-01;
  constexpr double kPio2Hi = 1.57079632673412561417e+00;  // 33 bits of pi/2
  constexpr double kPio2Lo = 6.07710050650619224932e-11;  // pi/2 - kPio2Hi
  const long quarter = std::lrint(x * kInvPio2);
  const double n = double(quarter);
  const double r = (x - n * kPio2Hi) - n * kPio2Lo;
  const double z = r * r;
  const double sine =
      r + z * r *
              (-1.66666666666666324348e-01 +
               z * (8.33333333332248946124e-03 +
                    z * (-1.98412698298579493134e-04 +
                         z * (2.75573137070700676789e-06 +
                              z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
  const double cosine =
      1.0 - (0.5 * z -
             z * z *
                 (4.16666666666666019037e-02 +
                  z * (-1.38888888888741095749e-03 +
                       z * (2.48015872894767294178e-05 +
                            z * (-2.75573143513906633035e-07 +
                                 z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11))))));
  const double pick[4] = {sine, cosine, -sine, -cosine};
  return pick[quarter & 3];
}

}  // namespace detail

// single(sin phase), the sine taken in extended precision.
inline float SineSingle(float phase) {
  const double x = phase;
  if (!(std::fabs(x) < 0x1p19)) return float(std::sin(Ext(phase)));
  const double d = detail::QuarterTurnSine(x);
  // Ours is within a few ulps and 2^-68 absolute; an extended sine with an
  // x87-style argument reduction may be off by about |phase| * 2^-66.
  return SingleOf(d, std::fabs(d) + (std::fabs(x) + 1) * 0x1p-12,
                  [&] { return std::sin(Ext(phase)); });
}

// single(weight * span + offset) with weight = base^exponent, or
// 1 - base^exponent when `complement` is set: the frequency formula of both
// sweep curves. `span` and `offset` are exact in double (a difference and a
// single of the voice's frequencies, or a single).
inline float CurveFrequency(float base, Ext exponent, bool complement, Ext span,
                            float offset) {
  if (base > 0 && exponent != std::trunc(exponent)) {
    const double product = double(exponent) * std::log(double(base));
    const double power = std::exp(product);
    const double weight = complement ? 1.0 - power : power;
    const double d = weight * double(span) + double(offset);
    // The exponential magnifies the error of its argument by |product|;
    // allow for a few double roundings of each term, with room to spare.
    const double scale = (std::fabs(weight) + std::fabs(power) * (1 + std::fabs(product))) *
                             std::fabs(double(span)) +
                         std::fabs(double(offset));
    if (!NearSingleBoundary(d, scale * 0x1p-44)) return float(d);
  }
  const Ext power = Power(base, exponent);
  return float((complement ? 1 - power : power) * span + offset);
}

// Round to the nearest integer, ties to even, limited to lo..hi; NaN gives lo.
inline std::int32_t RoundClamped(Ext x, std::int32_t lo, std::int32_t hi) {
  if (!(x >= lo)) return lo;
  if (x > hi) return hi;
  return static_cast<std::int32_t>(std::nearbyint(x));
}

}  // namespace thudly
