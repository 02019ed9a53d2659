/*
 * Renders the settings' kick first, then, with key tracking on, renders the same state again for
 * each MIDI note that matches a table note, changing only the body frequency.
 */
#include "lv2/instrument/kick_set.h"

#include <cmath>

#include "core/dsp/note_table.h"
#include "core/io/wav.h"

namespace thudly::lv2 {

namespace {

std::vector<float> KickSamples(const KickState& state, std::int32_t sampleRate) {
  const KickRender render = RenderState(state, sampleRate);
  const std::span<const float> kick = ExportedSamples(render);
  // Copied out, as render ends with this call.
  return {kick.begin(), kick.end()};
}

}  // namespace

int TableNoteOf(int midiNote) {
  // Note 57 gives 440 * 2^(-12/12) = 220 Hz; the first table entry less than half a semitone away
  // matches.
  const double hz = 440 * std::exp2((midiNote - 69) / 12.0);
  for (int i = 0; i < kNoteCount; ++i)
    if (std::abs(12 * std::log2(NoteFreqs[std::size_t(i)] / hz)) < 0.5) return i;
  return -1;
}

std::unique_ptr<KickSet> RenderKickSet(const KickState& state, bool keyTracking,
                                       std::int32_t sampleRate) {
  auto set = std::make_unique<KickSet>();
  set->kick = KickSamples(state, sampleRate);
  if (!keyTracking) return set;
  for (int note = 0; note < kMidiNotes; ++note) {
    const int tableNote = TableNoteOf(note);
    // The entry stays empty, so For() falls back to the kick of the settings.
    if (tableNote < 0) continue;
    KickState tuned = state;
    tuned.controls[Control::BodyFreq] = std::int32_t(NotePosition(tableNote));
    set->byNote[std::size_t(note)] = KickSamples(tuned, sampleRate);
  }
  return set;
}

}  // namespace thudly::lv2
