// The amplitude envelope over the sweep: 2 to 12 nodes on the editor's pixel
// grid, and its sampling into one attenuation per sweep sample.
//
// Nodes live in whole pixels of the drawing area, which is the editor's
// size less a margin of 6 pixels all round. Positions passed in are the
// editor's own (mouse) coordinates. The vertical axis is attenuation: row 0
// is full level, the bottom row silence.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace thudly {

inline constexpr int kMaxNodes = 12;
inline constexpr int kNodeMargin = 6;

struct EnvelopeNode {
  float X = 0;  // PixelX / (EnvelopeWidth - 1), 0 .. 1
  float Y = 0;  // PixelY / (EnvelopeHeight - 1), 0 = full level, 1 = silence
  std::int32_t PixelX = 0;
  std::int32_t PixelY = 0;
  bool Active = false;  // an inner node is shown only when set
};

// The grid levels of the editor, in dB.
inline constexpr std::array<int, 5> kEnvelopeGridLevels = {-3, -6, -9, -12, -15};

// The editor row of a grid level: Round((1 - 10^(dB / 20)) * height) + 6.
int EnvelopeGridRow(int levelDb, int envelopeHeight);

// A level (1 = full, 0 = silence) as the read-outs show it: "-6.02 dB", or
// "-inf dB" for practical silence. `unit` is "dB" for a node and "db" for
// the pointer; `decimal` the user's decimal separator.
std::string LevelText(float level, std::string_view unit, std::string_view decimal);

// The envelope editor's size. The drawing area, 12 pixels smaller, is the
// grid that stored node pixels (presets, the kept kick) refer to.
inline constexpr int kEnvelopeEditorWidth = 385;
inline constexpr int kEnvelopeEditorHeight = 197;

class Envelope {
 public:
  // The editor's grid, with the two end nodes at full level.
  Envelope() { ResetEnvelope(kEnvelopeEditorWidth, kEnvelopeEditorHeight); }

  // Sizes the grid from an editor's size and leaves the two end nodes at
  // full level.
  void ResetEnvelope(int editorWidth, int editorHeight);

  // Adds an active node at an editor position inside the drawing area
  // (never column 0); refused when the list is full. True when added.
  bool AddNode(int x, int y);
  // Deletes the inner node under an editor position. True when deleted.
  bool DeleteNodeAt(int x, int y);
  // The lowest shown node whose 6 x 7 handle holds the position, or -1.
  int NodeAt(int x, int y) const;

  // The columns node i may move to: between its neighbours, and none but
  // its own for the end nodes.
  struct DragLimits {
    std::int32_t minX, maxX;
  };
  DragLimits DragLimitsOf(int i) const;
  // Moves node i to grid pixel (px, py); each axis takes its coordinate only
  // when inside the grid and, for the column, inside `limits` and not an
  // end node. True when either axis took one.
  bool MoveNode(int i, std::int32_t px, std::int32_t py, const DragLimits& limits);
  // Stable sort by column.
  void SortNodes();
  // Recomputes X and Y from the pixels.
  void NormalizeNodes();
  // n attenuations, linear between the nodes.
  std::vector<float> SampleEnvelope(int n) const;

  // Replaces the list with nodes given in pixels (a loaded preset), brought
  // within the list's invariants on the grid of the last ResetEnvelope:
  // 2 .. 12 nodes, inside the drawing area, in column order, the first on
  // column 0, the last on the last column and every other one off column 0.
  struct Pixel {
    std::int32_t x, y;
    bool operator==(const Pixel&) const = default;
  };
  void SetNodes(const std::vector<Pixel>& pixels);

  int EnvelopeWidth() const { return width_; }
  int EnvelopeHeight() const { return height_; }
  int NodeCount() const { return count_; }
  const EnvelopeNode& Node(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
  bool IsShown(int i) const { return i == 0 || i == count_ - 1 || Node(i).Active; }

 private:
  void SetPixel(EnvelopeNode& n, std::int32_t px, std::int32_t py) const;
  EnvelopeNode& At(int i) { return nodes_[static_cast<std::size_t>(i)]; }

  std::array<EnvelopeNode, kMaxNodes> nodes_{};
  int count_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// The node list as pixels of the drawing area.
std::vector<Envelope::Pixel> NodePixels(const Envelope& envelope);

}  // namespace thudly
