#include "qt/window/playback.h"

#include <pulse/pulseaudio.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/dsp/voice_params.h"

namespace thudly {

namespace {

constexpr pa_sample_spec kSampleSpec{PA_SAMPLE_FLOAT32LE, std::uint32_t(kSampleRate), 1};

// A missing server refuses at once; this only bounds a server that accepts
// and then does not answer, which would otherwise hold the UI thread.
constexpr pa_usec_t kConnectUs = 500'000;
// A server that stops taking data still ends the kick this long after its
// time, so that a loop goes on trying.
constexpr int kStallMs = 1000;

class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    pa_threaded_mainloop_lock(loop_);
  }
  ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// libpulse's threaded mainloop runs the connection on a thread of its own.
// Everything below marked "locked" runs under its lock: the callbacks (on
// that thread) and the UI thread's calls into libpulse. The UI thread never
// waits for the server with the lock held: pa_threaded_mainloop_wait lets
// go of it while it waits.
class PulseOut final : public AudioOut {
 public:
  PulseOut() {
    stall_.setSingleShot(true);
    QObject::connect(&stall_, &QTimer::timeout, &ui_, [this] { Ended(kick_); });
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    pa_threaded_mainloop_set_name(loop_, "thudly-pulse");
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  ~PulseOut() override {
    // The stream goes before the caller's buffer can; then the connection,
    // then the thread.
    Stop();
    if (!loop_) return;
    {
      MainloopLock lock(loop_);
      DropContext();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  bool Start(std::span<const float> samples, std::function<void()> ended) override {
    Stop();
    if (!loop_) return false;
    {
      MainloopLock lock(loop_);
      if (!Connect()) return false;
      // The stream made ready during the last kick only has to be filled
      // and started: a tick on a busy machine then waits for no answer
      // from the server before the kick sounds. The first kick, or one
      // whose stream is not ready yet, gets a new stream that starts as
      // soon as the server asks for the samples.
      const pa_stream_state_t spare = spare_ ? pa_stream_get_state(spare_) : PA_STREAM_UNCONNECTED;
      if (!PA_STREAM_IS_GOOD(spare)) DropSpare();
      const bool ready = spare == PA_STREAM_READY;
      stream_ = ready ? std::exchange(spare_, nullptr) : NewStream(false);
      if (!stream_) return false;
      bytes_ = std::as_bytes(samples);
      written_ = 0;
      ++kick_;
      pa_stream_set_state_callback(stream_, OnStreamState, this);
      pa_stream_set_write_callback(stream_, OnWrite, this);
      pa_stream_set_latency_update_callback(stream_, OnTiming, this);
      if (ready) {
        OnWrite(stream_, 0, this);
        if (pa_operation* o = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(o);
      }
      if (!spare_) spare_ = NewStream(true);
    }
    ended_ = std::move(ended);
    stall_.start(int(samples.size() * 1000 / kSampleSpec.rate) + kStallMs);
    return true;
  }

  void Stop() override {
    ended_ = nullptr;
    stall_.stop();
    if (!loop_) return;
    MainloopLock lock(loop_);
    DropStream();
  }

  // Asked at a loop's tick. The clock's answer is there from the stream's
  // first timing report on; the end's report waits for a timer on the
  // connection's thread and then for the UI thread's event loop, and a
  // busy machine can hold either past the tick.
  bool Over() const override {
    if (!loop_) return true;
    MainloopLock lock(loop_);
    return !stream_ || over_ || (soundedAt_ != 0 && pa_rtclock_now() >= soundedAt_);
  }

 private:
  // Locked. A connection that is not ready now (the server went away, or
  // was never there) is replaced by a fresh one; a failed context never
  // recovers.
  bool Connect() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    DropContext();
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    context_ = pa_context_new(api, "Thudly");
    if (!context_) return false;
    pa_context_set_state_callback(context_, OnContextState, loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      DropContext();
      return false;
    }
    struct Deadline {
      pa_threaded_mainloop* loop;
      bool passed = false;
    } deadline{loop_};
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + kConnectUs,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
          auto* d = static_cast<Deadline*>(data);
          d->passed = true;
          pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    pa_context_state_t state = pa_context_get_state(context_);
    while (timer && state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !deadline.passed) {
      pa_threaded_mainloop_wait(loop_);
      state = pa_context_get_state(context_);
    }
    if (timer) api->time_free(timer);
    if (state == PA_CONTEXT_READY) return true;
    DropContext();
    return false;
  }

  // Locked. A stream to the default sink, which the server moves along
  // when the default changes; held back until it is uncorked if `corked`.
  // The timing information comes by itself, more often while the stream is
  // young or has just been started: enough to follow a kick to its end.
  // Null when the server refuses it.
  pa_stream* NewStream(bool corked) {
    pa_stream* s = pa_stream_new(context_, "Kick", &kSampleSpec, nullptr);
    if (!s) return nullptr;
    // The sink's latency follows tlength; the whole kick is queued at once
    // (see OnWrite), so a short one costs nothing in safety. Playback
    // starts as soon as 5 ms have arrived.
    const pa_buffer_attr attr{
        .maxlength = std::uint32_t(-1),
        .tlength = std::uint32_t(pa_usec_to_bytes(40'000, &kSampleSpec)),
        .prebuf = std::uint32_t(pa_usec_to_bytes(5'000, &kSampleSpec)),
        .minreq = std::uint32_t(-1),
        .fragsize = std::uint32_t(-1),
    };
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                         (corked ? PA_STREAM_START_CORKED : 0));
    if (pa_stream_connect_playback(s, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      pa_stream_unref(s);
      return nullptr;
    }
    return s;
  }

  // Locked.
  void DropContext() {
    DropSpare();
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }

  // Locked.
  void DropSpare() {
    if (!spare_) return;
    pa_stream_disconnect(spare_);
    pa_stream_unref(std::exchange(spare_, nullptr));
  }

  // Locked. Once the callbacks are gone nothing reads the buffer again, and
  // the server drops the stream with whatever it still held.
  void DropStream() {
    if (sounded_) {
      pa_threaded_mainloop_get_api(loop_)->time_free(sounded_);
      sounded_ = nullptr;
    }
    if (drain_) {
      pa_operation_cancel(drain_);
      pa_operation_unref(drain_);
      drain_ = nullptr;
    }
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    bytes_ = {};
    soundedAt_ = 0;
    over_ = false;
  }

  // Locked: hands the end of the current kick to the UI thread. A kick
  // stopped or replaced by then is left alone there.
  void PostEnd() {
    over_ = true;
    const unsigned kick = kick_;
    QMetaObject::invokeMethod(
        &ui_, [this, kick] { Ended(kick); }, Qt::QueuedConnection);
  }

  // UI thread.
  void Ended(unsigned kick) {
    if (kick != kick_ || !ended_) return;
    stall_.stop();
    {
      MainloopLock lock(loop_);
      DropStream();
    }
    std::exchange(ended_, nullptr)();
  }

  static void OnContextState(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  // Locked. A stream fails with its connection: the server went away.
  static void OnStreamState(pa_stream* s, void* self) {
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
      static_cast<PulseOut*>(self)->PostEnd();
  }

  // Locked. The first write (at the server's first request, or at once to
  // a stream made ready in advance) takes as much of the kick as the server
  // will queue (a whole kick is far below its 4 MiB), so that a busy
  // machine cannot starve the stream and cut holes in the kick; anything
  // left goes as the server asks for it. Then the stream's clock tells when
  // it has sounded, or failing that the drain.
  static void OnWrite(pa_stream* s, std::size_t requested, void* self) {
    auto& out = *static_cast<PulseOut*>(self);
    if (out.drain_) return;
    std::size_t room = requested;
    if (out.written_ == 0)
      if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s))
        room = std::max<std::size_t>(room, attr->maxlength);
    const std::size_t n = std::min(out.bytes_.size() - out.written_, room);
    // Copied into the server's memory as it is written: once this returns,
    // libpulse holds nothing of the buffer.
    if (n > 0 &&
        pa_stream_write(s, out.bytes_.data() + out.written_, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      out.PostEnd();
      return;
    }
    out.written_ += n;
    if (out.written_ < out.bytes_.size()) return;
    out.drain_ = pa_stream_drain(s, OnDrained, self);
    if (!out.drain_) return out.PostEnd();
    OnTiming(s, self);  // a report that came while the kick was being written
  }

  // Locked. The server's drain confirmation: it has played the last sample
  // out (on a sound card, once it has left the card's buffer), but a busy
  // server may send it long after, past the next beat. So it ends the kick
  // only when the stream's clock has not told when the kick ends.
  static void OnDrained(pa_stream*, int, void* self) {
    auto& out = *static_cast<PulseOut*>(self);
    pa_operation_unref(std::exchange(out.drain_, nullptr));
    if (!out.sounded_) out.PostEnd();
  }

  // Locked. The stream's clock, from each timing report while the kick is
  // read: the server had taken `read_index` bytes by the report's
  // timestamp, and the sink sounds what it takes its own latency later, so
  // the buffer's last sample, padding included, has sounded that latency
  // plus the rest of the buffer after the timestamp. Each report sets the
  // end anew. libpulse's own interpolated time (pa_stream_get_time) is no
  // use here: it runs on from the start before the server plays anything,
  // and it stops short of the end once the stream runs dry.
  static void OnTiming(pa_stream* s, void* self) {
    auto& out = *static_cast<PulseOut*>(self);
    if (out.written_ < out.bytes_.size()) return;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    // A report from before the server plays, or after it has run dry, says
    // nothing of when the kick ends.
    if (!info || !info->playing || info->read_index_corrupt) return;
    const auto unread = std::int64_t(out.written_) - info->read_index;
    const pa_usec_t rest =
        pa_bytes_to_usec(std::uint64_t(std::max<std::int64_t>(unread, 0)), &kSampleSpec);
    // Its timestamp is on the wall clock; the mainloop's timers on the
    // monotonic one.
    const pa_usec_t end =
        pa_rtclock_now() - pa_timeval_age(&info->timestamp) + info->sink_usec + rest;
    out.soundedAt_ = end;
    if (out.sounded_)
      pa_context_rttime_restart(out.context_, out.sounded_, end);
    else
      out.sounded_ = pa_context_rttime_new(out.context_, end, OnSounded, self);
  }

  // Locked: the stream's clock has reached the buffer's end.
  static void OnSounded(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseOut*>(self)->PostEnd();
  }

  pa_threaded_mainloop* loop_ = nullptr;
  // Locked.
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;  // the kick's
  pa_stream* spare_ = nullptr;   // the next kick's, corked
  pa_operation* drain_ = nullptr;
  pa_time_event* sounded_ = nullptr;  // when the stream's clock says the kick has sounded
  pa_usec_t soundedAt_ = 0;           // that time on pa_rtclock_now(); 0 until a report tells
  bool over_ = false;                 // the end is known: sounded, drained or failed
  std::span<const std::byte> bytes_;
  std::size_t written_ = 0;
  unsigned kick_ = 0;  // numbers the streams; changed only by the UI thread

  // UI thread.
  QObject ui_;  // receives the ends
  QTimer stall_;
  std::function<void()> ended_;  // empty unless a kick is playing
};

}  // namespace

std::unique_ptr<AudioOut> OpenPulseOut() { return std::make_unique<PulseOut>(); }

Playback::Playback(OpenAudioOut open) : open_(std::move(open)) {}

Playback::~Playback() { Stop(); }

void Playback::Play(std::span<const float> samples) {
  // The device must never be handed a buffer it still holds: a kick that is
  // playing starts again from its first sample.
  Stop();
  if (!device_) device_ = open_();
  const unsigned playback = ++playbacks_;
  // A start that fails leaves playback idle, so the next request (a loop's
  // next tick) tries again.
  if (!device_->Start(samples, [this, playback] { Ended(playback); })) return;
  state_ = PlaybackState::Playing;
}

PlaybackState Playback::State() const {
  // Over by the device's knowledge is over for the owner too: the end's
  // report, on its way through the event loop, then changes nothing.
  return state_ == PlaybackState::Playing && !device_->Over() ? PlaybackState::Playing
                                                              : PlaybackState::Idle;
}

void Playback::Stop() {
  if (device_) device_->Stop();
  state_ = PlaybackState::Idle;
}

void Playback::Ended(unsigned playback) {
  // The buffer stays with the device until the next play or stop; every
  // render stops playback before it changes the buffer.
  if (playback == playbacks_) state_ = PlaybackState::Idle;
}

}  // namespace thudly
