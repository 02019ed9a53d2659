// Preview playback: the rendered kick, tail padding and all, handed to the
// sound server as one buffer of 32-bit float mono at 44100 Hz, read in place.
//
// One playback at a time. The device is made on the first play request and
// kept; each play starts it from the buffer's first sample, each stop cuts it
// at once. The end of a kick reaches the owner's state on the UI thread, from
// the event loop, once its last sample has sounded.
#pragma once

#include <QAudioFormat>
#include <QIODevice>
#include <functional>
#include <memory>
#include <span>

namespace thudly {

// The wave-output device as the playback drives it: a QAudioSink, or in
// tests a stand-in that can force orderings a real server never shows.
class AudioOut {
 public:
  virtual ~AudioOut() = default;
  // Plays `source` from its first byte and holds it until the next Start or
  // Stop. False when there is no server or no device; nothing is then held.
  // Otherwise `ended` runs once, from the event loop, after the last sample
  // has sounded or the device has failed.
  virtual bool Start(QIODevice& source, std::function<void()> ended) = 0;
  // Cuts the sound at once and lets go of `source`; `ended` of the stopped
  // playback does not run.
  virtual void Stop() = 0;
};

using OpenAudioOut = std::function<std::unique_ptr<AudioOut>(const QAudioFormat&)>;

// The server's default output through QAudioSink.
std::unique_ptr<AudioOut> OpenAudioSink(const QAudioFormat& format);

// Lets the device read a float buffer where it lies. Closed, it reads nothing.
class SampleReader final : public QIODevice {
 public:
  void Attach(std::span<const float> samples);
  void Detach();
  qint64 size() const override { return qint64(bytes_.size()); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::span<const std::byte> bytes_;
};

class Playback {
 public:
  explicit Playback(OpenAudioOut open = OpenAudioSink);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Float, one channel, 44100 Hz: the WAV files' sample format.
  void InitWaveFormat();
  const QAudioFormat& WaveFormat() const { return waveFormat_; }

  // Plays `sampleBuffer` from its first sample, cutting a kick that is still
  // playing. The device holds the buffer until the next play or stop.
  void PlaySample(std::span<const float> sampleBuffer);
  // Cuts the kick; on return the device no longer reads the buffer.
  void StopPlayback();
  // 0 from a play until its sound has ended or it is stopped; -1 while idle.
  int PlayingBuffer() const { return playingBuffer_; }

 private:
  void WaveOutDone(unsigned playback);

  OpenAudioOut open_;
  QAudioFormat waveFormat_;
  SampleReader reader_;
  std::unique_ptr<AudioOut> device_;  // made on the first play, then kept
  int playingBuffer_ = -1;
  // Numbers each playback, so that the end of a stopped or superseded one
  // never ends a newer one.
  unsigned playbacks_ = 0;
};

}  // namespace thudly
