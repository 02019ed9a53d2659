/*
 * Drives the plugin in a test process as an LV2 host would: finds it through lilv, connects its
 * ports, feeds it timed atoms and collects its audio and reports. Events wait in pending_ by
 * absolute frame until Run cuts the time into blocks; RunBlock picks those due, and Process writes
 * them to the input port, runs the plugin and reads its notifications. Work the plugin schedules
 * passes through work_ and returns through responses_, both guarded by mutex_, to be delivered
 * after a block's run. State goes through lilv or straight to the plugin's own state interface.
 */
#include "tests/plugin/lv2_host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "lv2/interface/ports.h"
#include "tests/plugin/log_text.h"

namespace thudly::lv2 {

namespace {

// The default size of both atom ports' buffers. The vectors behind them hold 8-byte elements,
// hence the divisions by 8 below: 65536 bytes are 8192 elements, which also gives atoms their
// 64-bit alignment.
constexpr std::size_t kAtomBufferBytes = 1 << 16;

// Copies the value as it lies in memory, in the machine's byte order, which is how atoms are
// passed within a process.
template <typename T>
Bytes BytesOf(const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  return {p, p + sizeof value};
}

template <typename T>
void Append(Bytes& bytes, const T& value) {
  const Bytes more = BytesOf(value);
  bytes.insert(bytes.end(), more.begin(), more.end());
}

// Rounds the length up to a multiple of 8 and fills with zeros: 28 bytes become 32, and 32 stay
// 32. What follows in an atom body has to start on such a boundary.
void Pad(Bytes& bytes) { bytes.resize(lv2_atom_pad_size(std::uint32_t(bytes.size()))); }

}  // namespace

// The header states the body's length unless `size` gives another, which makes an atom whose
// header disagrees with its bytes. No padding is added here; whoever places the atom in an object
// or a sequence pads it.
Bytes AtomOf(LV2_URID type, const Bytes& body, std::optional<std::uint32_t> size) {
  Bytes atom;
  Append(atom, LV2_Atom{size.value_or(std::uint32_t(body.size())), type});
  atom.insert(atom.end(), body.begin(), body.end());
  return atom;
}

// The body is an 8-byte head, then the children packed without gaps. Three ints give 8 + 12 = 20
// bytes of body, 28 with the atom's own header. `children` is not checked against `childSize`.
Bytes VectorOf(LV2_URID childType, std::uint32_t childSize, const Bytes& children) {
  Bytes body;
  Append(body, LV2_Atom_Vector_Body{childSize, childType});
  body.insert(body.end(), children.begin(), children.end());
  return AtomOf(Lv2World::Get().Map(LV2_ATOM__Vector), body);
}

Bytes IntVectorOf(const std::vector<std::int32_t>& values) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
  return VectorOf(Lv2World::Get().Map(LV2_ATOM__Int), sizeof(std::int32_t),
                  Bytes(p, p + values.size() * sizeof(std::int32_t)));
}

// Each property is a key, a context of 0, then a whole atom padded to 8 bytes. With an atom:URID
// as value that is 4 + 4 + 12 = 20 bytes, padded to 24. The padding counts towards the object's
// size, the last property's included.
Bytes ObjectOf(LV2_URID otype, const std::vector<std::pair<LV2_URID, Bytes>>& properties) {
  Bytes body;
  Append(body, LV2_Atom_Object_Body{0, otype});
  for (const auto& [key, value] : properties) {
    Append(body, key);
    Append(body, std::uint32_t(0));  // context
    body.insert(body.end(), value.begin(), value.end());
    Pad(body);
  }
  return AtomOf(Lv2World::Get().Map(LV2_ATOM__Object), body);
}

// The property is named by a value of type atom:URID, not by its URI as text; ReadReport expects
// the same form from the plugin.
Bytes PatchSetOf(std::string_view property, const Bytes& value) {
  Lv2World& w = Lv2World::Get();
  const Bytes key = AtomOf(w.Map(LV2_ATOM__URID), BytesOf(w.Map(std::string(property))));
  return ObjectOf(w.Map(LV2_PATCH__Set),
                  {{w.Map(LV2_PATCH__property), key}, {w.Map(LV2_PATCH__value), value}});
}

// Built on the first call and then shared by the hosts in this process, so a URI has the same id
// in each of them.
Lv2World& Lv2World::Get() {
  static Lv2World world;
  return world;
}

// The C callbacks get `this` as their handle, so the world must stay at one address. Ids start at
// 1, since LV2 keeps 0 for "no URID"; unmapping therefore looks at index id - 1 and gives null for
// 0 or an id not handed out.
Lv2World::Lv2World() : world_(lilv_world_new()) {
  map_ = {this, [](LV2_URID_Map_Handle h, const char* uri) {
            return static_cast<Lv2World*>(h)->Map(uri);
          }};
  unmap_ = {this, [](LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
              auto* w = static_cast<Lv2World*>(h);
              return id >= 1 && id <= w->uris_.size() ? w->uris_[id - 1].c_str() : nullptr;
            }};
  lilv_world_load_all(world_);
  LilvNode* uri = lilv_new_uri(world_, std::string(kPluginUri).c_str());
  // Null when lilv did not find the plugin; the Lv2Host constructor checks for that.
  plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
  lilv_node_free(uri);
}

LV2_URID Lv2World::Map(const std::string& uri) {
  // The new id is the number of known URIs plus one, and is dropped if the URI already has one.
  // The URI must be added to uris_ exactly when it is new, or unmapping by index would give the
  // wrong text.
  auto [it, added] = ids_.emplace(uri, LV2_URID(uris_.size() + 1));
  if (added) uris_.push_back(uri);
  return it->second;
}

std::vector<std::string> Lv2World::PresetUris() const {
  LilvNode* preset = lilv_new_uri(world_, LV2_PRESETS__Preset);
  LilvNodes* presets = lilv_plugin_get_related(plugin_, preset);
  std::vector<std::string> uris;
  // The URIs are copied into strings here because the text belongs to the nodes freed below.
  LILV_FOREACH(nodes, i, presets) uris.push_back(lilv_node_as_uri(lilv_nodes_get(presets, i)));
  lilv_nodes_free(presets);
  lilv_node_free(preset);
  return uris;
}

// What the plugin is given at instantiation. The entries point at each other within this struct,
// and the plugin may keep the pointers, so it lives on the heap for as long as the host and is not
// copied. Save, Apply and StateFeatures pass the same list again.
struct Lv2Host::Features {
  LV2_Worker_Schedule schedule;
  LV2_Log_Log log;
  LV2_Feature map, unmap, scheduleFeature, logFeature;
  const LV2_Feature* list[5];
};

// The order matters: the features are filled before the plugin is instantiated with them, ports
// are connected before activation, and the worker thread starts last, when all that it uses is in
// place.
Lv2Host::Lv2Host(double rate, Worker worker, std::chrono::milliseconds latency)
    : w_(Lv2World::Get()),
      worker_(worker),
      events_(kAtomBufferBytes / 8),
      notify_(kAtomBufferBytes / 8),
      notifyCapacity_(kAtomBufferBytes - sizeof(LV2_Atom)),
      latency_(latency),
      features_(std::make_unique<Features>()) {
  if (!w_.plugin()) throw std::runtime_error("urn:thudly:kick is not on LV2_PATH");
  Features& f = *features_;
  f.schedule = {this, Schedule};
  f.log = LogInto(log_);
  f.map = {LV2_URID__map, w_.map()};
  f.unmap = {LV2_URID__unmap, w_.unmap()};
  f.scheduleFeature = {LV2_WORKER__schedule, &f.schedule};
  f.logFeature = {LV2_LOG__log, &f.log};
  f.list[0] = &f.map;
  f.list[1] = &f.unmap;
  f.list[2] = &f.scheduleFeature;
  f.list[3] = &f.logFeature;
  f.list[4] = nullptr;

  instance_ = lilv_plugin_instantiate(w_.plugin(), rate, f.list);
  // A refused instantiation does not throw: it leaves a host without an instance, which the
  // destructor accepts but the running methods do not.
  if (!instance_) return;
  worker_interface_ = static_cast<const LV2_Worker_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
  controls_.resize(lilv_plugin_get_num_ports(w_.plugin()));
  // Fills in each port's default value from the plugin's data, so a test sets only the ports it
  // cares about.
  lilv_plugin_get_port_ranges_float(w_.plugin(), nullptr, nullptr, controls_.data());
  // The plugin keeps these addresses, so controls_ must not be resized from here on. In return, a
  // value written to it is what the plugin reads at its next run, with no further call.
  for (std::uint32_t i = kFirstSliderPort; i < kPortCount; ++i)
    lilv_instance_connect_port(instance_, i, &controls_[i]);
  // Set after the defaults are read, which would otherwise overwrite it.
  controls_[PortOf(Toggle::FreeWheeling)] = worker == Worker::FreeWheeling ? 1 : 0;
  lilv_instance_connect_port(instance_, kEventsPort, events_.data());
  lilv_instance_connect_port(instance_, kNotifyPort, notify_.data());
  lilv_instance_activate(instance_);
  if (worker == Worker::Threaded) thread_ = std::thread(&Lv2Host::WorkerThread, this);
}

// Work still queued is dropped, as jalv drops it: the plugin frees what it holds.
Lv2Host::~Lv2Host() {
  if (!instance_) return;
  if (thread_.joinable()) {
    {
      // Setting the flag under the lock keeps the thread from missing it between testing its
      // condition and going to sleep. The join comes before the instance is freed, since a job in
      // progress still calls into it.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    workCame_.notify_one();
    thread_.join();
  }
  lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
}

void Lv2Host::SetPort(const std::string& symbol, float value) {
  LilvNode* node = lilv_new_string(w_.world(), symbol.c_str());
  const LilvPort* port = lilv_plugin_get_port_by_symbol(w_.plugin(), node);
  lilv_node_free(node);
  // A misspelt symbol throws instead of leaving the test to run with a default.
  if (!port) throw std::invalid_argument("no port " + symbol);
  controls_[lilv_port_get_index(w_.plugin(), port)] = value;
}

void Lv2Host::SetControls(const ControlState& controls) {
  for (const ControlRow& row : kControls)
    SetPort(std::string(row.portSymbol), float(PortValue(row, controls[row.id])));
  // A switch for which the controls give no answer keeps the value its port already has.
  for (const SwitchPort& port : kSwitchPorts)
    if (const std::optional<bool> on = KickSwitch(controls, port.id))
      SetPort(std::string(port.symbol), *on ? 1 : 0);
}

void Lv2Host::AddEvent(std::int64_t frame, Bytes atom) {
  // upper_bound puts an event behind those of the same frame, so they reach the plugin in the
  // order they were added. RunBlock relies on this sorting to stop at the first event that is not
  // yet due.
  auto at = std::upper_bound(pending_.begin(), pending_.end(), frame,
                             [](std::int64_t f, const Event& e) { return f < e.frame; });
  pending_.insert(at, Event{frame, std::move(atom)});
}

void Lv2Host::Midi(std::int64_t frame, const std::vector<std::uint8_t>& bytes) {
  const LV2_Atom head{std::uint32_t(bytes.size()), w_.Map(LV2_MIDI__MidiEvent)};
  Bytes atom(reinterpret_cast<const std::uint8_t*>(&head),
             reinterpret_cast<const std::uint8_t*>(&head) + sizeof head);
  atom.insert(atom.end(), bytes.begin(), bytes.end());
  AddEvent(frame, std::move(atom));
}

void Lv2Host::NoteOn(std::int64_t frame, int note, int velocity) {
  // The bare status byte means the first MIDI channel. Note and velocity are cut to a byte each,
  // without a range check.
  Midi(frame, {LV2_MIDI_MSG_NOTE_ON, std::uint8_t(note), std::uint8_t(velocity)});
}

void Lv2Host::LoadPresetFile(std::int64_t frame, const std::string& path) {
  // The terminating null is part of the atom's body and its size: a path of 10 characters gives a
  // body of 11 bytes.
  const char* text = path.c_str();  // with its null
  AddEvent(frame, PatchSetOf(kPresetFileUri,
                             AtomOf(w_.Map(LV2_ATOM__Path), Bytes(text, text + path.size() + 1))));
}

void Lv2Host::SetNodes(std::int64_t frame, const std::vector<std::int32_t>& xy) {
  AddEvent(frame, PatchSetOf(kNodesUri, IntVectorOf(xy)));
}

void Lv2Host::Ask(std::int64_t frame, std::string_view property) {
  // With an empty property the patch:Get carries no property at all, which is a different request
  // from one naming a property.
  std::vector<std::pair<LV2_URID, Bytes>> properties;
  if (!property.empty())
    properties.emplace_back(w_.Map(LV2_PATCH__property),
                            AtomOf(w_.Map(LV2_ATOM__URID), BytesOf(w_.Map(std::string(property)))));
  AddEvent(frame, ObjectOf(w_.Map(LV2_PATCH__Get), properties));
}

void Lv2Host::AskPresetFile(std::int64_t frame) { Ask(frame, kPresetFileUri); }

void Lv2Host::Play(std::int64_t frame) {
  AddEvent(frame, ObjectOf(w_.Map(std::string(kPlayUri)), {}));
}

// Takes a complete atom, header included, and passes its bytes on unchecked, so a test can send
// one that is malformed.
void Lv2Host::Atom(std::int64_t frame, std::vector<std::uint8_t> atom) {
  AddEvent(frame, std::move(atom));
}

std::vector<float> Lv2Host::Run(std::int64_t frames, std::uint32_t block,
                                std::vector<double>* seconds) {
  std::vector<float> out(std::size_t(frames), 0.0f);
  for (std::int64_t done = 0; done < frames;) {
    // The last block is the shorter remainder: 1000 frames in blocks of 256 run as 256, 256, 256
    // and 232. `block` must be at least 1, or the loop would not advance. `seconds` gets one entry
    // per block.
    const auto n = std::uint32_t(std::min<std::int64_t>(block, frames - done));
    const double took = RunBlock(n, out.data() + done);
    if (seconds) seconds->push_back(took);
    done += n;
  }
  return out;
}

// Runs a single block with these events alone. Their frames are offsets into the block, passed on
// as given, neither sorted nor clamped. Events in pending_ stay there while now_ moves on, so
// those passed over come at frame 0 of the next ordinary block.
std::vector<float> Lv2Host::RunRaw(std::uint32_t n,
                                   const std::vector<std::pair<std::int64_t, Bytes>>& events) {
  Sequence sequence;
  for (const auto& [frame, atom] : events) sequence.emplace_back(frame, &atom);
  std::vector<float> out(n);
  Process(n, out.data(), sequence);
  return out;
}

double Lv2Host::RunBlock(std::uint32_t n, float* out) {
  auto end = pending_.begin();
  Sequence sequence;
  // Absolute frames become offsets into the block, and late ones go to its start. With now_ at 512
  // and a block of 256, frame 600 becomes 88, frame 500 becomes 0, and frame 768 waits for the
  // next block.
  for (; end != pending_.end() && end->frame < now_ + n; ++end)
    sequence.emplace_back(std::max<std::int64_t>(end->frame - now_, 0), &end->atom);
  const double took = Process(n, out, sequence);
  // Only now, because the sequence points at the atoms in pending_ rather than copying them.
  pending_.erase(pending_.begin(), end);
  return took;
}

double Lv2Host::Process(std::uint32_t n, float* out, const Sequence& events) {
  // A buffer of the port's size, or larger for events that need more.
  std::size_t bytes = sizeof(LV2_Atom_Sequence);
  // LV2_Atom_Event already includes an atom header, so this counts 8 bytes per event more than are
  // written. The size is taken from the bytes held, not from what the atom's header claims, which
  // may differ.
  for (const auto& event : events)
    bytes += sizeof(LV2_Atom_Event) + lv2_atom_pad_size(std::uint32_t(event.second->size()));
  // Clears what the last block left. The vector may move when it grows, so the port is connected
  // again afterwards.
  events_.assign(std::max(bytes, kAtomBufferBytes) / 8, 0);
  lilv_instance_connect_port(instance_, kEventsPort, events_.data());
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, w_.map());
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(events_.data()),
                            events_.size() * 8);
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  for (const auto& [frame, atom] : events) {
    lv2_atom_forge_frame_time(&forge, frame);
    // Writes the bytes as they are and pads them to 8. The sequence's own size grows by what was
    // really written, even when an event's header states something else.
    lv2_atom_forge_write(&forge, atom->data(), std::uint32_t(atom->size()));
  }
  lv2_atom_forge_pop(&forge, &sequence);

  auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
  // An LV2 atom output port tells the plugin its capacity in the size field: 65536 - 8 = 65528
  // bytes after the header. It has to be set before each run, because the plugin's output replaces
  // it.
  notify->atom = {notifyCapacity_, w_.Map(LV2_ATOM__Chunk)};
  lilv_instance_connect_port(instance_, kOutPort, out);
  const auto start = std::chrono::steady_clock::now();
  // The timing covers this call alone, not the building of events or the delivery of responses. In
  // free-wheeling it includes the work, which then runs inside the call.
  lilv_instance_run(instance_, n);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Must come before now_ advances, as the reports' frames count from this block's start.
  ReadNotify(now_);
  now_ += n;
  std::deque<Bytes> responses;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but delivered without it: a plugin that schedules more work from
    // work_response comes back into Schedule, which takes the same lock. Delivery is on the thread
    // that calls run, as LV2 requires.
    responses.swap(responses_);
  }
  for (const Bytes& response : responses)
    worker_interface_->work_response(lilv_instance_get_handle(instance_),
                                     std::uint32_t(response.size()), response.data());
  return took.count();
}

void Lv2Host::ReadNotify(std::int64_t start) {
  const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
  LV2_ATOM_SEQUENCE_FOREACH(notify, ev) {
    if (std::optional<Report> report = ReadReport(&ev->body)) {
      report->frame = start + ev->time.frames;
      reports_.push_back(*report);
    } else {
      // A notification that does not read as a report is counted, not thrown, so that a test can
      // check the count afterwards.
      ++malformed_;
    }
  }
}

// A patch:Set of exactly the preset file and a null-terminated path that is
// not empty, or a patch:Put of exactly a body of exactly the nodes (whole x,
// y pairs of atom:Int) and, maybe, the control values (kControlPortCount
// atom:Float).
std::optional<Lv2Host::Report> Lv2Host::ReadReport(const LV2_Atom* atom) const {
  // The size is checked before the cast, so that the object's head is not read from an atom too
  // short to hold one.
  if (atom->type != w_.Map(LV2_ATOM__Object) || atom->size < sizeof(LV2_Atom_Object_Body))
    return std::nullopt;
  const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
  // Counting the properties is what makes "exactly" hold: looking them up by key would pass over
  // an extra one unnoticed.
  auto count = [](const LV2_Atom_Object* o) {
    int properties = 0;
    LV2_ATOM_OBJECT_FOREACH(o, p) { ++properties; }
    return properties;
  };
  // The elements of a vector value of this child type, or nothing.
  auto elements = [&](const LV2_Atom* value, const char* childType) -> std::optional<Bytes> {
    LV2_Atom_Vector_Body head;
    if (!value || value->type != w_.Map(LV2_ATOM__Vector) || value->size < sizeof head)
      return std::nullopt;
    const auto* body = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(value));
    std::memcpy(&head, body, sizeof head);
    // The elements must be 4 bytes each and whole: a value of 20 bytes is the 8-byte head and
    // three elements, one of 22 is refused. A vector with no elements is valid and gives an empty
    // result, unlike a missing one.
    if (head.child_type != w_.Map(childType) || head.child_size != 4 ||
        (value->size - sizeof head) % 4 != 0)
      return std::nullopt;
    return Bytes(body + sizeof head, body + value->size);
  };
  Report report;
  if (object->body.otype == w_.Map(LV2_PATCH__Set)) {
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, w_.Map(LV2_PATCH__property), &property, w_.Map(LV2_PATCH__value),
                        &value, 0);
    if (count(object) != 2 || !property || !value || property->type != w_.Map(LV2_ATOM__URID) ||
        property->size != sizeof(LV2_URID) ||
        reinterpret_cast<const LV2_Atom_URID*>(property)->body != w_.Map(kPresetFileUri.data()) ||
        value->type != w_.Map(LV2_ATOM__Path) || value->size < 2)
      return std::nullopt;
    const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    // Checked before the body is read as a C string, which would otherwise run past the atom. The
    // size of at least 2 above leaves room for one character and the null.
    if (path[value->size - 1] != '\0') return std::nullopt;
    report.path = path;
    return report;
  }
  const LV2_Atom* body = nullptr;
  lv2_atom_object_get(object, w_.Map(LV2_PATCH__body), &body, 0);
  if (object->body.otype != w_.Map(LV2_PATCH__Put) || count(object) != 1 || !body ||
      body->type != w_.Map(LV2_ATOM__Object) || body->size < sizeof(LV2_Atom_Object_Body))
    return std::nullopt;
  const auto* kick = reinterpret_cast<const LV2_Atom_Object*>(body);
  const LV2_Atom* nodes = nullptr;
  const LV2_Atom* controls = nullptr;
  lv2_atom_object_get(kick, w_.Map(kNodesUri.data()), &nodes, w_.Map(kControlsUri.data()),
                      &controls, 0);
  const std::optional<Bytes> xy = elements(nodes, LV2_ATOM__Int);
  // A node is two 4-byte ints, so 24 bytes are three nodes and 20 are refused. If the controls are
  // absent the nodes must be the only property, so one with an unknown key is refused too.
  if (!xy || xy->size() % 8 != 0 || count(kick) != (controls ? 2 : 1)) return std::nullopt;
  // Set even for an empty list, which tells a report of no nodes from a report of a path.
  report.nodes.emplace(xy->size() / 8);
  std::memcpy(report.nodes->data(), xy->data(), xy->size());
  if (controls) {
    const std::optional<Bytes> values = elements(controls, LV2_ATOM__Float);
    if (!values || values->size() != kControlPortCount * sizeof(float)) return std::nullopt;
    report.controls.emplace(kControlPortCount);
    std::memcpy(report.controls->data(), values->data(), values->size());
  }
  return report;
}

// One entry for each report with nodes: the path from the report right after it if that has the
// same frame, else an empty string. Nodes at frame 0, a path at 0 and nodes at 64 give that path,
// then "".
std::vector<std::string> Lv2Host::ReportedPaths() const {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < reports_.size(); ++i) {
    if (!reports_[i].nodes) continue;
    const bool withPath = i + 1 < reports_.size() && reports_[i + 1].path &&
                          reports_[i + 1].frame == reports_[i].frame;
    paths.push_back(withPath ? *reports_[i + 1].path : "");
  }
  return paths;
}

// Does the queued jobs in order on the calling thread. The queue is emptied under the lock, but
// the work runs without it, since Respond takes the same lock.
void Lv2Host::RunWorker() {
  std::deque<Bytes> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(work_);
  }
  for (const Bytes& job : work)
    worker_interface_->work(lilv_instance_get_handle(instance_), Respond, this,
                            std::uint32_t(job.size()), job.data());
}

void Lv2Host::WorkerThread() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workCame_.wait(lock, [this] { return stop_ || !work_.empty(); });
    // Tested before the queue, so jobs still waiting at shutdown are not started.
    if (stop_) return;
    const Bytes job = std::move(work_.front());
    work_.pop_front();
    // The lock is released for the delay and the work: Schedule can go on queueing meanwhile, and
    // Respond needs the lock itself. The job was moved out first, so changes to the queue do not
    // touch it.
    lock.unlock();
    std::this_thread::sleep_for(latency_);
    worker_interface_->work(lilv_instance_get_handle(instance_), Respond, this,
                            std::uint32_t(job.size()), job.data());
    lock.lock();
  }
}

LV2_Worker_Status Lv2Host::Schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                    const void* data) {
  auto* self = static_cast<Lv2Host*>(handle);
  // While refusals_ is above zero, each call uses one up and reports a full queue, so a test can
  // see how the plugin copes with that.
  if (self->refusals_ > 0) {
    --self->refusals_;
    return LV2_WORKER_ERR_NO_SPACE;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  {
    std::lock_guard lock(self->mutex_);
    // The bytes are copied, as the plugin's buffer need hold them only during this call.
    self->work_.emplace_back(bytes, bytes + size);
  }
  self->workCame_.notify_one();
  // The job is finished before the plugin's schedule call returns, so its response is ready when
  // Process collects them at the end of the same block.
  if (self->worker_ == Worker::FreeWheeling) self->RunWorker();
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2Host::Respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                   const void* data) {
  auto* self = static_cast<Lv2Host*>(handle);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Only queues a copy; Process hands it to the plugin after a run, whichever thread the work was
  // on.
  std::lock_guard lock(self->mutex_);
  self->responses_.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

const void* Lv2Host::GetPortValue(const char* symbol, void* self, std::uint32_t* size,
                                  std::uint32_t* type) {
  auto* host = static_cast<Lv2Host*>(self);
  LilvNode* node = lilv_new_string(host->w_.world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(host->w_.plugin(), node);
  lilv_node_free(node);
  if (!port) return nullptr;
  *size = sizeof(float);
  *type = host->w_.Map(LV2_ATOM__Float);
  // Points into controls_ itself, so lilv reads the value the plugin is connected to. An unknown
  // symbol gives null above, with size and type left unset.
  return &host->controls_[lilv_port_get_index(host->w_.plugin(), port)];
}

void Lv2Host::SetPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                           std::uint32_t type) {
  auto* host = static_cast<Lv2Host*>(self);
  // Another type throws instead of being converted.
  if (type != host->w_.Map(LV2_ATOM__Float) || size != sizeof(float))
    throw std::runtime_error(std::string("port value not a float: ") + symbol);
  float v;
  std::memcpy(&v, value, sizeof v);
  host->SetPort(symbol, v);
}

LilvState* Lv2Host::Save(const std::string& dir) {
  // An empty `dir` becomes null, meaning no directory; otherwise one folder serves for copies,
  // links and the saved state alike. The caller owns the returned state and frees it with
  // lilv_state_free.
  const char* d = dir.empty() ? nullptr : dir.c_str();
  return lilv_state_new_from_instance(w_.plugin(), instance_, w_.map(), nullptr, d, d, d,
                                      GetPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                      features_->list);
}

void Lv2Host::Apply(const LilvState* state) {
  // The port values come back through SetPortValue into controls_, the rest through the plugin's
  // own restore.
  lilv_state_restore(state, instance_, SetPortValue, this, 0, features_->list);
}

// The mapPath of a host with a session folder: paths relative to it.
struct Lv2Host::SessionFeatures {
  explicit SessionFeatures(const std::string& dir) : folder(dir) {}
  std::filesystem::path folder;
  // Holds `this`, and the feature below holds this member's address, so the object must not be
  // copied or moved while in use.
  LV2_State_Map_Path map{this, Abstract, Absolute};
  LV2_Feature feature{LV2_STATE__mapPath, &map};

  static char* Abstract(LV2_State_Map_Path_Handle self, const char* path) {
    const auto& folder = static_cast<SessionFeatures*>(self)->folder;
    // With folder /s, /s/a/k.wav becomes a/k.wav and /x/k.wav becomes ../x/k.wav. This works on
    // the text alone, without looking at the disk. The result is allocated with strdup, and the
    // receiver has to free it.
    return strdup(std::filesystem::path(path).lexically_relative(folder).c_str());
  }
  static char* Absolute(LV2_State_Map_Path_Handle self, const char* path) {
    const auto& folder = static_cast<SessionFeatures*>(self)->folder;
    // A path that is already absolute replaces the folder when joined, so it comes back as itself,
    // only normalised.
    return strdup((folder / path).lexically_normal().c_str());
  }
};

std::vector<const LV2_Feature*> Lv2Host::StateFeatures(SessionFeatures& session) {
  std::vector<const LV2_Feature*> list;
  for (const LV2_Feature* const* f = features_->list; *f; ++f) list.push_back(*f);
  // An empty folder means a host without mapPath, so the plugin is not offered the feature. The
  // list points into `session`, which must outlive it.
  if (!session.folder.empty()) list.push_back(&session.feature);
  list.push_back(nullptr);
  return list;
}

Lv2Host::StateValues Lv2Host::SaveValues(const std::string& session) {
  // Asks the plugin for its state interface directly, so a test sees the raw keys, types and flags
  // without lilv in between.
  const auto* state = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  StateValues values;
  const LV2_State_Store_Function store = [](LV2_State_Handle handle, std::uint32_t key,
                                            const void* value, std::size_t size, std::uint32_t type,
                                            std::uint32_t flags) {
    // Copied at once, since the plugin's value need not last beyond the call. A key stored twice
    // keeps its later value.
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    (*static_cast<StateValues*>(handle))[key] = {type, flags, {bytes, bytes + size}};
    return LV2_STATE_SUCCESS;
  };
  SessionFeatures paths(session);
  state->save(lilv_instance_get_handle(instance_), store, &values, 0, StateFeatures(paths).data());
  return values;
}

void Lv2Host::RestoreValues(const StateValues& values, const std::string& session) {
  const auto* state = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  const LV2_State_Retrieve_Function retrieve = [](LV2_State_Handle handle, std::uint32_t key,
                                                  std::size_t* size, std::uint32_t* type,
                                                  std::uint32_t* flags) -> const void* {
    const auto& all = *static_cast<const StateValues*>(handle);
    const auto it = all.find(key);
    // Null tells the plugin that the state has no such key, which is how a test leaves a value
    // out.
    if (it == all.end()) return nullptr;
    *size = it->second.bytes.size();
    *type = it->second.type;
    *flags = it->second.flags;
    return it->second.bytes.data();
  };
  // Each value in a block of its own size, so that a read past it is caught.
  StateValues exact;
  // These copies must live until restore returns, because the retrieve callback hands out pointers
  // into them.
  for (const auto& [key, value] : values)
    exact[key] = {value.type, value.flags, {value.bytes.begin(), value.bytes.end()}};
  SessionFeatures paths(session);
  state->restore(lilv_instance_get_handle(instance_), retrieve, &exact, 0,
                 StateFeatures(paths).data());
}

}  // namespace thudly::lv2
