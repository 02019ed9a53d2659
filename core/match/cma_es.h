// A covariance-matrix-adaptation evolution strategy (CMA-ES) over the unit
// box: it asks for a generation of points, is told their values, and moves
// its mean, step and covariance towards the better ones. It learns how the
// coordinates go together (a higher start with a faster fall sounds like a
// lower start with a slower one), which a coordinate search does not, and a
// whole generation can be rendered at once on every thread.
//
// Its random numbers come from its own seeded generator, so the same values
// told give the same points asked, on every run.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace thudly::match {

class CmaEs {
 public:
  // Starts at `mean` with a standard deviation of `scale[i]` in coordinate i.
  CmaEs(std::vector<double> mean, const std::vector<double>& scale, int lambda, std::uint64_t seed);

  int Lambda() const { return lambda_; }
  // The next generation: Lambda() points, each inside the box [0, 1]^n.
  const std::vector<std::vector<double>>& Ask();
  // The values of the generation Ask() gave, in its order.
  void Tell(const std::vector<double>& values);

 private:
  void Decompose();

  int n_, lambda_, mu_;
  std::vector<double> weights_;
  double muEff_, cc_, cs_, c1_, cmu_, damps_, chiN_;
  std::vector<double> mean_, pc_, ps_;
  std::vector<double> c_;  // the covariance, n x n
  std::vector<double> b_;  // its eigenvectors, column by column
  std::vector<double> d_;  // the square roots of its eigenvalues
  double sigma_ = 1;
  int generation_ = 0;
  std::mt19937_64 rng_;
  std::vector<std::vector<double>> points_, steps_;
};

}  // namespace thudly::match
