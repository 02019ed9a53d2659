// The 28 notes E1 .. G3 that the body-frequency slider snaps to.
//
// A note's slider position is Round(freq * 100), worked out on every lookup
// from the stored single; positions count hundredths of a hertz.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace thudly {

inline constexpr int kNoteCount = 28;

extern const std::array<std::string_view, kNoteCount> NoteNames;
extern const std::array<float, kNoteCount> NoteFreqs;

// Slider position of note i: the single times 100, rounded half to even.
std::int64_t NotePosition(int i);

// Index of the note standing exactly on `position`, or -1.
int FindNote(std::int32_t position);
// First note strictly above / below `position`, or -1 past either end.
int NextNoteUp(std::int32_t position);
int NextNoteDown(std::int32_t position);

}  // namespace thudly
