// A small LV2 host on lilv for the plugin's tests: it loads thudly.lv2 from
// LV2_PATH as any host does, maps URIs, runs the worker in place (as a
// free-wheeling host may), when the test says so, or on a thread of its
// own, plays note-ons and patch messages at chosen frames through blocks of
// any size, and reads the parameters the plugin reports.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/model/controls.h"
#include "core/model/envelope.h"

namespace thudly::lv2 {

using Bytes = std::vector<std::uint8_t>;

// An atom (header and body) of this type and body; `size`, when given, is
// the body size its header claims.
Bytes AtomOf(LV2_URID type, const Bytes& body, std::optional<std::uint32_t> size = {});
// An atom:Vector of atom:Int, or of any child type and size.
Bytes IntVectorOf(const std::vector<std::int32_t>& values);
Bytes VectorOf(LV2_URID childType, std::uint32_t childSize, const Bytes& children);
// An object of this type with these properties (key, value atom), laid out
// as a forge writes it.
Bytes ObjectOf(LV2_URID otype, const std::vector<std::pair<LV2_URID, Bytes>>& properties);
// A patch:Set of a parameter (a URI) to a value (an atom).
Bytes PatchSetOf(std::string_view property, const Bytes& value);

// The process's lilv world, with every bundle on LV2_PATH loaded.
class Lv2World {
 public:
  static Lv2World& Get();
  LilvWorld* world() const { return world_; }
  const LilvPlugin* plugin() const { return plugin_; }  // urn:thudly:kick, or null
  LV2_URID_Map* map() { return &map_; }
  LV2_URID_Unmap* unmap() { return &unmap_; }
  LV2_URID Map(const std::string& uri);
  // Every preset of the plugin, by URI.
  std::vector<std::string> PresetUris() const;

 private:
  Lv2World();
  LilvWorld* world_;
  const LilvPlugin* plugin_ = nullptr;
  std::map<std::string, LV2_URID> ids_;
  std::vector<std::string> uris_;
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
};

class Lv2Host {
 public:
  // Free-wheeling: schedule_work runs the work at once, in the audio thread,
  // and the freewheel port is on. Deferred: work waits for RunWorker(), as a
  // worker thread that is late. Threaded: a thread takes the work from a
  // queue, as real hosts run it, `latency` after it starts on each job.
  // The other two start with the freewheel port off.
  enum class Worker { FreeWheeling, Deferred, Threaded };

  explicit Lv2Host(double rate, Worker worker = Worker::FreeWheeling,
                   std::chrono::milliseconds latency = {});
  ~Lv2Host();
  Lv2Host(const Lv2Host&) = delete;
  Lv2Host& operator=(const Lv2Host&) = delete;

  bool ok() const { return instance_ != nullptr; }

  // A control port by symbol.
  void SetPort(const std::string& symbol, float value);
  // The sliders' and the kick switches' ports, set to these positions.
  void SetControls(const ControlState& controls);

  // Events at an absolute frame (from the first Run on), in the order given
  // for equal frames.
  void NoteOn(std::int64_t frame, int note = 36, int velocity = 100);
  void Midi(std::int64_t frame, const std::vector<std::uint8_t>& bytes);
  void LoadPresetFile(std::int64_t frame, const std::string& path);
  void SetNodes(std::int64_t frame, const std::vector<std::int32_t>& xy);  // x0 y0 x1 y1 ...
  // patch:Get of a parameter, or with no property.
  void Ask(std::int64_t frame, std::string_view property = {});
  void AskPresetFile(std::int64_t frame);
  // The editor's "Kick".
  void Play(std::int64_t frame);
  // Any atom, header and body.
  void Atom(std::int64_t frame, std::vector<std::uint8_t> atom);

  // Runs `frames` frames in blocks of `block` and returns the output; with
  // `seconds`, adds the time each run() took.
  std::vector<float> Run(std::int64_t frames, std::uint32_t block,
                         std::vector<double>* seconds = nullptr);
  // One block of n frames with these events (frame and atom) as they are,
  // out of order or past the block included: what a careless host sends.
  std::vector<float> RunRaw(
      std::uint32_t n,
      const std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>& events);
  // Deferred: runs the work scheduled so far; the responses reach the
  // plugin after the next block, as hosts deliver them.
  void RunWorker();
  // The next `count` calls of schedule_work fail, as with a full queue.
  void RefuseSchedules(int count) { refusals_ = count; }
  // The room the notify port offers the plugin from the next block on, in
  // bytes of the sequence's body and its head.
  void SetNotifyCapacity(std::uint32_t bytes) { notifyCapacity_ = bytes; }

  // An event of the plugin's report on its notify port, at an absolute
  // frame: a patch:Put of the kick (its nodes, and the control values when
  // it carries them) or a patch:Set of the preset file's path.
  struct Report {
    std::int64_t frame = 0;
    std::optional<std::vector<Envelope::Pixel>> nodes;
    std::optional<std::vector<float>> controls;
    std::optional<std::string> path;
  };
  const std::vector<Report>& Reports() const { return reports_; }
  // The preset file of each report of the kick: the path set with it at its
  // frame, or "" when none was.
  std::vector<std::string> ReportedPaths() const;
  // Events on the notify port that were neither (an empty path among them).
  int Malformed() const { return malformed_; }
  // What the plugin logged.
  const std::string& Log() const { return log_; }

  // The plugin's state with its port values; applying a state (a saved one
  // or a preset) sets the ports it holds and restores the rest. With `dir`,
  // the state is for saving there, as jalv saves: lilv's mapPath gives the
  // plugin paths relative to it and links the files they name there.
  LilvState* Save(const std::string& dir = {});
  void Apply(const LilvState* state);

  // The plugin's save() and restore() called directly with the host's
  // features, the values kept here as the plugin stores them. Without
  // `session`, there is no mapPath. With it, as in a host that keeps the
  // values itself, mapPath makes a path relative to that folder for saving,
  // and restore() gets the stored path, to make absolute through mapPath.
  struct StateValue {
    LV2_URID type = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> bytes;
  };
  using StateValues = std::map<LV2_URID, StateValue>;
  StateValues SaveValues(const std::string& session = {});
  void RestoreValues(const StateValues& values, const std::string& session = {});

 private:
  struct Event {
    std::int64_t frame;
    std::vector<std::uint8_t> atom;  // header and body
  };
  static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle, std::uint32_t, const void*);
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle, std::uint32_t, const void*);
  static const void* GetPortValue(const char*, void*, std::uint32_t*, std::uint32_t*);
  static void SetPortValue(const char*, void*, const void*, std::uint32_t, std::uint32_t);
  void AddEvent(std::int64_t frame, Bytes atom);
  double RunBlock(std::uint32_t n, float* out);
  // Events at frames of the block, as they are.
  using Sequence = std::vector<std::pair<std::int64_t, const Bytes*>>;
  double Process(std::uint32_t n, float* out, const Sequence& events);
  void ReadNotify(std::int64_t start);
  std::optional<Report> ReadReport(const LV2_Atom* atom) const;
  void WorkerThread();
  // The host's features, and the session's mapPath when it has a folder.
  struct SessionFeatures;
  std::vector<const LV2_Feature*> StateFeatures(SessionFeatures& session);

  Lv2World& w_;
  Worker worker_;
  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_interface_ = nullptr;
  std::vector<float> controls_;
  std::vector<std::uint64_t> events_, notify_;  // 8-byte aligned atom buffers
  std::uint32_t notifyCapacity_;                // the room the notify port offers
  std::vector<Event> pending_;                  // by frame
  std::int64_t now_ = 0;
  int refusals_ = 0;
  // The work and the responses, shared with the worker thread.
  std::mutex mutex_;
  std::condition_variable workCame_;
  std::deque<Bytes> work_, responses_;
  bool stop_ = false;
  std::chrono::milliseconds latency_;
  std::thread thread_;
  std::vector<Report> reports_;
  int malformed_ = 0;
  std::string log_;
  struct Features;
  std::unique_ptr<Features> features_;
};

}  // namespace thudly::lv2
