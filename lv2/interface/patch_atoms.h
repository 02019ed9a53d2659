// The plugin's patch messages, node lists and control values as atoms.
// Reading takes the bytes a host or a plugin sent as untrusted: nothing is
// read past what an atom's own size allows. Nothing here allocates, so
// run() may use it.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>

#include <array>
#include <cstdint>
#include <optional>

#include "lv2/interface/node_list.h"
#include "lv2/interface/uris.h"

namespace thudly::lv2 {

// The nodes of a value (a state value or a patch:Set's) that is an
// atom:Vector body of atom:Int: its whole x, y pairs, the first kMaxNodes;
// nothing when it is not such a vector. They may lie off the grid or out of
// order.
std::optional<NodeList> ReadNodeList(const Uris& uris, const void* body, std::size_t size,
                                     std::uint32_t type);

// The nodes as an atom:Vector of atom:Int, x0 y0 x1 y1 ..., at the forge.
void ForgeNodeList(LV2_Atom_Forge* forge, const Uris& uris, const NodeList& nodes);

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
  NodeList nodes;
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
