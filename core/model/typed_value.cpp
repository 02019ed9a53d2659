#include "core/model/typed_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "core/dsp/exact_math.h"
#include "core/model/tempo.h"

namespace thudly {

namespace {

constexpr std::string_view kMinus = "\u2212";  // the typographic minus
constexpr std::string_view kInfinity = "\u221E";

// The number the label of `c` shows at position `p`, before it is rounded
// for the text, in the label's first unit (the cutoff's in Hz): the same
// fields and formulas as ValueText. Minus infinity where the volume's label
// is "-inf". It never falls as p grows.
Ext LabelNumber(Control c, std::int32_t p) {
  switch (c) {
    case Control::Cutoff: return CutoffHz(p);
    case Control::Volume: return VolumeDb(p);
    default: return ControlValue(RowOf(c), p);
  }
}

// The position whose label number lies nearest x; halfway, the lower one.
std::int32_t NearestPosition(Control c, Ext x) {
  const ControlRow& row = RowOf(c);
  std::int32_t lo = row.min, hi = row.max;  // the first position at or above x, else max
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (LabelNumber(c, mid) < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo > row.min && x - LabelNumber(c, lo - 1) <= LabelNumber(c, lo) - x) return lo - 1;
  return lo;
}

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool TakePrefix(std::string_view& s, std::string_view prefix) {
  if (prefix.empty() || !s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

std::string Quoted(std::string_view s) {
  std::string q = "\"";
  q.append(s).append("\"");
  return q;
}

std::string NotANumber(std::string_view text) { return "not a number: " + Quoted(text); }

// A signed decimal number at the start of the text, and the text after it.
struct Number {
  Ext value = 0;
  std::string_view rest;
  std::string error;
};

Number ReadNumber(std::string_view text, std::string_view decimal) {
  std::string_view s = text;
  std::string digits;  // as from_chars reads them
  if (TakePrefix(s, "-") || TakePrefix(s, kMinus))
    digits += '-';
  else
    TakePrefix(s, "+");
  bool anyDigit = false, wholeDigit = false;
  int separators = 0;
  bool foreignSeparator = false;
  while (!s.empty()) {
    const char ch = s.front();
    if (ch >= '0' && ch <= '9') {
      digits += ch;
      anyDigit = true;
      wholeDigit |= separators == 0 && ch != '0';
      s.remove_prefix(1);
    } else if (TakePrefix(s, decimal) || TakePrefix(s, ".")) {
      digits += '.';
      ++separators;
    } else if (ch == ',' || ch == '\'') {
      foreignSeparator = true;
      s.remove_prefix(1);
    } else {
      break;
    }
  }
  Number n;
  n.rest = Trim(s);
  if (!anyDigit) {
    n.error = NotANumber(text);
  } else if (separators > 1 || foreignSeparator) {
    std::string both = Quoted(".");
    if (!decimal.empty() && decimal != ".") both += " or " + Quoted(decimal);
    n.error = Quoted(text) + ": no thousands separators; " + both + " for decimals";
  } else {
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range)  // far beyond any slider, or next to 0
      value = wholeDigit ? std::numeric_limits<double>::max() : 0;
    else if (ec != std::errc() || end != digits.data() + digits.size())
      n.error = NotANumber(text);
    n.value = digits[0] == '-' ? -std::fabs(value) : value;
  }
  return n;
}

// The factor of the unit typed after the number, to the label's first unit.
std::optional<Ext> UnitFactor(Control c, std::string_view unit, std::int32_t position,
                              std::string_view text, std::string& error) {
  const std::span<const Unit> units = Units(RowOf(c).units);
  if (unit.empty()) {
    // The cutoff's label switches to kHz above 1000 Hz.
    if (c == Control::Cutoff && LabelNumber(c, position) > 1000) return units[1].factor;
    return 1;
  }
  for (const Unit& u : units)
    if (SameLetters(unit, u.name)) return u.factor;
  for (const Unit& u : kUnits) {
    if (!SameLetters(unit, u.name)) continue;
    std::string use;
    for (const Unit& own : units) use.append(use.empty() ? "use " : " or ").append(own.name);
    error = Quoted(unit) + " does not apply here: " + (use.empty() ? "type a plain number" : use);
    return std::nullopt;
  }
  error = NotANumber(text);
  return std::nullopt;
}

// "-inf", "-∞", "−inf dB" and the like: the volume's silence.
bool IsMinusInfinity(std::string_view s) {
  if (!TakePrefix(s, "-") && !TakePrefix(s, kMinus)) return false;
  s = Trim(s);
  if (s.size() >= 3 && SameLetters(s.substr(0, 3), "inf"))
    s.remove_prefix(3);
  else if (!TakePrefix(s, kInfinity))
    return false;
  s = Trim(s);
  return s.empty() || SameLetters(s, "dB");
}

// The length after "=" in a decay text, "45 ms", in ms.
std::optional<Ext> DecayLength(std::string_view s, std::string_view decimal) {
  const Number n = ReadNumber(Trim(s), decimal);
  if (!n.error.empty() || !(n.rest.empty() || SameLetters(n.rest, "ms"))) return std::nullopt;
  return n.value;
}

TypedValue Error(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

TypedValue ParseTypedValue(const VoiceParams& v, Control c, std::int32_t position,
                           std::string_view text, std::string_view decimal) {
  std::string_view s = Trim(text);
  if (s.empty()) return Error("type a number");
  if (c == Control::Volume && IsMinusInfinity(s))
    return {NearestPosition(c, -std::numeric_limits<Ext>::infinity()), {}};

  // The decay's label goes on with "= 45 ms", the kick's length at that %.
  std::optional<std::string_view> length;
  if (const std::size_t eq = s.find('='); c == Control::Decay && eq != s.npos) {
    length = s.substr(eq + 1);
    s = Trim(s.substr(0, eq));
  }

  const Number n = ReadNumber(s, decimal);
  if (!n.error.empty()) return Error(n.error);
  std::string error;
  const std::optional<Ext> factor = UnitFactor(c, n.rest, position, s, error);
  if (!factor) return Error(error);
  const std::int32_t p = NearestPosition(c, n.value * *factor);

  if (length) {
    VoiceParams after = v;
    ApplyPosition(after, c, p);
    const std::string label = ValueText(after, c, p, decimal);
    const std::optional<Ext> typed = DecayLength(*length, decimal);
    const std::optional<Ext> shown = DecayLength(label.substr(label.find('=') + 1), decimal);
    if (!typed || typed != shown) return Error("the length follows from the %: type the % alone");
  }
  return {p, {}};
}

TypedValue ParseTypedBpm(std::string_view text, std::string_view decimal) {
  const std::string_view s = Trim(text);
  if (s.empty()) return Error("type a number");
  const Number n = ReadNumber(s, decimal);
  if (!n.error.empty()) return Error(n.error);
  const std::string_view tempoUnit = LabelUnit(UnitFamily::Tempo);
  if (!n.rest.empty() && !SameLetters(n.rest, tempoUnit)) {
    const bool unit = std::any_of(std::begin(kUnits), std::end(kUnits),
                                  [&](const Unit& u) { return SameLetters(n.rest, u.name); });
    return Error(unit ? Quoted(n.rest) + " does not apply here: use " + std::string(tempoUnit)
                      : NotANumber(s));
  }
  // The nearest whole tempo; halfway, the lower one.
  const Ext bpm = std::clamp<Ext>(n.value, kMinBpm, kMaxBpm);
  return {std::int32_t(std::ceil(bpm - 0.5L)), {}};
}

}  // namespace thudly
