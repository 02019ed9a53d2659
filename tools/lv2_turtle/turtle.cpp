/*
 * Builds, as strings, the Turtle documents of an LV2 bundle: the manifest, the plugin's
 * description and the presets. Each document starts with the same prefix block and grows by
 * appending statements, with small helpers for IRIs, literals and port blocks. The control and
 * switch tables supply both the plugin's ports and the presets' values, which meet again by port
 * symbol. A preset's URI is derived from its name, and the builders don't look for duplicates, so
 * PresetUriClash has to pass the names first. No state is kept between calls and nothing is
 * written to disk here.
 */
#include "tools/lv2_turtle/turtle.h"

#include <map>

#include "core/version.h"
#include "lv2/interface/ports.h"

namespace thudly::lv2 {

namespace {

// Turtle needs a prefix declared before a name uses it, so a new vocabulary in the text below
// needs its line here too. The block ends in an empty line, ready for the first statement.
constexpr std::string_view kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// The text goes in unescaped, so it must already be valid inside angle brackets. A bare file name
// works as well: Turtle resolves it against the document's own location, here the bundle.
std::string Iri(std::string_view uri) {
  std::string s = "<";
  s += uri;
  return s + ">";
}

// A Turtle string literal.
std::string Literal(std::string_view text) {
  std::string s = "\"";
  for (char c : text) {
    // Only the backslash is added here; the character itself follows in the last branch below.
    // Thus a"b comes out as "a\"b". Line breaks need their escapes because a literal in single
    // double-quotes can't span lines.
    if (c == '"' || c == '\\') s += '\\';
    if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else {
      s += c;
    }
  }
  return s + "\"";
}

// The separator goes between items only, so one item stands alone and an empty list gives an empty
// string.
std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) s += (i ? std::string(separator) : "") + items[i];
  return s;
}

// Gives the properties of one slider's port, without brackets. Each ends in " ;\n", the ending
// PortBlock cuts from the last one, so a property added here must keep that form.
std::string SliderPortTurtle(const ControlRow& row) {
  std::string s = "a lv2:InputPort , lv2:ControlPort ;\n";
  s += "    lv2:index " + std::to_string(PortOf(row.id)) + " ;\n";
  s += "    lv2:symbol " + Literal(row.portSymbol) + " ;\n";
  s += "    lv2:name " + Literal(row.caption) + " ;\n";
  s += "    lv2:default " + PortValueText(row, row.init) + " ;\n";
  s += "    lv2:minimum " + PortValueText(row, row.min) + " ;\n";
  s += "    lv2:maximum " + PortValueText(row, row.max) + " ;\n";
  // One step per slider position.
  s += "    pprops:rangeSteps " + std::to_string(row.max - row.min + 1) + " ;\n";
  // A slider without decimals takes whole values only, which the host is told here.
  if (row.decimals == 0) s += "    lv2:portProperty lv2:integer ;\n";
  // The unit is optional: where Lv2Unit has no name for the label's unit, the property is left
  // out.
  if (const std::string_view unit = Lv2Unit(LabelUnit(row.units)); !unit.empty())
    s += "    units:unit units:" + std::string(unit) + " ;\n";
  return s;
}

// The caller passes the index, since it follows from the switch's place in kSwitchPorts. Whatever
// the kind of switch, the port runs from 0 to 1 and starts at 0; the branches differ in how a host
// should present it.
std::string SwitchPortTurtle(const SwitchPort& port, std::uint32_t index) {
  std::string s = "a lv2:InputPort , lv2:ControlPort ;\n";
  s += "    lv2:index " + std::to_string(index) + " ;\n";
  s += "    lv2:symbol " + Literal(port.symbol) + " ;\n";
  s += "    lv2:name " + Literal(port.name) + " ;\n";
  s += "    lv2:default 0 ;\n    lv2:minimum 0 ;\n    lv2:maximum 1 ;\n";
  // KickSwitchRow may give null, hence the test before IsChoice. A choice between two named
  // settings becomes an enumeration, so a host can show the two labels instead of on and off.
  if (const SwitchRow* row = KickSwitchRow(port.id); row && row->IsChoice()) {
    s += "    lv2:portProperty lv2:integer , lv2:enumeration ;\n";
    s += "    lv2:scalePoint [ rdfs:label " + Literal(row->choices[0]) + " ; rdf:value 0 ] , " +
         "[ rdfs:label " + Literal(row->choices[1]) + " ; rdf:value 1 ] ;\n";
  } else if (port.id == Toggle::FreeWheeling) {
    // The designation lets the host itself set this port when it renders offline, so it is also
    // kept off generic control panels.
    s += "    lv2:designation lv2:freeWheeling ;\n";
    s += "    lv2:portProperty lv2:toggled , pprops:notOnGUI ;\n";
  } else {
    s += "    lv2:portProperty lv2:toggled ;\n";
  }
  return s;
}

// A block of port descriptions ends in "]"; the last property's " ;\n"
// is closed off.
std::string PortBlock(std::string body) {
  // Cuts exactly three characters, space, semicolon and newline, without looking at them. A body
  // that is shorter or ends otherwise would be damaged.
  body.resize(body.size() - 3);
  return "[\n    " + body + "\n  ]";
}

// The plugin's version as LV2 has it, from the program's MAJOR.MINOR.MICRO
// (the build's): LV2 takes an odd or zero minor version for a development
// one, so the minor version is 2 (1000 MAJOR + MINOR) + 2, always even and
// growing with the program's; the micro version is the program's. 0.0.3
// gives 2.3, 0.1.0 gives 4.0, 1.0.0 gives 2002.0.
constexpr int Lv2MinorVersion(int major, int minor) { return 2 * (1000 * major + minor) + 2; }

// Ends in " ;\n", so the statement it is put into must go on with another property. The manifest
// and the plugin's description both take it from here and so agree on the version.
std::string VersionTurtle() {
  return "  lv2:minorVersion " + std::to_string(Lv2MinorVersion(kVersionMajor, kVersionMinor)) +
         " ;\n  lv2:microVersion " + std::to_string(kVersionMicro) + " ;\n";
}

}  // namespace

// Lowercases ASCII letters, keeps digits and turns each run of other characters between them into
// one hyphen: " Deep  Kick #2!" gives "deep-kick-2". Bytes of non-ASCII letters count as such
// other characters, so a name without ASCII letters or digits gives an empty slug.
std::string PresetSlug(std::string_view name) {
  std::string slug;
  bool gap = false;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if ((c < 'a' || c > 'z') && (c < '0' || c > '9')) {
      gap = true;
      continue;
    }
    // The hyphen waits for the next kept character, which is why none appears at the start or the
    // end.
    if (gap && !slug.empty()) slug += '-';
    slug += c;
    gap = false;
  }
  return slug;
}

// The manifest and the presets file must name a preset by the same URI, so both get it here.
// Changing the slug rule changes the URIs of existing presets.
std::string PresetUri(std::string_view name) {
  return std::string(kPluginUri) + ":preset:" + PresetSlug(name);
}

// Returns a message about the first name that can't be used, or an empty string when the names are
// fine. "Deep Kick" and "deep-kick" clash, as both give the slug "deep-kick".
std::string PresetUriClash(const std::vector<std::string>& names) {
  // The views point into names, which outlives the map.
  std::map<std::string, std::string_view> named;  // slug: the first name that made it
  for (const std::string& name : names) {
    const std::string slug = PresetSlug(name);
    if (slug.empty()) return "\"" + name + "\" has no letter or digit for its URI";
    // When the slug is already there, emplace leaves the entry alone, so first still holds the
    // earlier name for the message.
    const auto [first, added] = named.emplace(slug, name);
    if (!added)
      return "\"" + std::string(first->second) + "\" and \"" + name + "\" make one URI, " +
             PresetUri(name);
  }
  return {};
}

std::string ManifestTurtle(std::string_view binary, std::string_view uiBinary,
                           const std::vector<NamedKick>& presets) {
  std::string s(kPrefixes);
  // An empty binary means a bundle of presets alone, and the plugin and its editor are left out.
  // Only binary is tested, so uiBinary must be given along with it.
  if (!binary.empty()) {
    // The version here too: hosts compare bundles of one URI by it.
    s += Iri(kPluginUri) + "\n  a lv2:Plugin ;\n" + VersionTurtle() + "  lv2:binary " +
         Iri(binary) + " ;\n  rdfs:seeAlso " + Iri(kPluginFile) + " .\n\n";
    s += Iri(kUiUri) + "\n  a ui:X11UI ;\n  ui:binary " + Iri(uiBinary) + " ;\n  rdfs:seeAlso " +
         Iri(kPluginFile) + " .\n\n";
  }
  // The manifest just announces each preset; its values are in the file that rdfs:seeAlso points
  // to.
  for (const NamedKick& preset : presets) {
    s += Iri(PresetUri(preset.name)) + "\n  a pset:Preset ;\n  lv2:appliesTo " + Iri(kPluginUri) +
         " ;\n  rdfs:seeAlso " + Iri(kPresetsFile) + " .\n\n";
  }
  return s;
}

std::string PluginTurtle() {
  std::string s(kPrefixes);
  s += Iri(kPresetFileUri) +
       "\n  a lv2:Parameter ;\n  rdfs:label \"Preset file\" ;\n"
       "  rdfs:comment \"A .tdy preset file: its envelope's nodes become the kick's\" ;\n"
       "  rdfs:range atom:Path .\n\n";
  // The editor's own properties, no parameters: a host offered one would
  // show a control that means nothing, or refuse its range.
  s += Iri(kNodesUri) +
       "\n  a rdf:Property ;\n  rdfs:label \"Envelope nodes\" ;\n"
       "  rdfs:comment \"The envelope's nodes in pixels of the editor's drawing area: x0 y0 x1 y1 "
       "... (the state's, and the editor's in patch messages)\" ;\n"
       "  rdfs:range atom:Vector .\n\n";
  s += Iri(kControlsUri) +
       "\n  a rdf:Property ;\n  rdfs:label \"Control values\" ;\n"
       "  rdfs:comment \"The control inputs' values in port order from startfreq on, as the plugin "
       "reports them with its nodes after a restore\" ;\n"
       "  rdfs:range atom:Vector .\n\n";
  s += Iri(kPlayUri) +
       "\n  a rdfs:Class ;\n  rdfs:label \"Play\" ;\n"
       "  rdfs:comment \"A message that plays the kick of the settings once, at full level\" .\n\n";
  // Opens one long statement about the plugin. The properties that follow end in semicolons until
  // the port list closes it with a full stop.
  s += Iri(kPluginUri) + "\n  a lv2:Plugin , lv2:InstrumentPlugin , doap:Project ;\n";
  s += "  doap:name \"Thudly\" ;\n";
  s += "  doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n";
  s += "  doap:maintainer [ a foaf:Organization ; foaf:name \"Thudly team\" ] ;\n";
  s += VersionTurtle();
  s += "  rdfs:comment \"A kick drum: every MIDI note-on plays the kick, one-shot\" ;\n";
  s += "  lv2:requiredFeature urid:map , work:schedule ;\n";
  // No lv2:hardRTCapable: run() waits for the worker while the host free-wheels.
  s += "  lv2:optionalFeature log:log , state:mapPath , state:freePath ;\n";
  s += "  lv2:extensionData state:interface , work:interface ;\n";
  s += "  ui:ui " + Iri(kUiUri) + " ;\n";
  s += "  patch:writable " + Iri(kPresetFileUri) + " ;\n  patch:readable " + Iri(kPresetFileUri) +
       " ;\n";
  s += "  lv2:port ";
  // A patch message with the longest path fits in both directions.
  const std::string minimumSize = "    rsz:minimumSize " + std::to_string(kAtomPortBytes) + " ;\n";
  // The blocks are gathered first so that Joined can put commas between them. Hosts go by each
  // port's lv2:index, not by its place in this list.
  std::vector<std::string> ports;
  ports.push_back(
      PortBlock("a lv2:InputPort , atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
                "    atom:supports midi:MidiEvent , patch:Message , " +
                Iri(kPlayUri) +
                " ;\n"
                "    lv2:designation lv2:control ;\n" +
                minimumSize + "    lv2:index " + std::to_string(kEventsPort) +
                " ;\n    lv2:symbol \"events\" ;\n    lv2:name \"Events\" ;\n"));
  ports.push_back(
      PortBlock("a lv2:OutputPort , atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
                "    atom:supports patch:Message ;\n"
                "    lv2:designation lv2:control ;\n" +
                minimumSize + "    lv2:index " + std::to_string(kNotifyPort) +
                " ;\n    lv2:symbol \"notify\" ;\n    lv2:name \"Notify\" ;\n"));
  ports.push_back(PortBlock("a lv2:OutputPort , lv2:AudioPort ;\n    lv2:index " +
                            std::to_string(kOutPort) +
                            " ;\n    lv2:symbol \"out\" ;\n    lv2:name \"Out\" ;\n"));
  for (const ControlRow& row : kControls) ports.push_back(PortBlock(SliderPortTurtle(row)));
  for (std::size_t i = 0; i < kSwitchPorts.size(); ++i)
    ports.push_back(PortBlock(SwitchPortTurtle(kSwitchPorts[i], kFirstSwitchPort + i)));
  s += Joined(ports, " , ") + " .\n\n";
  // The editor: it hears the plugin's patch messages on the notify port.
  s += Iri(kUiUri) + "\n  a ui:X11UI ;\n";
  s += "  lv2:requiredFeature urid:map , ui:idleInterface ;\n";
  s += "  lv2:optionalFeature ui:parent , ui:resize , ui:touch ;\n";
  s += "  lv2:extensionData ui:idleInterface , ui:resize ;\n";
  // The symbol here must match that of the output atom port above, or the editor would get no
  // messages from it.
  s += "  ui:portNotification [\n    ui:plugin " + Iri(kPluginUri) +
       " ;\n    lv2:symbol \"notify\" ;\n    ui:notifyType atom:Object\n  ] .\n";
  return s;
}

// Writes one statement per preset, in the order given: port values by symbol, then the envelope as
// plugin state.
std::string PresetsTurtle(const std::vector<NamedKick>& presets) {
  std::string s(kPrefixes);
  for (const NamedKick& preset : presets) {
    const ControlState& c = preset.kick.controls;
    s += Iri(PresetUri(preset.name)) + "\n  a pset:Preset ;\n  lv2:appliesTo " + Iri(kPluginUri) +
         " ;\n  rdfs:label " + Literal(preset.name) + " ;\n  lv2:port ";
    auto port = [&](std::string_view symbol, const std::string& value) {
      return "[ lv2:symbol " + Literal(symbol) + " ; pset:value " + value + " ]";
    };
    std::vector<std::string> values;
    for (const ControlRow& row : kControls)
      values.push_back(port(row.portSymbol, PortValueText(row, c[row.id])));
    // A switch for which KickSwitch has no value is left out, so the preset says nothing about
    // that port.
    for (const SwitchPort& sw : kSwitchPorts)
      if (const std::optional<bool> on = KickSwitch(c, sw.id))
        values.push_back(port(sw.symbol, *on ? "1.0" : "0.0"));
    s += Joined(values, " ,\n    ") + " ;\n";
    s += "  state:state [\n    " + Iri(kNodesUri) +
         " [\n      a atom:Vector ;\n      atom:childType atom:Int ;\n      rdf:value (";
    // The nodes are flattened into one list, x before y: nodes (3, 7) and (9, 2) give 3 7 9 2.
    // Without nodes the list is empty, which is still valid Turtle.
    for (const Envelope::Pixel& node : preset.kick.nodes)
      s += " \"" + std::to_string(node.x) + "\"^^xsd:int \"" + std::to_string(node.y) +
           "\"^^xsd:int";
    s += " )\n    ]\n  ] .\n\n";
  }
  return s;
}

}  // namespace thudly::lv2
