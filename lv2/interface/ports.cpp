/*
 * Maps port values to the kick's control state and back. Sliders go through PortValue and
 * PositionOf, which are each other's inverse up to rounding and range; switches go through
 * SwitchOn. ControlsFromPorts combines both into one state.
 */
#include "lv2/interface/ports.h"

#include <algorithm>
#include <cmath>

#include "core/dsp/exact_math.h"

namespace thudly::lv2 {

namespace {

long double PowerOfTen(int decimals) {
  long double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return scale;
}

}  // namespace

std::string_view Lv2Unit(std::string_view unit) {
  constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
      {"Hz", "hz"}, {"ms", "ms"}, {"%", "pc"}, {"dB", "db"}};
  for (auto [ours, lv2] : kUnits)
    if (unit == ours) return lv2;
  return {};
}

double PortValue(const ControlRow& row, std::int32_t position) {
  return double(ControlValue(row, position));
}

std::string PortValueText(const ControlRow& row, std::int32_t position) {
  // Always a decimal: Turtle reads "22000" as an integer, and hosts hand a
  // preset's integers to the plugin's state as such, not as floats.
  return FormatFixed(ControlValue(row, position), std::max(row.decimals, 1), ".");
}

std::int32_t PositionOf(const ControlRow& row, float value) {
  // NaN fails both limit comparisons below, so it would reach llround.
  if (std::isnan(value)) return row.init;
  // With two decimals and a multiplier of 1, 65.41 becomes position 6541. The limits are applied
  // before rounding, so an infinity or a huge value is never converted to an integer.
  const long double position = Ext(value) * PowerOfTen(row.decimals) / row.multiplier;
  if (position <= row.min) return row.min;
  if (position >= row.max) return row.max;
  return ClampPosition(row.id, std::int32_t(std::llround(position)));
}

bool SwitchOn(Toggle s, float value) {
  // 0.3 turns a plain toggle on but leaves a choice at its first option.
  const SwitchRow* row = KickSwitchRow(s);
  return row && row->IsChoice() ? value >= 0.5f : value > 0;
}

std::optional<bool> KickSwitch(const ControlState& controls, Toggle s) {
  if (const SwitchRow* row = KickSwitchRow(s)) return row->isOn(controls);
  return std::nullopt;
}

void SetKickSwitch(ControlState& controls, Toggle s, bool on) {
  if (const SwitchRow* row = KickSwitchRow(s)) row->setOn(controls, on);
}

// Every slider and switch port is dereferenced, so all must be connected. The plugin's own
// switches are read too, but SetKickSwitch ignores them.
ControlState ControlsFromPorts(const float* const ports[kPortCount]) {
  ControlState c = InitControls();
  for (const ControlRow& row : kControls) c[row.id] = PositionOf(row, *ports[PortOf(row.id)]);
  for (const SwitchPort& port : kSwitchPorts)
    SetKickSwitch(c, port.id, SwitchOn(port.id, *ports[PortOf(port.id)]));
  return c;
}

}  // namespace thudly::lv2
