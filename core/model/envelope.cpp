#include "core/model/envelope.h"

#include <algorithm>
#include <climits>

#include "core/dsp/exact_math.h"

namespace thudly {

namespace {
constexpr std::int32_t kW = kEnvelopeGridWidth, kH = kEnvelopeGridHeight;
}  // namespace

void Envelope::SetPixel(EnvelopeNode& n, std::int32_t px, std::int32_t py) {
  n.pixelX = px;
  n.pixelY = py;
  n.x = float(Ext(px) / (kW - 1));
  n.y = float(Ext(py) / (kH - 1));
}

void Envelope::ResetEnvelope() {
  for (EnvelopeNode& n : nodes_) n.pixelX = INT32_MAX;
  // The Active flags are left alone: the end nodes are shown regardless.
  SetPixel(At(0), 0, 0);
  SetPixel(At(1), kW - 1, 0);
  count_ = 2;
}

bool Envelope::AddNode(std::int32_t px, std::int32_t py) {
  if (count_ >= kMaxNodes || px <= 0 || px >= kW || py < 0 || py >= kH) return false;
  EnvelopeNode& n = At(count_);
  SetPixel(n, px, py);
  n.active = true;
  ++count_;
  // A node added in the last column sorts after the old last node, which
  // becomes an inner node: keep it visible so it can still be edited.
  At(count_ - 2).active = true;
  SortNodes();
  return true;
}

bool Envelope::DeleteNode(int i) {
  if (i <= 0 || i >= count_ - 1) return false;
  // Send it past every column so that the sort moves it to the end.
  At(i).pixelX = 65535;
  At(i).active = false;
  SortNodes();
  --count_;
  return true;
}

int Envelope::LastInColumn(std::int32_t px) const {
  for (int i = count_ - 1; i >= 0; --i)
    if (Node(i).pixelX == px) return i;
  return -1;
}

Envelope::DragLimits Envelope::DragLimitsOf(int i) const {
  if (i > 0 && i < count_ - 1) return {Node(i - 1).pixelX + 1, Node(i + 1).pixelX - 1};
  return {1, kW - 1};
}

bool Envelope::MoveNode(int i, std::int32_t px, std::int32_t py, const DragLimits& limits) {
  if (i < 0 || i >= count_) return false;
  EnvelopeNode& n = At(i);
  bool moved = false;
  if (px >= 0 && px < kW && i != 0 && i != count_ - 1 && px >= limits.minX && px <= limits.maxX) {
    SetPixel(n, px, n.pixelY);
    moved = true;
  }
  if (py >= 0 && py < kH) {
    SetPixel(n, n.pixelX, py);
    moved = true;
  }
  return moved;
}

void Envelope::SortNodes() {
  // Bubble sort: stable, so nodes sharing a column keep their order.
  for (int k = count_ - 1; k >= 1; --k)
    for (int j = 0; j < k; ++j)
      if (Node(j).pixelX > Node(j + 1).pixelX) std::swap(At(j), At(j + 1));
}

void Envelope::NormalizeNodes() {
  for (int i = 0; i < count_; ++i) SetPixel(At(i), Node(i).pixelX, Node(i).pixelY);
}

void Envelope::SetNodes(const std::vector<Pixel>& pixels) {
  const int count = int(std::min<std::size_t>(pixels.size(), kMaxNodes));
  if (count < 2) {
    ResetEnvelope();
    return;
  }
  count_ = count;
  for (int i = 0; i < count; ++i) {
    EnvelopeNode& n = At(i);
    // Inner nodes never stand on column 0, where the first node would hide
    // them from the mouse.
    n.pixelX = std::clamp(pixels[std::size_t(i)].x, 1, kW - 1);
    n.pixelY = std::clamp(pixels[std::size_t(i)].y, 0, kH - 1);
    n.active = true;
  }
  SortNodes();
  At(0).pixelX = 0;
  At(count_ - 1).pixelX = kW - 1;
  NormalizeNodes();
}

std::vector<float> Envelope::SampleEnvelope(int n) const {
  std::vector<float> curve(std::size_t(std::max(n, 0)), 0.0f);
  int b = 1;  // where the node search starts; carries over between samples
  for (int i = 0; i < n; ++i) {
    const float c = n > 1 ? float(Ext(i) / (n - 1)) : 0.0f;
    for (int k = b; k < count_; ++k) {
      const EnvelopeNode& node = Node(k);
      if (node.x < c) continue;
      b = k;
      const EnvelopeNode& prev = Node(k - 1);
      if (node.x == c || node.x == prev.x) {
        curve[std::size_t(i)] = node.y;
      } else {
        curve[std::size_t(i)] =
            float((Ext(c) - prev.x) * (Ext(node.y) - prev.y) / (Ext(node.x) - prev.x) + prev.y);
      }
      break;
    }
  }
  return curve;
}

std::vector<Envelope::Pixel> NodePixels(const Envelope& envelope) {
  std::vector<Envelope::Pixel> pixels;
  for (int i = 0; i < envelope.NodeCount(); ++i)
    pixels.push_back({envelope.Node(i).pixelX, envelope.Node(i).pixelY});
  return pixels;
}

}  // namespace thudly
