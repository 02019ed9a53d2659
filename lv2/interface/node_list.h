// A node list in a fixed size, as grid pixels: trivially copyable and with
// nothing to allocate, fit for real-time code, and its pixels go out as
// they lie.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/model/envelope.h"

namespace thudly::lv2 {

struct NodeList {
  std::uint32_t count = 0;
  std::array<Envelope::Pixel, kMaxNodes> pixels{};

  // The nodes held: at most kMaxNodes, whatever a count copied in from
  // elsewhere says.
  std::uint32_t Size() const { return std::min<std::uint32_t>(count, kMaxNodes); }
  const Envelope::Pixel* begin() const { return pixels.data(); }
  const Envelope::Pixel* end() const { return pixels.data() + Size(); }
  bool operator==(const NodeList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

  std::vector<Envelope::Pixel> Vector() const { return {begin(), end()}; }

  // The first kMaxNodes of a list.
  static NodeList Of(const std::vector<Envelope::Pixel>& nodes) {
    NodeList list;
    list.count = std::uint32_t(std::min<std::size_t>(nodes.size(), kMaxNodes));
    std::copy_n(nodes.begin(), list.count, list.pixels.begin());
    return list;
  }

  // Native int32 x0 y0 x1 y1 ...: the whole pairs, the first kMaxNodes.
  static NodeList OfPairs(const void* xy, std::size_t bytes) {
    NodeList list;
    list.count = std::uint32_t(std::min<std::size_t>(bytes / sizeof(Envelope::Pixel), kMaxNodes));
    std::memcpy(list.pixels.data(), xy, list.count * sizeof(Envelope::Pixel));
    return list;
  }
};

// A pixel is an x, y pair of int32 with nothing between: a list's pixels are
// the body of an atom:Vector of atom:Int, and a link frame's, as they lie.
static_assert(sizeof(Envelope::Pixel) == 2 * sizeof(std::int32_t));
static_assert(std::is_trivially_copyable_v<NodeList>);

}  // namespace thudly::lv2
