// The amplitude envelope over the sweep: 2 to 12 nodes on a pixel grid, and
// its sampling into one attenuation per sweep sample.
//
// Nodes lie on whole pixels of a grid of 373 x 185, the grid that presets and
// the kept kick store. The vertical axis is attenuation: row 0 is full level,
// the bottom row silence. Where a node is drawn, and which pointer position
// means which pixel, is the editor's business.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace thudly {

inline constexpr int kMaxNodes = 12;
inline constexpr int kEnvelopeGridWidth = 373;
inline constexpr int kEnvelopeGridHeight = 185;

struct EnvelopeNode {
  float x = 0;  // pixelX / (kEnvelopeGridWidth - 1), 0 .. 1
  float y = 0;  // pixelY / (kEnvelopeGridHeight - 1), 0 = full level, 1 = silence
  std::int32_t pixelX = 0;
  std::int32_t pixelY = 0;
  bool active = false;  // an inner node is shown only when set
};

class Envelope {
 public:
  // The two end nodes at full level.
  Envelope() { ResetEnvelope(); }

  // Leaves the two end nodes at full level.
  void ResetEnvelope();

  // Adds an active node at grid pixel (px, py), never on column 0; refused
  // when the list is full. True when added. The new node goes after every
  // node of its column, so LastInColumn(px) finds it.
  bool AddNode(std::int32_t px, std::int32_t py);
  // Deletes node i when it is an inner node. True when deleted.
  bool DeleteNode(int i);
  // The last node in column px, or -1.
  int LastInColumn(std::int32_t px) const;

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
  // within the list's invariants: 2 .. 12 nodes, inside the grid, in column
  // order, the first on column 0, the last on the last column and every
  // other one off column 0.
  struct Pixel {
    std::int32_t x, y;
    bool operator==(const Pixel&) const = default;
  };
  void SetNodes(const std::vector<Pixel>& pixels);

  int NodeCount() const { return count_; }
  const EnvelopeNode& Node(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
  bool IsShown(int i) const { return i == 0 || i == count_ - 1 || Node(i).active; }

 private:
  static void SetPixel(EnvelopeNode& n, std::int32_t px, std::int32_t py);
  EnvelopeNode& At(int i) { return nodes_[static_cast<std::size_t>(i)]; }

  std::array<EnvelopeNode, kMaxNodes> nodes_{};
  int count_ = 0;
};

// The node list as grid pixels.
std::vector<Envelope::Pixel> NodePixels(const Envelope& envelope);

}  // namespace thudly
