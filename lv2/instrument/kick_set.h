// The kicks the plugin plays, rendered together off the audio thread: the
// kick of the present settings and, with key tracking on, one kick for each
// MIDI note whose pitch the note table has.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/model/kick_session.h"

namespace thudly::lv2 {

inline constexpr int kMidiNotes = 128;

struct KickSet {
  std::vector<float> kick;                            // the kick's kickLength samples, no tail
  std::array<std::vector<float>, kMidiNotes> byNote;  // empty where no note kick

  // The kick a note plays (note -1: the kick of the settings).
  std::span<const float> For(int note) const {
    if (note >= 0 && note < kMidiNotes && !byNote[std::size_t(note)].empty())
      return byNote[std::size_t(note)];
    return kick;
  }
};

// The note table's note at a MIDI note's pitch (A4 = 440 Hz at 69), or -1.
int TableNoteOf(int midiNote);

// Renders the set for a state at a host rate; with key tracking, also the
// state with each table note as its body frequency.
std::unique_ptr<KickSet> RenderKickSet(const KickState& state, bool keyTracking,
                                       std::int32_t sampleRate);

}  // namespace thudly::lv2
