#include "lv2/instrument/kick_voices.h"

#include <algorithm>

namespace thudly::lv2 {

void KickVoices::Start(std::span<const float> kick, float gain, const KickSet* owner) {
  Voice* slot = &voices_[0];
  for (Voice& v : voices_) {
    if (v.owner && !v.fading) {
      v.fading = true;
      v.fadeLeft = fadeFrames_;
      v.fadeStep = v.gain / float(fadeFrames_);
    }
    // A free voice, or else the one nearest its end.
    if (slot->owner && (!v.owner || (v.fading && v.fadeLeft < slot->fadeLeft))) slot = &v;
  }
  *slot = Voice{kick, 0, gain, false, 0, 0, owner};
}

void KickVoices::Mix(float* out, std::uint32_t n) {
  // Frames [0, written) hold a voice's samples; the first voice on a frame
  // sets it, so that a lone voice passes its samples on bit for bit.
  std::uint32_t written = 0;
  for (Voice& v : voices_) {
    if (!v.owner) continue;
    std::size_t frames = std::min<std::size_t>(n, v.kick.size() - v.position);
    if (v.fading) frames = std::min<std::size_t>(frames, std::size_t(v.fadeLeft));
    const float* in = v.kick.data() + v.position;
    for (std::size_t i = 0; i < frames; ++i) {
      const float gain = v.fading ? v.fadeStep * float(v.fadeLeft - std::int32_t(i)) : v.gain;
      const float x = in[i] * gain;
      out[i] = i < written ? out[i] + x : x;
    }
    written = std::max(written, std::uint32_t(frames));
    v.position += frames;
    if (v.fading) v.fadeLeft -= std::int32_t(frames);
    if (v.position == v.kick.size() || (v.fading && v.fadeLeft == 0)) v = Voice{};
  }
  std::fill(out + written, out + n, 0.0f);
}

bool KickVoices::Uses(const KickSet* owner) const {
  return owner && std::any_of(voices_.begin(), voices_.end(),
                              [owner](const Voice& v) { return v.owner == owner; });
}

}  // namespace thudly::lv2
