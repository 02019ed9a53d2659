// A Butterworth low-pass as a cascade of biquads, by the bilinear transform,
// run in place over a sound held as float or double samples.
#pragma once

#include <cmath>
#include <initializer_list>
#include <vector>

namespace thudly::match {

// `w` is tan(pi * corner / rate); `qs` are the sections' quality factors,
// one biquad each (for 2N poles, the N factors of the Butterworth
// polynomial). Each section runs in double and stores its output as T.
template <class T>
void ButterworthLowPass(std::vector<T>& y, double w, std::initializer_list<double> qs) {
  for (const double q : qs) {
    const double n = 1 / (1 + w / q + w * w);
    const double b0 = w * w * n, b1 = 2 * b0, a1 = 2 * (w * w - 1) * n,
                 a2 = (1 - w / q + w * w) * n;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (T& v : y) {
      const double out = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = v, y2 = y1, y1 = out;
      v = T(out);
    }
  }
}

}  // namespace thudly::match
