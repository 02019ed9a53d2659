#include "qt/shell/preset_shelf.h"

#include "core/io/atomic_file.h"
#include "core/io/preset.h"
#include "core/io/preset_library.h"
#include "qt/panel/std_text.h"

namespace thudly {

namespace {

const QStringList kPresetFilters = {"Thudly presets (*.tdy)", "All files (*)"};

}  // namespace

PresetShelf::PresetShelf(KickDocument& document, KickPanel* panel, Folders folders)
    : document_(document), panel_(panel), folders_(std::move(folders)) {
  connect(&document_, &KickDocument::tagRestored, this, [this](const QVariant& tag) {
    mark_ = tag.value<PresetMark>();
    emit nameChanged();
  });
}

FileChoice PresetShelf::LoadChoice() const {
  return {.mode = QFileDialog::AcceptOpen,
          .title = "Load Thudly preset",
          .folder = Q(folders_.user),
          .filters = kPresetFilters,
          .place = Q(folders_.factory)};
}

FileChoice PresetShelf::SaveChoice() const {
  return {.mode = QFileDialog::AcceptSave,
          .title = "Save Thudly preset",
          .folder = Q(folders_.user),
          .fileName = "untitled.tdy",
          .filters = kPresetFilters,
          .defaultSuffix = "tdy"};
}

void PresetShelf::Load(const std::string& path) {
  KickState preset;
  try {
    preset = ReadPresetFile(path);
  } catch (const FileError& e) {
    // Nothing is applied: the kick on screen stays the one that is named,
    // and the browser goes on from where it was.
    emit errorOccurred(QString("The preset could not be loaded.\n%1").arg(Q(e.what())));
    return;
  }
  LoadFrom(path, preset);
}

void PresetShelf::Init() {
  browserPlace_.clear();
  LoadState(InitKick(), "Init");
}

void PresetShelf::LoadMatch(const KickState& kick, std::shared_ptr<const KickSample> sample) {
  panel_->SetSweepView(false);
  document_.Edit([&kick](KickSession& s) { return s.Apply(kick); });
  // No preset file holds it: modified until it is saved as one.
  SetMark({Q(sample->name), std::nullopt, std::move(sample)});
}

bool PresetShelf::Step(int step) {
  const std::vector<std::string> presets = ListPresets({folders_.factory, folders_.user});
  // A file that is no preset, or cannot be read, is passed over: once round
  // the list at most.
  std::string place = browserPlace_;
  for (std::size_t tried = 0; tried < presets.size(); ++tried) {
    place = *StepPreset(presets, place, step);
    std::optional<KickState> preset;
    try {
      preset = ReadPresetFile(place);
    } catch (const FileError&) {
      continue;
    }
    LoadFrom(place, *preset);
    return true;
  }
  return false;
}

bool PresetShelf::Save(const std::string& path) {
  try {
    WritePresetFile(path, document_.Session().State());
  } catch (const FileError& e) {
    emit errorOccurred(QString("The preset could not be saved.\n%1").arg(Q(e.what())));
    return false;
  }
  SetMark({Q(PresetNameOf(path)), document_.Session().State(), mark_.reference});
  browserPlace_ = path;
  return true;
}

void PresetShelf::LoadFrom(const std::string& path, const KickState& preset) {
  browserPlace_ = path;
  LoadState(preset, Q(PresetNameOf(path)));
}

void PresetShelf::LoadState(const KickState& state, const QString& name) {
  panel_->SetSweepView(false);
  document_.Edit([&state](KickSession& s) { return s.Apply(state); });
  SetMark({name, document_.Session().State()});
  emit presetLoaded();
}

void PresetShelf::SetMark(PresetMark mark) {
  mark_ = std::move(mark);
  // The kick now shown is this preset also when undo or redo comes back to it.
  document_.SetTag(QVariant::fromValue(mark_));
  emit nameChanged();
}

}  // namespace thudly
