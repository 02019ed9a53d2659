// The URIDs that the plugin and its UI use, mapped once by each with the
// host's map.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include "lv2/interface/ports.h"

namespace thudly::lv2 {

// Holds the integer ids that stand for URIs in atoms, so that message code compares and writes
// numbers instead of strings. The constructor fills every field through the host's map, which must
// not be null; afterwards the struct is plain data that readers take by const reference.
struct Uris {
  explicit Uris(LV2_URID_Map* map) {
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    atomFloat = m(LV2_ATOM__Float);
    atomInt = m(LV2_ATOM__Int);
    atomObject = m(LV2_ATOM__Object);
    atomPath = m(LV2_ATOM__Path);
    atomUrid = m(LV2_ATOM__URID);
    atomVector = m(LV2_ATOM__Vector);
    eventTransfer = m(LV2_ATOM__eventTransfer);
    midiEvent = m(LV2_MIDI__MidiEvent);
    patchBody = m(LV2_PATCH__body);
    patchGet = m(LV2_PATCH__Get);
    patchPut = m(LV2_PATCH__Put);
    patchSet = m(LV2_PATCH__Set);
    patchProperty = m(LV2_PATCH__property);
    patchValue = m(LV2_PATCH__value);
    // The map takes a C string, so data() works only because these views cover whole,
    // null-terminated literals.
    controls = m(kControlsUri.data());
    nodes = m(kNodesUri.data());
    presetFile = m(kPresetFileUri.data());
    play = m(kPlayUri.data());
  }
  LV2_URID atomFloat, atomInt, atomObject, atomPath, atomUrid, atomVector, eventTransfer, midiEvent;
  LV2_URID patchBody, patchGet, patchPut, patchSet, patchProperty, patchValue;
  LV2_URID controls, nodes, presetFile, play;
};

}  // namespace thudly::lv2
