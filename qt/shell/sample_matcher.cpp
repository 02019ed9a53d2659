#include "qt/shell/sample_matcher.h"

#include <sndfile.h>

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QTimer>

#include "core/io/atomic_file.h"
#include "core/io/preset.h"
#include "core/match/distance.h"
#include "qt/panel/std_text.h"

namespace thudly {

namespace {

// The view shows the best kick so far at most this often.
constexpr int kShowIntervalMs = 100;

// The budget: THUDLY_MATCH_RENDERS when it is a count of renders, as
// `thudly match --renders` takes one, else the matcher's default.
std::int32_t Budget() {
  bool ok = false;
  const int renders = qEnvironmentVariableIntValue("THUDLY_MATCH_RENDERS", &ok);
  return ok && renders > 0 ? renders : match::kDefaultRenders;
}

// "*.wav *.flac ...": every major format libsndfile reads, and the names
// its Ogg and MPEG files go by besides its own.
QString AudioPatterns() {
  QStringList suffixes = {"wav", "aif", "aiff", "flac", "ogg", "oga", "opus", "mp3"};
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
      suffixes << QString(info.extension).toLower();
  }
  suffixes.removeDuplicates();
  QStringList patterns;
  for (const QString& s : suffixes) patterns << "*." + s;
  return patterns.join(' ');
}

}  // namespace

std::optional<DroppedFile> FileDropped(const QDropEvent& event) {
  const QList<QUrl> urls = event.mimeData()->urls();
  if (event.source() || urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
  const QString path = urls.first().toLocalFile();
  return DroppedFile{path.toStdString(),
                     QFileInfo(path).suffix().compare("tdy", Qt::CaseInsensitive) == 0};
}

SampleMatcher::SampleMatcher(const KickDocument& document, PresetShelf& presets, KickPanel* panel)
    : document_(document), presets_(presets), panel_(panel) {
  options.renders = Budget();
  qRegisterMetaType<match::Progress>();
  showTimer_ = new QTimer(this);
  // Started again at each show, not periodic: a late show never brings the
  // next one nearer than the interval.
  showTimer_->setSingleShot(true);
  showTimer_->setTimerType(Qt::PreciseTimer);
  showTimer_->setInterval(kShowIntervalMs);
  connect(showTimer_, &QTimer::timeout, this, [this] { ShowLatest(); });
  // The kick chosen meanwhile is the one wanted, not the match.
  connect(&presets_, &PresetShelf::presetLoaded, this, &SampleMatcher::Cancel);
  connect(&document_, &KickDocument::tagRestored, this, &SampleMatcher::Cancel);
}

SampleMatcher::~SampleMatcher() {
  // Every worker ends soon after the request; what it posts after that goes
  // with this object.
  worker_.request_stop();
  for (Stopping& s : stopping_) s.worker.request_stop();
  if (worker_.joinable()) worker_.join();
  for (Stopping& s : stopping_) s.worker.join();
  panel_->PreviewKick(nullptr);
}

FileChoice SampleMatcher::Choice() const {
  return {.mode = QFileDialog::AcceptOpen,
          .title = "Match sample",
          .folder = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_,
          .filters = {"Audio files (" + AudioPatterns() + ")", "All files (*)"}};
}

void SampleMatcher::Start(const std::string& path) {
  Cancel();
  if (worker_.joinable()) stopping_.push_back({std::move(worker_), latest_});
  std::erase_if(stopping_, [](Stopping& s) {
    if (!s.latest->done) return false;
    s.worker.join();  // at its end already
    return true;
  });
  const unsigned run = ++run_;
  running_ = true;
  name_ = Q(PresetNameOf(path));
  lastFolder_ = QFileInfo(Q(path)).absolutePath();
  latest_ = std::make_shared<Latest>();
  worker_ = std::jthread([this, run, path, latest = latest_,
                          options = options](std::stop_token stop) {
    std::shared_ptr<const KickSample> sample;
    match::Result result;
    try {
      sample = std::make_shared<const KickSample>(ReadKickSample(path));
      result = match::MatchKick(sample->samples, options, stop,
                                [&latest](const match::Progress& progress, const KickState& best) {
                                  const std::lock_guard hold(latest->lock);
                                  latest->progress = progress;
                                  latest->best = best;
                                });
    } catch (const std::exception& e) {
      // A FileError names the file; anything else (no memory) is told of it.
      const QString reason = dynamic_cast<const FileError*>(&e)
                                 ? Q(e.what())
                                 : QString("%1: %2").arg(Q(path), Q(e.what()));
      latest->done = true;
      QMetaObject::invokeMethod(
          this, [this, run, reason] { Fail(run, "The sample could not be matched.\n" + reason); },
          Qt::QueuedConnection);
      return;
    }
    latest->done = true;
    QMetaObject::invokeMethod(
        this, [this, run, sample, result] { Finish(run, sample, result); }, Qt::QueuedConnection);
  });
  showTimer_->start();
  emit runningChanged(true);
  emit progressed(name_, match::Progress{0, options.renders, 0});
}

void SampleMatcher::Cancel() {
  if (!running_) return;
  ++run_;  // whatever it still posts is dropped
  worker_.request_stop();
  Stopped();
}

void SampleMatcher::Stopped() {
  running_ = false;
  showTimer_->stop();
  panel_->PreviewKick(nullptr);
  emit runningChanged(false);
}

void SampleMatcher::ShowLatest() {
  showTimer_->start();
  std::optional<match::Progress> progress;
  std::optional<KickState> best;
  {
    const std::lock_guard hold(latest_->lock);
    progress = std::exchange(latest_->progress, std::nullopt);
    best = std::exchange(latest_->best, std::nullopt);
  }
  if (!progress) return;
  if (best) {
    preview_ = RenderState(*best);
    panel_->PreviewKick(&preview_);
  }
  emit progressed(name_, *progress);
}

void SampleMatcher::Finish(unsigned run, std::shared_ptr<const KickSample> sample,
                           const match::Result& result) {
  if (run != run_) return;
  worker_.join();
  Stopped();
  // The distance the match found is the one the status gives first.
  distance_ = {sample.get(), result.kick, result.distanceDb};
  presets_.LoadMatch(result.kick, std::move(sample));
}

void SampleMatcher::Fail(unsigned run, const QString& text) {
  if (run != run_) return;
  worker_.join();
  Stopped();
  emit errorOccurred(text);
}

bool SampleMatcher::DistanceKnown() const {
  return distance_ && distance_->reference == presets_.Reference() &&
         distance_->kick == document_.Session().State();
}

QString SampleMatcher::DistanceText() {
  const KickSample* reference = presets_.Reference();
  if (!reference) return {};
  const KickSession& session = document_.Session();
  if (!DistanceKnown()) {
    distance_ = {reference, session.State(),
                 match::KickDistanceDb(reference->samples, ExportedSamples(session.Kick()))};
  }
  return QString("%1 dB from %2")
      .arg(QLocale().toString(distance_->db, 'f', 1), Q(reference->name));
}

}  // namespace thudly
