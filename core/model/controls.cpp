/*
 * Turns integer slider positions into VoiceParams fields and label texts, taking range, decimals
 * and multiplier from the rows of kControls. VoiceFor runs the whole chain: the sweep type, then
 * each clamped position through ApplyPosition, then the rate match of the cutoff and the duration.
 * ValueText takes decay and the silent volume from the voice's fields, not from the position, so
 * the fields must be written first. The functions keep no state between calls.
 */
#include "core/model/controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/dsp/exact_math.h"
#include "core/dsp/filter_response.h"
#include "core/dsp/note_table.h"
#include "core/dsp/renderer.h"

namespace thudly {

// The product is formed before the one division, so only that division rounds a fraction: body
// position 6541 with two decimals gives 6541 / 100 = 65.41.
long double ControlValue(const ControlRow& row, std::int32_t position) {
  long double scale = 1;
  for (int i = 0; i < row.decimals; ++i) scale *= 10;
  return Ext(position) * row.multiplier / scale;
}

std::int32_t ClampPosition(Control c, std::int32_t position) {
  const ControlRow& s = RowOf(c);
  return std::clamp(position, s.min, s.max);
}

namespace {

// Round half to even of an extended value, as a label prints it.
long long RoundEven(Ext x) { return std::llrint(x); }

std::string Str(long long n) { return std::to_string(n); }

}  // namespace

// Position -420 is -42.0 dB and still sounds; -421 is the first to give minus infinity, which
// ApplyPosition turns into a gain of 0.
float VolumeDb(std::int32_t p) {
  const float x = float(ControlValue(RowOf(Control::Volume), p));
  return x >= -42 ? x : -INFINITY;
}

float CutoffHz(std::int32_t p) { return float(ControlValue(RowOf(Control::Cutoff), p)); }

// to_chars ignores the locale and writes a point, which the loop swaps for `decimal`, of any
// length. A text longer than the buffer comes back as "?".
std::string FormatFixed(long double value, int decimals, std::string_view decimal) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "?";
  std::string s;
  for (const char* c = buf; c != end; ++c) {
    if (*c == '.')
      s += decimal;
    else
      s += *c;
  }
  return s;
}

namespace {

// Above 1 kHz in kHz with two decimals, else in whole Hz.
std::string FrequencyText(Ext hz, std::string_view decimal) {
  // Exactly 1000 stays "1000 Hz"; 1012 becomes "1.01 kHz".
  if (hz > 1000) return FormatFixed(hz / 1000, 2, decimal) + " kHz";
  return Str(RoundEven(hz)) + " Hz";
}

}  // namespace

void ApplyPosition(VoiceParams& v, Control c, std::int32_t p) {
  switch (c) {
    case Control::StartFreq: v.startFreq = p; break;
    case Control::BodyFreq: {
      // A position that is a note takes its frequency from the note table; any other is read as
      // hundredths of a hertz, so 6600 without a note gives 66.
      const int note = FindNote(p);
      v.bodyFreq = note >= 0 ? NoteFreqs[note] : float(Ext(p) / 100);
      break;
    }
    case Control::SweepTime: v.sweepTimeMs = float(p); break;
    case Control::BodyTime: v.bodyTimeMs = float(p); break;
    // Position 1000 gives curveTop, and each step below it takes off one curveStep. Both must
    // already be set, so VoiceFor calls SetSweepType before any position.
    case Control::SweepSpeed:
      v.sweepSpeed = float(Ext(v.curveTop) - Ext(1000 - p) * v.curveStep);
      break;
    case Control::Decay: v.decayPercent = p; break;
    case Control::Volume: {
      const float x = VolumeDb(p);
      v.volume = std::isinf(x) ? 0.0f : float(Power(10, Ext(x) / 20));
      break;
    }
    case Control::Distortion: v.drive = float(Ext(p) / 100 + 1); break;
    case Control::DistortionHardness: v.hardness = float(Ext(p) / 100); break;
    case Control::Cutoff: v.cutoff = float(Ext(CutoffHz(p)) / 22050); break;
    case Control::Resonance: v.resonance = float(Ext(p) / 100); break;
  }
}

std::string ValueText(const VoiceParams& v, Control c, std::int32_t p, std::string_view decimal) {
  switch (c) {
    // Halves round to even: 15% of 150 ms is 22.5 and shows as "15% = 22 ms".
    case Control::Decay:
      return Str(v.decayPercent) +
             "% = " + Str(RoundEven(Ext(v.decayPercent) * v.durationMs / 100)) + " ms";
    case Control::Volume: {
      const ControlRow& row = RowOf(c);
      return v.volume > 0 ? FormatFixed(VolumeDb(p), row.decimals, decimal) + " " +
                                std::string(LabelUnit(row.units))
                          : "-inf";
    }
    case Control::Cutoff: return FrequencyText(CutoffHz(p), decimal);
    default: {
      const ControlRow& row = RowOf(c);
      const std::string value = FormatFixed(ControlValue(row, p), row.decimals, decimal);
      const std::string_view unit = LabelUnit(row.units);
      return unit.empty() ? value : value + " " + std::string(unit);
    }
  }
}

std::string CutoffCornerText(const VoiceParams& v, std::string_view decimal) {
  const double rate = v.sampleRate;
  const std::optional<double> corner = LowPassCornerHz(v, rate);
  return "The filter's -3 dB corner at this cutoff and resonance: " +
         (corner ? FrequencyText(*corner, decimal) : "above " + FrequencyText(rate / 2, decimal));
}

std::string NoteLabel(std::int32_t position) {
  const int note = FindNote(position);
  return note >= 0 ? std::string(NoteNames[note]) : std::string();
}

// ApplyPosition leaves durationMs alone, so this must follow any change of either time; otherwise
// the decay label and the sample count use the old duration.
void UpdateDuration(VoiceParams& v) { v.durationMs = float(Ext(v.sweepTimeMs) + v.bodyTimeMs); }

std::string DurationLabel(const VoiceParams& v) { return Str(RoundEven(v.durationMs)) + " ms"; }

std::string SampleCountLabel(const VoiceParams& v) {
  return Str(SamplesForMs(v.sampleRate, v.durationMs));
}

// The switches keep ControlState's defaults: sweep type A, filter off, envelope not bypassed.
ControlState InitControls() {
  ControlState s;
  for (const ControlRow& control : kControls) s[control.id] = control.init;
  return s;
}

VoiceParams VoiceFor(const ControlState& controls, std::int32_t sampleRate) {
  VoiceParams v;
  v.sampleRate = sampleRate;
  SetSweepType(v, controls.sweepType);
  for (const ControlRow& control : kControls)
    ApplyPosition(v, control.id, ClampPosition(control.id, controls[control.id]));
  // Must follow the loop, which writes the cutoff for 44100 Hz. At 88200 Hz the exponent is 0.5,
  // so 0.5 becomes about 0.293. The top position gives 22000 / 22050, so the base of the power
  // stays above 0.
  v.cutoff = float(1 - Power(1 - Ext(v.cutoff), Ext(kSampleRate) / sampleRate));
  UpdateDuration(v);
  v.filterOn = controls.filterOn;
  v.bypassEnvelope = controls.bypassEnvelope;
  return v;
}

// A direction of 0 takes the same -1 as the end of the table and returns nothing.
std::optional<std::int32_t> NoteStep(std::int32_t position, int direction) {
  const int note = direction > 0   ? NextNoteUp(position)
                   : direction < 0 ? NextNoteDown(position)
                                   : -1;
  if (note < 0) return std::nullopt;
  return static_cast<std::int32_t>(NotePosition(note));
}

}  // namespace thudly
