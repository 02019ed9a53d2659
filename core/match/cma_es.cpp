/*
 * Minimises a function over the unit box with the covariance matrix adaptation evolution strategy.
 * Ask draws a generation of points from a Gaussian described by a mean, a step size and a
 * covariance matrix; the caller evaluates them and passes the values to Tell, which reshapes the
 * Gaussian towards the lower ones. Tell reads the steps the last Ask stored, so the two must
 * alternate. The covariance is also kept as eigenvectors and axis lengths, refreshed whenever it
 * changes, because both methods work from that form.
 */
#include "core/match/cma_es.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace thudly::match {

namespace {

// The eigenvalues and eigenvectors of a symmetric matrix by Jacobi
// rotations: exact enough and simple for the few dozen coordinates here.
void Jacobi(std::vector<double> a, int n, std::vector<double>& values,
            std::vector<double>& vectors) {
  // The matrix is a by-value working copy, rotated until it is nearly diagonal. Column j of
  // vectors belongs to values[j]; the pairs come out unsorted.
  vectors.assign(std::size_t(n * n), 0.0);
  for (int i = 0; i < n; ++i) vectors[std::size_t(i * n + i)] = 1;
  auto at = [&](int r, int c) -> double& { return a[std::size_t(r * n + c)]; };
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) off += at(p, q) * at(p, q);
    if (off < 1e-30) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        // A zero entry needs no rotation and would divide by zero in theta.
        if (std::fabs(at(p, q)) < 1e-300) continue;
        const double theta = (at(q, q) - at(p, p)) / (2 * at(p, q));
        // The smaller root for the tangent keeps the rotation within 45 degrees. For {2, 1; 1, 2},
        // theta is 0, t is 1, and the diagonal becomes 1 and 3.
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = at(k, p), akq = at(k, q);
          at(k, p) = c * akp - s * akq;
          at(k, q) = s * akp + c * akq;
        }
        // The rows are rotated after the whole column pass because they need its results; together
        // the passes keep the matrix symmetric.
        for (int k = 0; k < n; ++k) {
          const double apk = at(p, k), aqk = at(q, k);
          at(p, k) = c * apk - s * aqk;
          at(q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          double& vkp = vectors[std::size_t(k * n + p)];
          double& vkq = vectors[std::size_t(k * n + q)];
          const double x = vkp, y = vkq;
          vkp = c * x - s * y;
          vkq = s * x + c * y;
        }
      }
    }
  }
  values.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) values[std::size_t(i)] = at(i, i);
}

}  // namespace

// Needs a non-empty mean, a scale for each coordinate and a lambda of at least 2, or there are no
// weights to normalise. Members initialise in declaration order, so n_ must be declared before
// mean_, which moves from the vector it measures.
CmaEs::CmaEs(std::vector<double> mean, const std::vector<double>& scale, int lambda,
             std::uint64_t seed)
    : n_(int(mean.size())), lambda_(lambda), mu_(lambda / 2), mean_(std::move(mean)), rng_(seed) {
  const double n = n_;
  // Better ranks weigh more. With lambda 4, two points count, with weights of about 0.80 and 0.20
  // once normalised, and muEff_ is about 1.46.
  for (int i = 0; i < mu_; ++i) weights_.push_back(std::log(mu_ + 0.5) - std::log(i + 1.0));
  const double sum = std::accumulate(weights_.begin(), weights_.end(), 0.0);
  double sum2 = 0;
  for (double& w : weights_) w /= sum, sum2 += w * w;
  muEff_ = 1 / sum2;
  cc_ = (4 + muEff_ / n) / (n + 4 + 2 * muEff_ / n);
  cs_ = (muEff_ + 2) / (n + muEff_ + 5);
  c1_ = 2 / ((n + 1.3) * (n + 1.3) + muEff_);
  // The cap keeps c1_ + cmu_ at or below 1, so the old covariance never gets a negative weight in
  // Tell.
  cmu_ = std::min(1 - c1_, 2 * (muEff_ - 2 + 1 / muEff_) / ((n + 2) * (n + 2) + muEff_));
  damps_ = 1 + 2 * std::max(0.0, std::sqrt((muEff_ - 1) / (n + 1)) - 1) + cs_;
  // Approximates the expected length of an n-dimensional standard normal vector, the yardstick for
  // the step-size path; for n = 1 it gives about 0.798.
  chiN_ = std::sqrt(n) * (1 - 1 / (4 * n) + 1 / (21 * n * n));
  pc_.assign(std::size_t(n_), 0.0);
  ps_.assign(std::size_t(n_), 0.0);
  c_.assign(std::size_t(n_ * n_), 0.0);
  for (int i = 0; i < n_; ++i)
    c_[std::size_t(i * n_ + i)] = scale[std::size_t(i)] * scale[std::size_t(i)];
  Decompose();
}

void CmaEs::Decompose() {
  std::vector<double> values;
  Jacobi(c_, n_, values, b_);
  d_.resize(std::size_t(n_));
  // The floor absorbs eigenvalues that rounding made negative and keeps each axis at 1e-10 or
  // more, since Tell divides by it.
  for (int i = 0; i < n_; ++i)
    d_[std::size_t(i)] = std::sqrt(std::max(values[std::size_t(i)], 1e-20));
}

// The returned reference is to a member that the next Ask overwrites.
const std::vector<std::vector<double>>& CmaEs::Ask() {
  std::normal_distribution<double> normal;
  points_.assign(std::size_t(lambda_), std::vector<double>(std::size_t(n_)));
  steps_.assign(std::size_t(lambda_), std::vector<double>(std::size_t(n_)));
  std::vector<double> z(static_cast<std::size_t>(n_));
  for (int k = 0; k < lambda_; ++k) {
    for (double& v : z) v = normal(rng_);
    for (int i = 0; i < n_; ++i) {
      double y = 0;
      for (int j = 0; j < n_; ++j)
        y += b_[std::size_t(i * n_ + j)] * d_[std::size_t(j)] * z[std::size_t(j)];
      // Points outside the box are brought back to its face, and the step
      // is the one taken to there.
      const double x = std::clamp(mean_[std::size_t(i)] + sigma_ * y, 0.0, 1.0);
      points_[std::size_t(k)][std::size_t(i)] = x;
      // With mean 0.9, sigma 0.5 and y 0.4, the point 1.1 is cut to 1 and the recorded step is
      // 0.2, so Tell learns from the point actually evaluated.
      steps_[std::size_t(k)][std::size_t(i)] = (x - mean_[std::size_t(i)]) / sigma_;
    }
  }
  return points_;
}

// Expects one value per point, in the order Ask returned them, lower being better. NaN would break
// the ordering the sort relies on.
void CmaEs::Tell(const std::vector<double>& values) {
  std::vector<int> order(static_cast<std::size_t>(lambda_));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return values[std::size_t(a)] < values[std::size_t(b)]; });
  // Counted before use: a count of zero would make the divisor in the hsig test zero.
  ++generation_;
  // The weighted mean step of the better half.
  std::vector<double> step(static_cast<std::size_t>(n_), 0.0);
  for (int r = 0; r < mu_; ++r)
    for (int i = 0; i < n_; ++i)
      step[std::size_t(i)] +=
          weights_[std::size_t(r)] * steps_[std::size_t(order[std::size_t(r)])][std::size_t(i)];
  // As the weights sum to 1, this is a weighted average of points in the box, so the mean stays
  // inside too.
  for (int i = 0; i < n_; ++i) mean_[std::size_t(i)] += sigma_ * step[std::size_t(i)];

  // C^-1/2 step = B D^-1 B' step.
  std::vector<double> bt(static_cast<std::size_t>(n_), 0.0),
      whitened(static_cast<std::size_t>(n_), 0.0);
  // Uses the axes the points were drawn with, which is why Decompose has to wait until the end.
  for (int j = 0; j < n_; ++j) {
    for (int i = 0; i < n_; ++i)
      bt[std::size_t(j)] += b_[std::size_t(i * n_ + j)] * step[std::size_t(i)];
    bt[std::size_t(j)] /= d_[std::size_t(j)];
  }
  for (int i = 0; i < n_; ++i)
    for (int j = 0; j < n_; ++j)
      whitened[std::size_t(i)] += b_[std::size_t(i * n_ + j)] * bt[std::size_t(j)];
  double psNorm = 0;
  for (int i = 0; i < n_; ++i) {
    ps_[std::size_t(i)] = (1 - cs_) * ps_[std::size_t(i)] +
                          std::sqrt(cs_ * (2 - cs_) * muEff_) * whitened[std::size_t(i)];
    psNorm += ps_[std::size_t(i)] * ps_[std::size_t(i)];
  }
  psNorm = std::sqrt(psNorm);
  // False while the step-size path is unusually long. The covariance path then skips this step, so
  // that C does not stretch too fast while sigma_ is still growing.
  const bool hsig =
      psNorm / std::sqrt(1 - std::pow(1 - cs_, 2 * generation_)) / chiN_ < 1.4 + 2 / (n_ + 1.0);
  for (int i = 0; i < n_; ++i)
    pc_[std::size_t(i)] = (1 - cc_) * pc_[std::size_t(i)] +
                          (hsig ? std::sqrt(cc_ * (2 - cc_) * muEff_) * step[std::size_t(i)] : 0);
  // When the path skipped its step, the extra term makes up for the variance it lacks.
  const double keep = 1 - c1_ - cmu_ + (hsig ? 0 : c1_ * cc_ * (2 - cc_));
  for (int i = 0; i < n_; ++i) {
    for (int j = 0; j <= i; ++j) {
      double rankMu = 0;
      for (int r = 0; r < mu_; ++r) {
        const std::vector<double>& y = steps_[std::size_t(order[std::size_t(r)])];
        rankMu += weights_[std::size_t(r)] * y[std::size_t(i)] * y[std::size_t(j)];
      }
      const double v = keep * c_[std::size_t(i * n_ + j)] +
                       c1_ * pc_[std::size_t(i)] * pc_[std::size_t(j)] + cmu_ * rankMu;
      // Mirroring one computed half keeps C exactly symmetric, as Jacobi requires.
      c_[std::size_t(i * n_ + j)] = c_[std::size_t(j * n_ + i)] = v;
    }
  }
  // A path longer than random steps would give means successive steps agree, so sigma_ grows; a
  // shorter one shrinks it. The cap limits growth to a factor of e per generation.
  sigma_ *= std::exp(std::min(1.0, (cs_ / damps_) * (psNorm / chiN_ - 1)));
  Decompose();
}

}  // namespace thudly::match
