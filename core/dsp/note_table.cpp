/*
 * Each lookup rescans the table and compares whole hundredths of a hertz, so no float equality is
 * involved; the scans for the next note rely on NoteFreqs ascending.
 */
#include "core/dsp/note_table.h"

#include <cmath>

namespace thudly {

// Shares its index with NoteFreqs: entry 17 is A2 here and 55 Hz there.
const std::array<std::string_view, kNoteCount> NoteNames = {
    "E1",  "F1", "F#1", "G1", "G#1", "A1", "A#1", "B1",  "C2", "C#2", "D2", "D#2", "E2",  "F2",
    "F#2", "G2", "G#2", "A2", "A#2", "B2", "C3",  "C#3", "D3", "D#3", "E3", "F3",  "F#3", "G3"};

// Equal-tempered pitches with A at 27.5, 55 and 110 Hz, to three decimals.
const std::array<float, kNoteCount> NoteFreqs = {
    20.602f, 21.827f, 23.125f, 24.5f,   25.957f, 27.5f,   29.135f, 30.868f, 32.703f, 34.648f,
    36.708f, 38.891f, 41.203f, 43.654f, 46.249f, 48.999f, 51.913f, 55.0f,   58.27f,  61.735f,
    65.406f, 69.296f, 73.416f, 77.782f, 82.407f, 87.307f, 92.499f, 97.999f};

// The index is not checked; it must lie in 0 to kNoteCount - 1.
std::int64_t NotePosition(int i) {
  // A single times 100 is exact in double; nearbyint rounds half to even
  // (F#1: 2312.5 -> 2312).
  return static_cast<std::int64_t>(std::nearbyint(double(NoteFreqs[i]) * 100.0));
}

// Only an exact hit counts: 5500 gives 17, 5501 gives -1.
int FindNote(std::int32_t position) {
  for (int i = 0; i < kNoteCount; ++i)
    if (NotePosition(i) == std::int64_t{position}) return i;
  return -1;
}

int NextNoteUp(std::int32_t position) {
  // Ascending order makes the first higher note the nearest: 5500 gives 18 (5827).
  for (int i = 0; i < kNoteCount; ++i)
    if (NotePosition(i) > std::int64_t{position}) return i;
  return -1;
}

int NextNoteDown(std::int32_t position) {
  // Scans from the top, so the first lower note is the nearest: 5500 gives 16 (5191).
  for (int i = kNoteCount - 1; i >= 0; --i)
    if (NotePosition(i) < std::int64_t{position}) return i;
  return -1;
}

}  // namespace thudly
