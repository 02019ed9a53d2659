// The LV2 instrument: every note-on plays the kick of the ports' settings
// and the node list, from the event's frame.
//
// The node list and the preset file the nodes came from are patch messages
// on the atom ports: a patch:Set changes either (hosts are offered only the
// preset file, as a file chooser; the node list is the editor's), and a
// patch:Get asks for the report. The plugin reports the kick on the notify
// port after every change and restore, and when asked: a patch:Put of the
// nodes, with the control values after a restore or a patch:Get, so that
// an editor shows a host's preset whole; then, when the nodes came from a
// preset file, a patch:Set of its path. A message of type #play plays the
// kick of the settings, as the editor's "Kick" does.
//
// Threads: run() (the audio thread) never allocates, locks, reads a file or
// renders. A change of the settings or of the nodes is one job for the
// worker, which stores the nodes, renders a KickSet and publishes it in the
// slot `ready_`; run() adopts it at the start of each block and before each
// note-on. A kick set passes from hand to hand; after instantiate() only
// the worker makes or frees one:
//
//        worker                 run()                  run()
//   render ──> ready_ ──adopt──> playing_ ──newer──> retired_
//                 │                                     │ no voice plays it,
//                 │ a newer render                      │ a slot is free
//                 ▼                                     ▼
//              freed  <──────── worker: Collect ─── graveyard_
//
// While the host free-wheels it keeps no time, so run() then waits (within
// a bound) for the worker: every note plays the settings in effect at its
// frame, however the host runs its worker. Otherwise run() never waits, and
// a note plays the last complete kick.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/io/preset.h"
#include "lv2/instrument/kick_set.h"
#include "lv2/instrument/kick_voices.h"
#include "lv2/interface/patch_atoms.h"
#include "lv2/interface/ports.h"
#include "lv2/interface/uris.h"

namespace thudly::lv2 {

namespace {

// A retrigger's fade of the kick that was playing: short enough to leave
// the new kick's attack alone, long enough not to click.
constexpr double kFadeSeconds = 0.005;

// The longest run() waits for the worker in one block while free-wheeling:
// far more than the longest key-tracked render, and a bound for a host that
// runs its worker only after run() returns.
constexpr std::chrono::seconds kFreeWheelWait{2};

// The bytes of an object's property whose value has a body of `bytes`:
// key, value's header and body, padded.
std::uint32_t PropertyBytes(std::uint32_t bytes) {
  return std::uint32_t(sizeof(LV2_Atom_Property_Body)) + lv2_atom_pad_size(bytes);
}

// The bytes of an event on the notify port: its frame and an object whose
// properties take `properties`.
std::uint32_t ObjectEventBytes(std::uint32_t properties) {
  return std::uint32_t(sizeof(std::int64_t) + sizeof(LV2_Atom_Object)) + properties;
}

std::uint32_t VectorBytes(std::uint32_t elementBytes) {
  return std::uint32_t(sizeof(LV2_Atom_Vector_Body)) + elementBytes;
}

// Messages to the worker and its answers are atoms of the plugin's own
// types, framed as LV2's eg-sampler frames its own. A render carries the
// ports' settings. A change of the nodes carries them too, then a preset
// file's path or a NodeList, and is one job: the worker stores the nodes and
// renders, ready for the next block. A collection of the graveyard carries
// nothing. A change is answered with the NodeList in effect and the preset
// file's path (empty: none), or an empty NodeList when nothing changed (a
// file that could not be read).
struct WorkTypes {
  explicit WorkTypes(LV2_URID_Map* map) {
    auto m = [map](std::string_view name) {
      return map->map(map->handle, (std::string(kPluginUri) + "#" + std::string(name)).c_str());
    };
    render = m("render");
    loadPreset = m("loadPreset");
    setNodes = m("setNodes");
    collect = m("collect");
    nodesInEffect = m("nodesInEffect");
  }
  LV2_URID render, loadPreset, setNodes, collect, nodesInEffect;
};

// What a render takes from the ports.
struct KickSettings {
  ControlState controls;
  bool keyTracking = false;
  bool operator==(const KickSettings&) const = default;
};

// A render, and the start of a change of the nodes.
struct WorkHead {
  LV2_Atom atom{};
  KickSettings settings;
};

struct NodesWork {
  WorkHead head;
  NodeList nodes;
};

// The atom header of a message of `type` whose whole is `bytes` long.
LV2_Atom AtomHead(LV2_URID type, std::size_t bytes) {
  return {std::uint32_t(bytes - sizeof(LV2_Atom)), type};
}

// Frees a path that the host's mapPath made.
void FreeHostPath(const LV2_Feature* const* features, char* path) {
  auto* free = static_cast<LV2_State_Free_Path*>(lv2_features_data(features, LV2_STATE__freePath));
  if (free)
    free->free_path(free->handle, path);
  else
    std::free(path);
}

// The node list as a state value: an atom:Vector body of atom:Int, x0 y0 x1 y1 ...
std::string NodesValue(const NodeList& nodes, LV2_URID atomInt) {
  const LV2_Atom_Vector_Body head{sizeof(std::int32_t), atomInt};
  std::string value(reinterpret_cast<const char*>(&head), sizeof head);
  value.append(reinterpret_cast<const char*>(nodes.begin()),
               nodes.Size() * sizeof(Envelope::Pixel));
  return value;
}

// Any list of pixels, brought within the node list's invariants.
NodeList ValidNodes(const NodeList& nodes) {
  Envelope grid;
  grid.SetNodes(nodes.Vector());
  return NodeList::Of(NodePixels(grid));
}

class Plugin {
 public:
  Plugin(std::int32_t rate, LV2_URID_Map* map, LV2_Worker_Schedule* schedule, LV2_Log_Logger logger)
      : rate_(rate),
        uris_(map),
        work_(map),
        schedule_(schedule),
        logger_(logger),
        voices_(std::int32_t(std::lround(rate * kFadeSeconds))) {
    lv2_atom_forge_init(&forge_, map);
    const KickState init = InitKick();
    nodes_ = shownNodes_ = NodeList::Of(init.nodes);
    requested_.controls = init.controls;
    playing_ = RenderKickSet(init, false, rate_).release();
  }

  // The host may drop work still queued (jalv does): the graveyard may hold sets.
  ~Plugin() {
    delete playing_;
    delete ready_.exchange(nullptr);
    for (KickSet* set : retired_) delete set;
    for (std::atomic<KickSet*>& slot : graveyard_) delete slot.exchange(nullptr);
  }

  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  void Connect(std::uint32_t port, void* data) {
    if (port == kEventsPort) {
      events_ = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port == kNotifyPort) {
      notify_ = static_cast<LV2_Atom_Sequence*>(data);
    } else if (port == kOutPort) {
      out_ = static_cast<float*>(data);
    } else if (port < kPortCount) {
      ports_[port] = static_cast<const float*>(data);
    }
  }

  void Activate() { voices_.Silence(); }

  void Run(std::uint32_t n);

  LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         std::uint32_t size, const void* data);
  LV2_Worker_Status WorkResponse(std::uint32_t size, const void* data);

  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                        const LV2_Feature* const* features);
  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                           const LV2_Feature* const* features);

 private:
  // Audio thread.
  void Update();
  bool Schedule(const void* work, std::size_t size);
  bool SendJob(const void* work, std::size_t size);
  void WaitForJobs();
  void RequestRender();
  KickSettings SettingsFromPorts();
  void AdoptReady();
  void FreeRetired();
  void OnMidi(const std::uint8_t* message, std::uint32_t size);
  void OnObject(const LV2_Atom_Object* object, std::uint32_t frame);
  void StartKick(int note, float gain);
  void ReportParams(std::uint32_t frame);
  void WriteKick(std::uint32_t frame);
  void WritePresetFile(std::uint32_t frame);
  ControlValues ControlValuesInEffect() const;
  bool SwitchIsOn(Toggle s) const { return SwitchOn(s, *ports_[PortOf(s)]); }

  // Worker thread.
  void Render(const KickSettings& settings);
  std::optional<NodeList> LoadPreset(std::string_view path);
  void Answer(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
              const NodeList& nodes, std::string_view path);

  // The worker and the state: the nodes in effect, validated, and the
  // preset file they came from (empty: none).
  NodeList StoreNodes(const NodeList& nodes, std::string path);

  const std::int32_t rate_;
  const Uris uris_;
  const WorkTypes work_;
  LV2_Worker_Schedule* const schedule_;
  LV2_Log_Logger logger_;

  // The audio thread's own.
  const float* ports_[kPortCount] = {};
  const LV2_Atom_Sequence* events_ = nullptr;
  LV2_Atom_Sequence* notify_ = nullptr;
  float* out_ = nullptr;
  LV2_Atom_Forge forge_;
  KickVoices voices_;
  KickSet* playing_ = nullptr;  // the newest kick set adopted; notes start its kicks
  // Kick sets still sounding, or waiting for a free graveyard slot.
  std::array<KickSet*, 8> retired_{};
  bool collect_ = false;    // the graveyard holds sets the worker was not yet told of
  KickSettings requested_;  // the last render asked for
  // The control ports' values when the settings were last worked out from
  // them, bit for bit, and those settings: a block that changes no port
  // (nearly every block) costs a comparison, not a slider position per port.
  std::array<float, kControlPortCount> portsRead_{};
  KickSettings settingsRead_;
  bool settingsReadValid_ = false;
  std::uint32_t requestedNodes_ = 0;
  bool renderAgain_ = false;  // the last render failed: ask for it again
  // Jobs that change the kick (renders and changes of the nodes) sent to the worker.
  std::uint32_t jobsSent_ = 0;
  // A change of the nodes (a preset load or a set) that the worker could
  // not take yet, as its message; sent again each block. A newer change
  // replaces it.
  std::array<char, std::max(sizeof(WorkHead) + kMaxPath, sizeof(NodesWork))> nodesJob_{};
  std::size_t nodesJobSize_ = 0;
  // The parameters in effect, for patch:Get: the nodes, validated, and the
  // preset file they came from.
  NodeList shownNodes_;
  std::array<char, kMaxPath> path_{};
  std::size_t pathLength_ = 0;
  bool reportParams_ = false;                        // due on the notify port
  bool reportControls_ = false;                      // in the next report
  std::chrono::steady_clock::time_point waitUntil_;  // while free-wheeling
  bool workerBehind_ = false;                        // a free-wheeling wait for the worker ran out

  // Between the threads.
  std::atomic<KickSet*> ready_{nullptr};              // the newest render, not yet adopted
  std::atomic<std::uint32_t> jobsDone_{0};            // of jobsSent_, those the worker finished
  std::atomic<bool> renderFailed_{false};             // set by the worker
  std::atomic<std::uint32_t> nodesVersion_{0};        // counts restores of nodes_
  std::array<std::atomic<KickSet*>, 8> graveyard_{};  // filled by run(), emptied by the worker

  // The worker's and the state's; never touched in run().
  std::mutex mutex_;
  NodeList nodes_;
  std::string presetPath_;
};

// --- audio thread ----------------------------------------------------------

void Plugin::Run(std::uint32_t n) {
  const std::uint32_t capacity = notify_->atom.size;
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(notify_), capacity);
  LV2_Atom_Forge_Frame notifyFrame;
  lv2_atom_forge_sequence_head(&forge_, &notifyFrame, 0);

  // A render that failed is asked for again, once a block.
  if (renderFailed_.exchange(false, std::memory_order_acquire)) renderAgain_ = true;
  if (SwitchIsOn(Toggle::FreeWheeling))
    waitUntil_ = std::chrono::steady_clock::now() + kFreeWheelWait;
  Update();
  if (reportParams_) ReportParams(0);
  std::uint32_t done = 0;
  const char* end = reinterpret_cast<const char*>(&events_->body) + events_->atom.size;
  LV2_ATOM_SEQUENCE_FOREACH(events_, ev) {
    // An event that does not fit in the sequence ends it: nothing after it
    // can be trusted.
    const char* body = reinterpret_cast<const char*>(ev + 1);
    if (body > end || ev->body.size > std::size_t(end - body)) break;
    // Events out of order or past the block play at once.
    const std::uint32_t frame = std::uint32_t(std::clamp<std::int64_t>(ev->time.frames, done, n));
    voices_.Mix(out_ + done, frame - done);
    done = frame;
    if (ev->body.type == uris_.midiEvent) {
      OnMidi(reinterpret_cast<const std::uint8_t*>(body), ev->body.size);
    } else if (lv2_atom_forge_is_object_type(&forge_, ev->body.type) &&
               ev->body.size >= sizeof(LV2_Atom_Object_Body)) {
      OnObject(reinterpret_cast<const LV2_Atom_Object*>(&ev->body), frame);
    }
  }
  voices_.Mix(out_ + done, n - done);
  lv2_atom_forge_pop(&forge_, &notifyFrame);
  FreeRetired();
}

void Plugin::Update() {
  const bool freeWheeling = SwitchIsOn(Toggle::FreeWheeling);
  if (nodesJobSize_ > 0) {
    // The job renders with the settings as they are when it goes.
    WorkHead head;
    std::memcpy(&head, nodesJob_.data(), sizeof head);
    head.settings = SettingsFromPorts();  // the atom's header is in place
    std::memcpy(nodesJob_.data(), &head, sizeof head);
    if (SendJob(nodesJob_.data(), nodesJobSize_)) {
      nodesJobSize_ = 0;
      requested_ = head.settings;
    }
  }
  // Free-wheeling: the jobs in flight first, then the render of the
  // settings as they are now, adopted before any note of this block.
  if (freeWheeling) WaitForJobs();
  RequestRender();
  if (freeWheeling) WaitForJobs();
  AdoptReady();
}

bool Plugin::Schedule(const void* work, std::size_t size) {
  return schedule_->schedule_work(schedule_->handle, std::uint32_t(size), work) ==
         LV2_WORKER_SUCCESS;
}

bool Plugin::SendJob(const void* work, std::size_t size) {
  if (!Schedule(work, size)) return false;
  ++jobsSent_;
  return true;
}

void Plugin::WaitForJobs() {
  // A worker that let one wait run out is not waited for again until it has
  // caught up: a host that never runs it while free-wheeling costs one wait,
  // not one a block.
  if (workerBehind_ && jobsDone_.load(std::memory_order_acquire) != jobsSent_) return;
  workerBehind_ = false;
  while (jobsDone_.load(std::memory_order_acquire) != jobsSent_) {
    if (std::chrono::steady_clock::now() >= waitUntil_) {
      workerBehind_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void Plugin::RequestRender() {
  // One job at a time: a change made while one runs goes next, as the
  // settings are then.
  if (jobsDone_.load(std::memory_order_acquire) != jobsSent_) return;
  const WorkHead work{AtomHead(work_.render, sizeof(WorkHead)), SettingsFromPorts()};
  const std::uint32_t nodes = nodesVersion_.load(std::memory_order_acquire);
  if (work.settings == requested_ && nodes == requestedNodes_ && !renderAgain_) return;
  if (!SendJob(&work, sizeof work)) return;
  requested_ = work.settings;
  requestedNodes_ = nodes;
  renderAgain_ = false;
}

KickSettings Plugin::SettingsFromPorts() {
  std::array<float, kControlPortCount> now;
  for (std::uint32_t i = 0; i < kControlPortCount; ++i) now[i] = *ports_[kFirstSliderPort + i];
  // Bits, not ==: a NaN is then the same value as itself.
  if (!settingsReadValid_ || std::memcmp(now.data(), portsRead_.data(), sizeof now) != 0) {
    settingsRead_ = {ControlsFromPorts(ports_), SwitchIsOn(Toggle::KeyTracking)};
    portsRead_ = now;
    settingsReadValid_ = true;
  }
  return settingsRead_;
}

void Plugin::AdoptReady() {
  auto free = std::find(retired_.begin(), retired_.end(), nullptr);
  if (free == retired_.end()) return;  // adopted once FreeRetired makes room
  if (KickSet* set = ready_.exchange(nullptr, std::memory_order_acq_rel)) {
    *free = playing_;
    playing_ = set;
  }
}

void Plugin::FreeRetired() {
  // Only the worker empties a slot: one seen empty here stays empty.
  auto slot = graveyard_.begin();
  for (KickSet*& set : retired_) {
    if (!set || voices_.Uses(set)) continue;
    slot = std::find_if(slot, graveyard_.end(), [](const std::atomic<KickSet*>& s) {
      return !s.load(std::memory_order_acquire);
    });
    if (slot == graveyard_.end()) break;  // the rest wait for the next block
    slot->store(std::exchange(set, nullptr), std::memory_order_release);
    collect_ = true;
  }
  const LV2_Atom collect = AtomHead(work_.collect, sizeof(LV2_Atom));
  if (collect_ && Schedule(&collect, sizeof collect)) collect_ = false;
}

void Plugin::OnMidi(const std::uint8_t* message, std::uint32_t size) {
  // A note-on with velocity 0 is a note-off; note-offs do nothing.
  if (size != 3 || lv2_midi_message_type(message) != LV2_MIDI_MSG_NOTE_ON) return;
  const std::uint8_t note = message[1], velocity = message[2];
  if (note > 127 || velocity == 0 || velocity > 127) return;
  StartKick(SwitchIsOn(Toggle::KeyTracking) ? note : -1,
            SwitchIsOn(Toggle::Velocity) ? float(velocity) / 127.0f : 1.0f);
}

void Plugin::StartKick(int note, float gain) {
  AdoptReady();  // a render finished since the block began
  voices_.Start(playing_->For(note), gain, playing_);
}

void Plugin::OnObject(const LV2_Atom_Object* object, std::uint32_t frame) {
  // The editor's "Kick": the kick of the settings, whatever the switches.
  if (object->body.otype == uris_.play) {
    StartKick(-1, 1.0f);
    return;
  }
  const LV2_Atom* property = PropertyOf(object, uris_.patchProperty);
  const LV2_Atom* value = PropertyOf(object, uris_.patchValue);
  LV2_URID key = 0;  // the parameter, when one of ours
  if (property && property->type == uris_.atomUrid && property->size >= sizeof key) {
    std::memcpy(&key, property + 1, sizeof key);
    if (key != uris_.nodes && key != uris_.presetFile) key = 0;
  }
  if (object->body.otype == uris_.patchGet) {
    if (property && !key) return;
    reportControls_ = true;
    ReportParams(frame);
    return;
  }
  if (object->body.otype != uris_.patchSet || !key || !value) return;
  // The value lies inside the object (PropertyOf), the object inside the sequence.
  const char* bytes = reinterpret_cast<const char*>(value + 1);
  // A newer change of the nodes replaces one the worker has not taken yet.
  if (key == uris_.presetFile && value->type == uris_.atomPath) {
    // The path's bytes and its null.
    const std::size_t length = strnlen(bytes, value->size);
    if (length == 0 || length == value->size || length > kMaxPath) return;
    const WorkHead head{AtomHead(work_.loadPreset, sizeof head + length), {}};
    std::memcpy(nodesJob_.data(), &head, sizeof head);
    std::memcpy(nodesJob_.data() + sizeof head, bytes, length);
    nodesJobSize_ = sizeof head + length;
  } else if (key == uris_.nodes) {
    const std::optional<NodeList> nodes = ReadNodeList(uris_, bytes, value->size, value->type);
    if (!nodes) return;
    const NodesWork work{{AtomHead(work_.setNodes, sizeof(NodesWork)), {}}, *nodes};
    std::memcpy(nodesJob_.data(), &work, sizeof work);
    nodesJobSize_ = sizeof work;
  } else {
    return;
  }
  Update();  // sends it; free-wheeling, the next notes play its nodes
}

// The report, whole or not at all: with no room on the notify port for all
// of it, it goes out at the start of the next block. No preset file is no
// patch:Set at all: hosts show an empty path as a broken file name.
void Plugin::ReportParams(std::uint32_t frame) {
  const std::uint32_t nodes =
      PropertyBytes(VectorBytes(sizeof(Envelope::Pixel) * shownNodes_.Size()));
  const std::uint32_t controls =
      reportControls_ ? PropertyBytes(VectorBytes(sizeof(ControlValues))) : 0;
  std::uint32_t needed =
      ObjectEventBytes(PropertyBytes(sizeof(LV2_Atom_Object_Body) + nodes + controls));
  if (pathLength_ > 0)
    needed += ObjectEventBytes(PropertyBytes(sizeof(LV2_URID)) +
                               PropertyBytes(std::uint32_t(pathLength_ + 1)));
  reportParams_ = forge_.size - forge_.offset < needed;
  if (reportParams_) return;
  WriteKick(frame);
  if (pathLength_ > 0) WritePresetFile(frame);
  reportControls_ = false;
}

// A patch:Put, not a patch:Set: hosts take a patch:Set of a property they
// were not offered for an error, and pass over the body of a patch:Put.
void Plugin::WriteKick(std::uint32_t frame) {
  LV2_Atom_Forge_Frame put, body;
  lv2_atom_forge_frame_time(&forge_, frame);
  lv2_atom_forge_object(&forge_, &put, 0, uris_.patchPut);
  lv2_atom_forge_key(&forge_, uris_.patchBody);
  lv2_atom_forge_object(&forge_, &body, 0, 0);
  lv2_atom_forge_key(&forge_, uris_.nodes);
  ForgeNodeList(&forge_, uris_, shownNodes_);
  if (reportControls_) {
    const ControlValues values = ControlValuesInEffect();
    lv2_atom_forge_key(&forge_, uris_.controls);
    lv2_atom_forge_vector(&forge_, sizeof(float), uris_.atomFloat, values.size(), values.data());
  }
  lv2_atom_forge_pop(&forge_, &body);
  lv2_atom_forge_pop(&forge_, &put);
}

void Plugin::WritePresetFile(std::uint32_t frame) {
  LV2_Atom_Forge_Frame set;
  lv2_atom_forge_frame_time(&forge_, frame);
  lv2_atom_forge_object(&forge_, &set, 0, uris_.patchSet);
  lv2_atom_forge_key(&forge_, uris_.patchProperty);
  lv2_atom_forge_urid(&forge_, uris_.presetFile);
  lv2_atom_forge_key(&forge_, uris_.patchValue);
  lv2_atom_forge_path(&forge_, path_.data(), std::uint32_t(pathLength_));
  lv2_atom_forge_pop(&forge_, &set);
}

// The control inputs as the plugin plays them: each slider's value at its
// nearest position, each switch on (1) or off (0).
ControlValues Plugin::ControlValuesInEffect() const {
  ControlValues values;
  for (const ControlRow& row : kControls)
    values[PortOf(row.id) - kFirstSliderPort] =
        float(PortValue(row, PositionOf(row, *ports_[PortOf(row.id)])));
  for (const SwitchPort& port : kSwitchPorts)
    values[PortOf(port.id) - kFirstSliderPort] = SwitchIsOn(port.id) ? 1.0f : 0.0f;
  return values;
}

LV2_Worker_Status Plugin::WorkResponse(std::uint32_t size, const void* data) {
  // An answer with no nodes (a failed load) reports the parameters in
  // effect, over the path the host sent.
  LV2_Atom atom;
  NodeList nodes;
  if (size < sizeof atom + sizeof nodes) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&atom, data, sizeof atom);
  if (atom.type != work_.nodesInEffect || atom.size != size - sizeof atom)
    return LV2_WORKER_ERR_UNKNOWN;
  const char* body = static_cast<const char*>(data) + sizeof atom;
  std::memcpy(&nodes, body, sizeof nodes);
  if (nodes.Size() > 0) {
    shownNodes_ = nodes;
    pathLength_ = std::min<std::size_t>(atom.size - sizeof nodes, kMaxPath);
    std::memcpy(path_.data(), body + sizeof nodes, pathLength_);
  }
  reportParams_ = true;
  return LV2_WORKER_SUCCESS;
}

// --- worker ----------------------------------------------------------------

LV2_Worker_Status Plugin::Work(LV2_Worker_Respond_Function respond,
                               LV2_Worker_Respond_Handle handle, std::uint32_t size,
                               const void* data) {
  // Only whole atoms of the plugin's own types.
  LV2_Atom atom;
  if (size < sizeof atom) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&atom, data, sizeof atom);
  if (atom.size != size - sizeof atom) return LV2_WORKER_ERR_UNKNOWN;
  const LV2_URID type = atom.type;
  WorkHead head;
  if (type != work_.collect) {
    if (size < sizeof head) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&head, data, sizeof head);
  }
  if (type == work_.render && size == sizeof head) {
    Render(head.settings);
    jobsDone_.fetch_add(1, std::memory_order_release);
  } else if (type == work_.collect) {
    for (std::atomic<KickSet*>& slot : graveyard_)
      delete slot.exchange(nullptr, std::memory_order_acq_rel);
  } else if (type == work_.loadPreset) {
    const std::string_view path(static_cast<const char*>(data) + sizeof head, size - sizeof head);
    const std::optional<NodeList> nodes = LoadPreset(path);
    // Also when the load failed: the settings may have changed with it.
    Render(head.settings);
    jobsDone_.fetch_add(1, std::memory_order_release);
    Answer(respond, handle, nodes.value_or(NodeList{}), path);
  } else if (type == work_.setNodes && size == sizeof(NodesWork)) {
    NodesWork work;
    std::memcpy(&work, data, sizeof work);
    NodeList nodes;
    try {
      // Nodes set so come from no preset file.
      nodes = StoreNodes(ValidNodes(work.nodes), {});
    } catch (const std::exception& e) {
      lv2_log_error(&logger_, "thudly: no memory for the nodes (%s)\n", e.what());
    }
    Render(head.settings);
    jobsDone_.fetch_add(1, std::memory_order_release);
    Answer(respond, handle, nodes, {});
  } else {
    return LV2_WORKER_ERR_UNKNOWN;
  }
  return LV2_WORKER_SUCCESS;
}

void Plugin::Answer(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                    const NodeList& nodes, std::string_view path) {
  std::array<char, sizeof(LV2_Atom) + sizeof nodes + kMaxPath> answer;
  const std::size_t length = nodes.Size() > 0 ? std::min(path.size(), kMaxPath) : 0;
  const std::size_t bytes = sizeof(LV2_Atom) + sizeof nodes + length;
  const LV2_Atom atom = AtomHead(work_.nodesInEffect, bytes);
  std::memcpy(answer.data(), &atom, sizeof atom);
  std::memcpy(answer.data() + sizeof atom, &nodes, sizeof nodes);
  path.copy(answer.data() + sizeof atom + sizeof nodes, length);
  respond(handle, std::uint32_t(bytes), answer.data());
}

void Plugin::Render(const KickSettings& settings) {
  try {
    NodeList nodes;
    {
      std::lock_guard lock(mutex_);
      nodes = nodes_;
    }
    const KickState state{settings.controls, nodes.Vector()};
    KickSet* set = RenderKickSet(state, settings.keyTracking, rate_).release();
    // In the slot, not through respond(): a host calls work_response() only
    // after run() returns, also when it runs the worker in place to bounce
    // (Ardour), and a free-wheeling run() must play the set from a note later
    // in the same block. A response only when not free-wheeling would be a
    // second hand-over, too late for a render in flight as free-wheeling
    // starts.
    delete ready_.exchange(set, std::memory_order_acq_rel);  // one run() never saw
  } catch (const std::exception& e) {
    lv2_log_error(&logger_, "thudly: no memory for the kick (%s)\n", e.what());
    renderFailed_.store(true, std::memory_order_release);
  }
}

std::optional<NodeList> Plugin::LoadPreset(std::string_view bytes) {
  // Only the nodes: the controls are the host's ports. The reader takes any
  // content, within the node list's rules; only a file it cannot read at
  // all fails.
  try {
    const std::string path(bytes);
    return StoreNodes(NodeList::Of(ReadPresetFile(path).nodes), path);
  } catch (const std::exception& e) {
    lv2_log_error(&logger_, "thudly: %s\n", e.what());
    return std::nullopt;
  }
}

NodeList Plugin::StoreNodes(const NodeList& nodes, std::string path) {
  std::lock_guard lock(mutex_);
  nodes_ = nodes;
  presetPath_ = std::move(path);
  return nodes;
}

// --- state -----------------------------------------------------------------

LV2_State_Status Plugin::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                              const LV2_Feature* const* features) {
  NodeList nodes;
  std::string path;
  {
    std::lock_guard lock(mutex_);
    nodes = nodes_;
    path = presetPath_;
  }
  const std::string value = NodesValue(nodes, uris_.atomInt);
  store(handle, uris_.nodes, value.data(), value.size(), uris_.atomVector,
        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  if (path.empty()) return LV2_STATE_SUCCESS;
  // The preset file's name, for the host to show; the nodes are kept above.
  // Without mapPath it is this machine's name, and not portable.
  auto* map = static_cast<LV2_State_Map_Path*>(lv2_features_data(features, LV2_STATE__mapPath));
  if (!map) {
    store(handle, uris_.presetFile, path.c_str(), path.size() + 1, uris_.atomPath,
          LV2_STATE_IS_POD);
    return LV2_STATE_SUCCESS;
  }
  char* stored = map->abstract_path(map->handle, path.c_str());
  if (!stored) return LV2_STATE_SUCCESS;
  store(handle, uris_.presetFile, stored, std::strlen(stored) + 1, uris_.atomPath,
        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  FreeHostPath(features, stored);
  return LV2_STATE_SUCCESS;
}

LV2_State_Status Plugin::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                 const LV2_Feature* const* features) {
  // A host's preset or session sets the control ports too, and not every
  // host tells the editor so (Qtractor): the report carries them, also when
  // the state holds nothing of the plugin's own.
  reportParams_ = reportControls_ = true;
  std::size_t size = 0;
  std::uint32_t type = 0, flags = 0;
  const void* value = retrieve(handle, uris_.nodes, &size, &type, &flags);
  // A value that is not a node vector leaves the nodes as they are.
  const std::optional<NodeList> nodes =
      value ? ReadNodeList(uris_, value, size, type) : std::nullopt;
  value = retrieve(handle, uris_.presetFile, &size, &type, &flags);
  std::string path;
  if (value && type == uris_.atomPath) {
    path.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
    auto* map = static_cast<LV2_State_Map_Path*>(lv2_features_data(features, LV2_STATE__mapPath));
    if (char* absolute = map ? map->absolute_path(map->handle, path.c_str()) : nullptr) {
      path = absolute;
      FreeHostPath(features, absolute);
    }
  } else if (!nodes) {
    return LV2_STATE_SUCCESS;
  }
  // Nodes without a file (a factory preset) name no file.
  if (nodes) {
    StoreNodes(ValidNodes(*nodes), path);
    nodesVersion_.fetch_add(1, std::memory_order_release);  // the next block renders them
  }
  {
    std::lock_guard lock(mutex_);
    presetPath_ = path;
    // restore() never runs alongside run(): the audio thread's copies too.
    shownNodes_ = nodes_;
  }
  pathLength_ = std::min(path.size(), kMaxPath);
  std::memcpy(path_.data(), path.data(), pathLength_);
  return LV2_STATE_SUCCESS;
}

// --- the descriptor ----------------------------------------------------------

Plugin* Self(LV2_Handle instance) { return static_cast<Plugin*>(instance); }

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  LV2_Log_Logger logger{};
  const char* missing =
      lv2_features_query(features, LV2_LOG__log, &logger.log, false, LV2_URID__map, &map, true,
                         LV2_WORKER__schedule, &schedule, true, nullptr);
  lv2_log_logger_set_map(&logger, map);
  if (missing) {
    lv2_log_error(&logger, "thudly: the host lacks %s\n", missing);
    return nullptr;
  }
  if (!(rate >= kMinRate && rate <= kMaxRate) || rate != std::floor(rate)) {
    lv2_log_error(&logger, "thudly: no kick at %g Hz (%g to %g Hz, whole)\n", rate, kMinRate,
                  kMaxRate);
    return nullptr;
  }
  try {
    return new Plugin(std::int32_t(rate), map, schedule, logger);
  } catch (const std::exception&) {
    return nullptr;
  }
}

LV2_Worker_Status Work(LV2_Handle instance, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data) {
  return Self(instance)->Work(respond, handle, size, data);
}

LV2_Worker_Status WorkResponse(LV2_Handle instance, std::uint32_t size, const void* data) {
  return Self(instance)->WorkResponse(size, data);
}

LV2_State_Status Save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                      std::uint32_t, const LV2_Feature* const* features) {
  return Self(instance)->Save(store, handle, features);
}

LV2_State_Status Restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, std::uint32_t,
                         const LV2_Feature* const* features) {
  return Self(instance)->Restore(retrieve, handle, features);
}

const void* ExtensionData(const char* uri) {
  static const LV2_Worker_Interface worker = {Work, WorkResponse, nullptr};
  static const LV2_State_Interface state = {Save, Restore};
  if (!std::strcmp(uri, LV2_WORKER__interface)) return &worker;
  if (!std::strcmp(uri, LV2_STATE__interface)) return &state;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {
    kPluginUri.data(),
    Instantiate,
    [](LV2_Handle instance, std::uint32_t port, void* data) {
      Self(instance)->Connect(port, data);
    },
    [](LV2_Handle instance) { Self(instance)->Activate(); },
    [](LV2_Handle instance, std::uint32_t n) { Self(instance)->Run(n); },
    nullptr,
    [](LV2_Handle instance) { delete Self(instance); },
    ExtensionData,
};

}  // namespace

}  // namespace thudly::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &thudly::lv2::kDescriptor : nullptr;
}
