/*
 * Translates node lists and control values between LV2 atoms and plain structs. Reading a report
 * goes from the outside in: ReadKickReport checks the patch message, has PropertyOf find the inner
 * object and its properties, then hands each value's bytes, size and type to a vector reader. The
 * readers check the vector's header before they copy elements, and give nothing when it doesn't
 * match. No state is kept between calls.
 */
#include "lv2/interface/patch_atoms.h"

#include <lv2/atom/util.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace thudly::lv2 {

std::optional<NodeList> ReadNodeList(const Uris& uris, const void* body, std::size_t size,
                                     std::uint32_t type) {
  LV2_Atom_Vector_Body head;
  if (type != uris.atomVector || size < sizeof head) return std::nullopt;
  std::memcpy(&head, body, sizeof head);
  if (head.child_type != uris.atomInt || head.child_size != sizeof(std::int32_t))
    return std::nullopt;
  // A trailing half pair is dropped: 28 bytes less the 8 of the head leave 20, which is two pairs
  // and 4 bytes ignored.
  return NodeList::OfPairs(static_cast<const char*>(body) + sizeof head, size - sizeof head);
}

void ForgeNodeList(LV2_Atom_Forge* forge, const Uris& uris, const NodeList& nodes) {
  // The forge counts ints, not nodes: 3 nodes go out as 6 elements.
  lv2_atom_forge_vector(forge, sizeof(std::int32_t), uris.atomInt, 2 * nodes.Size(),
                        nodes.pixels.data());
}

std::optional<ControlValues> ReadControlValues(const Uris& uris, const void* body, std::size_t size,
                                               std::uint32_t type) {
  LV2_Atom_Vector_Body head;
  ControlValues values;
  // The size must match exactly, as a shorter or longer vector could not be matched to ports by
  // position.
  if (type != uris.atomVector || size != sizeof head + sizeof values) return std::nullopt;
  std::memcpy(&head, body, sizeof head);
  if (head.child_type != uris.atomFloat || head.child_size != sizeof(float)) return std::nullopt;
  std::memcpy(values.data(), static_cast<const char*>(body) + sizeof head, sizeof values);
  if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }))
    return std::nullopt;
  return values;
}

// The object's size must cover at least its own id and type; otherwise end - at is negative and
// wraps to a huge size_t.
const LV2_Atom* PropertyOf(const LV2_Atom_Object* object, LV2_URID key) {
  const auto* at = reinterpret_cast<const char*>(object + 1);
  const char* end = reinterpret_cast<const char*>(&object->body) + object->atom.size;
  while (std::size_t(end - at) >= sizeof(LV2_Atom_Property_Body)) {
    const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(at);
    const std::size_t room = std::size_t(end - at) - sizeof *property;
    if (property->value.size > room) return nullptr;
    if (property->key == key) return &property->value;
    // The last property may come without its padding: with 20 bytes left and a padded step of 24,
    // the step is cut to 20, so `at` never passes `end`.
    at += std::min<std::size_t>(lv2_atom_pad_size(sizeof *property + property->value.size),
                                std::size_t(end - at));
  }
  return nullptr;
}

std::optional<KickReport> ReadKickReport(const Uris& uris, const LV2_Atom_Object* object) {
  if (object->body.otype != uris.patchPut) return std::nullopt;
  const LV2_Atom* body = PropertyOf(object, uris.patchBody);
  // The size check also meets what PropertyOf needs of the inner object.
  if (!body || body->type != uris.atomObject || body->size < sizeof(LV2_Atom_Object_Body))
    return std::nullopt;
  const auto* kick = reinterpret_cast<const LV2_Atom_Object*>(body);
  const LV2_Atom* nodes = PropertyOf(kick, uris.nodes);
  const LV2_Atom* controls = PropertyOf(kick, uris.controls);
  std::optional<NodeList> list;
  if (nodes) list = ReadNodeList(uris, nodes + 1, nodes->size, nodes->type);
  if (!list) return std::nullopt;
  KickReport report{*list, std::nullopt};
  if (controls)
    report.controls = ReadControlValues(uris, controls + 1, controls->size, controls->type);
  return report;
}

}  // namespace thudly::lv2
