// Qt's image code runs AVX instructions and can leave the upper halves of
// the vector registers dirty. Until they are cleared, every SSE instruction
// (all of the renderer's vector code) pays for merging them, which makes a
// render several times slower on some CPUs. Clearing is one instruction
// where AVX exists; the sample loops call it once before they start.
#pragma once

namespace thudly {

inline void ClearUpperVectorState() {
#if defined(__x86_64__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) __asm__ volatile("vzeroupper");
#endif
}

}  // namespace thudly
