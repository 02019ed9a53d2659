// Reading the plugin's patch messages, node lists and control values out
// of atoms that a host or a plugin sent, as untrusted bytes: nothing is
// read past what an atom's own size allows, and nothing allocated in the
// reading, so run() may use it.
#pragma once

#include <lv2/atom/atom.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/envelope.h"
#include "lv2/interface/uris.h"

namespace thudly::lv2 {

// Node pixels x0 y0 x1 y1 ..., at most kMaxNodes pairs, in a fixed size: how
// run() holds, sends and receives a node list.
struct NodeXy {
  std::uint32_t pairs = 0;
  std::array<std::int32_t, 2 * kMaxNodes> xy{};

  std::vector<Envelope::Pixel> Pixels() const {
    std::vector<Envelope::Pixel> pixels(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i) pixels[i] = {xy[2 * i], xy[2 * i + 1]};
    return pixels;
  }
  static NodeXy Of(const std::vector<Envelope::Pixel>& pixels) {
    NodeXy n;
    n.pairs = std::uint32_t(std::min<std::size_t>(pixels.size(), kMaxNodes));
    for (std::uint32_t i = 0; i < n.pairs; ++i) {
      n.xy[2 * i] = pixels[i].x;
      n.xy[2 * i + 1] = pixels[i].y;
    }
    return n;
  }
};

// The nodes of a value (a state value or a patch:Set's) that is an
// atom:Vector body of atom:Int: its whole x, y pairs, the first kMaxNodes;
// nothing when it is not such a vector. The node list takes them within its
// rules.
std::optional<NodeXy> ReadNodeXy(const Uris& uris, const void* body, std::size_t size,
                                 std::uint32_t type);

// The control inputs' values, in port order from kFirstSliderPort: how the
// plugin reports them with its nodes.
using ControlValues = std::array<float, kControlPortCount>;

// The values of a value that is an atom:Vector body of exactly
// kControlPortCount atom:Float, each finite; nothing otherwise.
std::optional<ControlValues> ReadControlValues(const Uris& uris, const void* body, std::size_t size,
                                               std::uint32_t type);

// The plugin's report of the kick, a patch:Put whose body holds the nodes
// and, after a restore or when asked, the control values.
struct KickReport {
  NodeXy nodes;
  std::optional<ControlValues> controls;
};

// The report in an object that lies within its own size, or nothing when
// it is not a patch:Put of such a body with nodes. Control values that are
// not such a vector are left out.
std::optional<KickReport> ReadKickReport(const Uris& uris, const LV2_Atom_Object* object);

// The value of `key` in an object, or null. The search stops at a property
// that does not fit in the object: nothing is read past it.
const LV2_Atom* PropertyOf(const LV2_Atom_Object* object, LV2_URID key);

}  // namespace thudly::lv2
