#include "output/playback.h"

#include <QAudioSink>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

namespace thudly {

namespace {

// QAudioSink as the wave-output device. IdleState only says that the sink
// has handed its last byte to the server, which plays it a buffer later
// (about 100 ms with Qt's default buffer, up to 35 ms with ours): a play at
// that moment would cut the kick's tail. So a kick ends, after IdleState,
// once its duration has passed since the start and the server has taken
// every byte (bytesFree back to the whole buffer). processedUSecs() would
// tell more directly, but polling it in Qt 6.4 stalls the stream.
class SinkOut final : public AudioOut {
 public:
  explicit SinkOut(const QAudioFormat& format) : format_(format), sink_(format) {
    // Both connections live as long as endCheck_, which goes before sink_.
    QObject::connect(&sink_, &QAudioSink::stateChanged, &endCheck_, [this](QAudio::State s) {
      if (!ended_) return;  // stopped, or the state changes inside start()
      // Stopped without Stop(): the server went away mid-kick.
      if (s == QAudio::IdleState || s == QAudio::StoppedState) endCheck_.start(0);
    });
    endCheck_.setSingleShot(true);
    endCheck_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&endCheck_, &QTimer::timeout, &endCheck_, [this] { CheckEnd(); });
  }

  ~SinkOut() override { Stop(); }

  bool Start(QIODevice& source, std::function<void()> ended) override {
    Stop();
    // Qt 6.4 asks each new stream for the buffer the server granted the
    // last, which the server trims every time: after a few kicks it is too
    // small to start and nothing sounds. Below about 60 ms Qt's feeding, 20
    // ms at a time from the UI thread, runs dry.
    sink_.setBufferSize(format_.bytesForDuration(kBufferUs));
    sink_.start(&source);
    // With no server Qt emits no state change: the error is the only sign.
    if (sink_.error() != QAudio::NoError || sink_.state() == QAudio::StoppedState) {
      sink_.stop();
      return false;
    }
    durationMs_ = format_.durationForBytes(qint32(source.size())) / 1000;
    started_.start();
    ended_ = std::move(ended);
    return true;
  }

  void Stop() override {
    ended_ = nullptr;
    endCheck_.stop();
    sink_.stop();
  }

 private:
  // A server that stops taking data still ends the kick this long after its
  // time, so that a loop goes on trying.
  static constexpr qint64 kStallMs = 1000;
  static constexpr int kPollMs = 5;
  static constexpr qint64 kBufferUs = 100'000;

  void CheckEnd() {
    const qint64 late = started_.elapsed() - durationMs_;
    const bool failed = sink_.state() == QAudio::StoppedState;
    const bool taken = sink_.bytesFree() >= sink_.bufferSize();
    if (failed || (late >= 0 && taken) || late >= kStallMs) {
      // The stream is left to play out whatever the server still holds, and
      // keeps its source: Qt's stream callbacks may look at it until the
      // next Start or Stop closes the stream.
      std::exchange(ended_, nullptr)();
      return;
    }
    endCheck_.start(late < 0 ? int(-late) : kPollMs);
  }

  QAudioFormat format_;
  QAudioSink sink_;
  QTimer endCheck_;  // after sink_: destroyed first
  QElapsedTimer started_;
  qint64 durationMs_ = 0;
  std::function<void()> ended_;  // empty unless a kick is playing
};

}  // namespace

std::unique_ptr<AudioOut> OpenAudioSink(const QAudioFormat& format) {
  return std::make_unique<SinkOut>(format);
}

void SampleReader::Attach(std::span<const float> samples) {
  Detach();
  bytes_ = std::as_bytes(samples);
  // Unbuffered: the device's reads go straight to readData, with no copy
  // in between.
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void SampleReader::Detach() {
  close();
  bytes_ = {};
}

qint64 SampleReader::readData(char* data, qint64 maxSize) {
  const qint64 n = std::clamp<qint64>(size() - pos(), 0, maxSize);
  if (n > 0) std::memcpy(data, bytes_.data() + pos(), std::size_t(n));
  return n;
}

Playback::Playback(OpenAudioOut open) : open_(std::move(open)) {}

Playback::~Playback() { StopPlayback(); }

void Playback::InitWaveFormat() {
  waveFormat_.setSampleFormat(QAudioFormat::Float);
  waveFormat_.setChannelCount(1);
  waveFormat_.setSampleRate(44100);
}

void Playback::PlaySample(std::span<const float> sampleBuffer) {
  // The device must never be handed a buffer it still holds: a kick that is
  // playing starts again from its first sample.
  StopPlayback();
  if (!device_) device_ = open_(waveFormat_);
  reader_.Attach(sampleBuffer);
  const unsigned playback = ++playbacks_;
  // A start that fails leaves playback idle, so the next request (a loop's
  // next tick) tries again.
  if (!device_->Start(reader_, [this, playback] { WaveOutDone(playback); })) {
    reader_.Detach();
    return;
  }
  playingBuffer_ = 0;
}

void Playback::StopPlayback() {
  if (device_) device_->Stop();
  reader_.Detach();
  playingBuffer_ = -1;
}

void Playback::WaveOutDone(unsigned playback) {
  // The buffer stays with the device until the next play or stop; every
  // render stops playback before it changes the buffer.
  if (playback == playbacks_) playingBuffer_ = -1;
}

}  // namespace thudly
