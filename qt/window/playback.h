// Preview playback: the rendered kick, tail padding and all, played as one
// buffer of 32-bit float mono at 44100 Hz, read where it lies.
//
// The device speaks to the sound server through libpulse (PulseAudio, or
// PipeWire's pulse server), not through Qt Multimedia: Qt 6.4's audio layer
// never reconnects, so one restart of the server, or a server that appears
// after the program started, would leave it silent for good. Here each play
// connects again when the last connection is gone, and each kick is a stream
// of its own to the default sink (the server moves it when the default
// changes), made ready while the kick before it plays, so that a play on a
// busy machine need not wait for the server to answer.
//
// One playback at a time. The device is made on the first play request and
// kept; each play starts it from the buffer's first sample, each stop cuts it
// at once. A kick is over once the stream's clock shows its last sample has
// sounded: the state says so from then on, whether or not the end's report
// has reached the UI thread through the event loop yet, so a loop's tick
// never waits on that report.
#pragma once

#include <functional>
#include <memory>
#include <span>

namespace thudly {

// The wave-output device as the playback drives it: the sound server, or in
// tests a stand-in that can force orderings a real server never shows.
class AudioOut {
 public:
  virtual ~AudioOut() = default;
  // Plays `samples` from the first and reads them in place until the next
  // Start or Stop. False when there is no server; nothing is then held.
  // Otherwise `ended` runs once, from the event loop, after the last sample
  // has sounded, or once the stream has failed or stalled.
  virtual bool Start(std::span<const float> samples, std::function<void()> ended) = 0;
  // Cuts the sound at once; on return `samples` is no longer read, and
  // `ended` of the stopped playback does not run.
  virtual void Stop() = 0;
  // Whether the playback started last is over by the device's own
  // knowledge: its last sample has sounded by the stream's clock, or it has
  // failed or stalled. True as soon as that is known, before `ended` runs;
  // `samples` are still held until the next Start or Stop.
  virtual bool Over() const = 0;
};

using OpenAudioOut = std::function<std::unique_ptr<AudioOut>()>;

// The sound server's default output.
std::unique_ptr<AudioOut> OpenPulseOut();

enum class PlaybackState { Idle, Playing };

class Playback {
 public:
  explicit Playback(OpenAudioOut open = OpenPulseOut);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Plays `samples` from the first, cutting a kick that is still playing.
  // The device reads them in place until the next play or stop.
  void Play(std::span<const float> samples);
  // Cuts the kick; on return the device no longer reads the samples.
  void Stop();
  // Playing from a play until its sound has ended or it is stopped.
  PlaybackState State() const;

 private:
  void Ended(unsigned playback);

  OpenAudioOut open_;
  std::unique_ptr<AudioOut> device_;  // made on the first play, then kept
  PlaybackState state_ = PlaybackState::Idle;
  // Numbers each playback, so that the end of a stopped or superseded one
  // never ends a newer one.
  unsigned playbacks_ = 0;
};

}  // namespace thudly
