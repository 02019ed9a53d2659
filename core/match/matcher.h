// Rebuilding a kick sample as a Thudly kick: a first guess from the sample's
// pitch and level, then a search over every control, both switches and the
// node list for the kick whose sound lies closest to the sample's
// (KickDistanceDb).
//
// The search is a fixed set of independent searches, each with a fixed share
// of the budget, run side by side on the threads and merged in their fixed
// order: the result does not depend on the number of threads or their speed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>

#include "core/match/distance.h"
#include "core/model/kick_session.h"

namespace thudly::match {

// Renders a default match spends; see bench/match_bench.cpp for what it buys.
inline constexpr std::int32_t kDefaultRenders = 1500;

struct Options {
  // The budget: the search stops after this many renders, never after a time.
  std::int32_t renders = kDefaultRenders;
  int threads = 0;  // 0: every core; the result does not depend on it
};

struct Progress {
  std::int32_t rendersDone = 0, rendersTotal = 0;
  double bestDistanceDb = 0;
};

struct Result {
  KickState kick;         // within every rule the preset reader enforces; bypassEnvelope false
  double distanceDb = 0;  // KickDistanceDb(sample, render of kick)
  std::int32_t renders = 0;
  bool cancelled = false;
};

// Called at most every few dozen renders from one thread at a time (any
// thread), with the best kick so far.
using ProgressFn = std::function<void(const Progress&, const KickState& best)>;

// Matches `sample` (mono, 44100 Hz, from its onset). Pure apart from
// `progress`: the same sample, options.renders and version give the same
// result, byte for byte, whatever options.threads. A stop request ends it
// within 100 ms with the best kick so far (cancelled = true).
Result MatchKick(std::span<const float> sample, const Options& options, std::stop_token stop = {},
                 const ProgressFn& progress = {});

}  // namespace thudly::match
