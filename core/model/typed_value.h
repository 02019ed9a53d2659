// A value typed for a slider: the text a user types over a value label, read
// as the slider position whose label shows the nearest value.
//
// The typed number never goes into a field of the kick: it only picks a
// position, and the slider's own handler does the rest, as for a drag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/dsp/voice_params.h"
#include "core/model/controls.h"

namespace thudly {

// Either a position in the slider's range or a short message that says why
// the text is not a value (then the field stays open).
struct TypedValue {
  std::optional<std::int32_t> position;
  std::string error;
};

// Reads `text` typed over the value label of `c`, the label ValueText(v, c,
// position, decimal) shows now.
//
// The text is a number, then optionally a unit, with spaces anywhere around
// them: "2000", "2 kHz", "2khz". Without a unit the number is in the label's
// unit (the cutoff's is Hz or kHz as its label shows now). The units, in any
// case: Hz and kHz for the frequencies, ms and s for the times, % for the
// decay, dB for the volume; the other sliders take a plain
// number. The decimal separator is "." or `decimal`, once; a second one or a
// "," that is not `decimal` reads as a thousands separator and is refused.
// "-inf" (or "-∞", with "−" too) is the volume's silence. The decay's own
// label "30% = 45 ms" reads as 30%; the length after "=" must be the one the
// label would show, since the length is not typed.
//
// The position is the one whose label value, taken before the label rounds
// it, lies nearest the number; halfway goes to the lower position. A number
// beyond either end gives that end. The volume's finite numbers never give
// silence: below -42 dB they give -42.0 dB.
TypedValue ParseTypedValue(const VoiceParams& v, Control c, std::int32_t position,
                           std::string_view text, std::string_view decimal);

// The loop's tempo typed over its label: a number, "BPM" optional, read as
// the nearest whole tempo within the range (halfway, the lower one).
TypedValue ParseTypedBpm(std::string_view text, std::string_view decimal);

}  // namespace thudly
