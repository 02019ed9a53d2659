// The link between the plugin's UI in the host (a small Xlib shim) and the
// editor, a process of its own: framed messages over a socket pair.
//
// The messages speak of ports and nodes, not of atoms, so that the editor
// needs no URID map. A frame is its body's length and its kind, each
// a native uint32 (both ends run on one machine), then the body. Either end
// reads the other as untrusted: a frame of a wrong size for its kind, or of
// an unknown kind, is refused and skipped; a node list keeps its first
// kMaxNodes; a length beyond any message's breaks the link, since nothing
// after it can be trusted to be a frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lv2/interface/node_list.h"
#include "lv2/interface/ports.h"

namespace thudly::lv2 {

// A control port's value, either way: the host's value to the editor, an
// edit to the host.
struct PortMessage {
  std::uint32_t port = 0;
  float value = 0;
  bool operator==(const PortMessage&) const = default;
};

// A drag of a control begins (grabbed) or ends, for the host's automation.
struct TouchMessage {
  std::uint32_t port = 0;
  bool grabbed = false;
  bool operator==(const TouchMessage&) const = default;
};

// The node list, either way: the plugin's to the editor, an edit to the
// plugin. As it came, not yet brought within the node list's rules.
struct NodesMessage {
  NodeList nodes;
  bool operator==(const NodesMessage&) const = default;
};

// Play the kick of the settings once, through the plugin's output.
struct PlayMessage {
  bool operator==(const PlayMessage&) const = default;
};

// A size in device pixels: to the editor, the size the host gave its
// container; from it, the size its window needs (more on a scaled screen).
struct SizeMessage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const SizeMessage&) const = default;
};

// The plugin's kick whole, to the editor, after a host's preset or session
// or when asked: every control input's value, in port order from
// kFirstSliderPort, and the nodes. None of it answers an edit.
struct KickMessage {
  std::array<float, kControlPortCount> ports{};
  NodeList nodes;
  bool operator==(const KickMessage&) const = default;
};

using LinkMessage =
    std::variant<PortMessage, TouchMessage, NodesMessage, PlayMessage, SizeMessage, KickMessage>;

// The largest body of any message: a report with a full node list.
inline constexpr std::size_t kMaxLinkBody =
    sizeof(float) * kControlPortCount + sizeof(NodeList::pixels);

std::string EncodeLink(const LinkMessage& message);

// Reads frames out of a byte stream, whatever pieces it comes in.
class LinkDecoder {
 public:
  void Feed(std::string_view bytes);
  // Appends the whole frames fed so far; false once the framing is broken.
  bool Take(std::vector<LinkMessage>& messages);
  // Frames skipped for their size or kind.
  std::size_t Refused() const { return refused_; }

 private:
  std::string buffer_;
  std::size_t refused_ = 0;
  bool broken_ = false;
};

// One end of the socket pair, never blocking: sends queue what the socket
// does not take at once, and the queue goes out on the next Flush().
class EditorLink {
 public:
  // Takes the descriptor and makes it non-blocking.
  explicit EditorLink(int fd);
  ~EditorLink();
  EditorLink(const EditorLink&) = delete;
  EditorLink& operator=(const EditorLink&) = delete;

  int Fd() const { return fd_; }
  // Until the other end closes, breaks the framing or stops reading.
  bool Open() const { return fd_ >= 0; }

  void Send(const LinkMessage& message);
  void Flush();
  // Appends the messages that have arrived.
  void Receive(std::vector<LinkMessage>& messages);
  std::size_t Refused() const { return decoder_.Refused(); }
  void Close();

 private:
  int fd_ = -1;
  std::string out_;
  LinkDecoder decoder_;
};

}  // namespace thudly::lv2
