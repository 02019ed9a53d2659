#include "lv2/link/editor_link.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "lv2/interface/ports.h"

namespace thudly::lv2 {

namespace {

// A peer that leaves this much unread is not reading: the link closes
// rather than queue without end.
constexpr std::size_t kMaxQueued = std::size_t(1) << 20;
// The most one Receive() reads.
constexpr std::size_t kMaxReceived = std::size_t(64) << 10;

struct FrameHead {
  std::uint32_t length;
  std::uint32_t kind;  // the message's index in LinkMessage, plus one
};

template <class... T>
void Put(std::string& out, const T&... values) {
  (out.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
}

template <class T>
T Get(std::string_view body, std::size_t at) {
  T value;
  std::memcpy(&value, body.data() + at, sizeof value);
  return value;
}

std::string Body(const PortMessage& m) {
  std::string out;
  Put(out, m.port, m.value);
  return out;
}

std::string Body(const TouchMessage& m) {
  std::string out;
  Put(out, m.port, std::uint32_t(m.grabbed));
  return out;
}

// A node list's body: its x, y pairs as they lie.
void PutNodes(std::string& out, const NodeList& nodes) {
  out.append(reinterpret_cast<const char*>(nodes.begin()), nodes.Size() * sizeof(Envelope::Pixel));
}

// Whole x, y pairs, the first kMaxNodes of them, as the plugin reads a
// patch:Set's; nothing when there is half a pair.
std::optional<NodeList> GetNodes(std::string_view body) {
  if (body.size() % sizeof(Envelope::Pixel) != 0) return std::nullopt;
  return NodeList::OfPairs(body.data(), body.size());
}

std::string Body(const NodesMessage& m) {
  std::string out;
  PutNodes(out, m.nodes);
  return out;
}

std::string Body(const PlayMessage&) { return {}; }

std::string Body(const SizeMessage& m) {
  std::string out;
  Put(out, m.width, m.height);
  return out;
}

std::string Body(const KickMessage& m) {
  std::string out;
  for (float value : m.ports) Put(out, value);
  PutNodes(out, m.nodes);
  return out;
}

// A body of a kind, or nothing when it is not one of that kind.
std::optional<LinkMessage> Decode(std::uint32_t kind, std::string_view body) {
  constexpr std::size_t kPair = 2 * sizeof(std::int32_t);
  switch (kind) {
    case 1: {
      if (body.size() != kPair) return std::nullopt;
      const PortMessage m{Get<std::uint32_t>(body, 0), Get<float>(body, 4)};
      if (m.port >= kPortCount || !std::isfinite(m.value)) return std::nullopt;
      return m;
    }
    case 2: {
      if (body.size() != kPair) return std::nullopt;
      const auto port = Get<std::uint32_t>(body, 0), grabbed = Get<std::uint32_t>(body, 4);
      if (port >= kPortCount || grabbed > 1) return std::nullopt;
      return TouchMessage{port, grabbed == 1};
    }
    case 3: {
      const std::optional<NodeList> nodes = GetNodes(body);
      if (!nodes) return std::nullopt;
      return NodesMessage{*nodes};
    }
    case 4:
      if (!body.empty()) return std::nullopt;
      return PlayMessage{};
    case 5: {
      if (body.size() != kPair) return std::nullopt;
      const SizeMessage m{Get<std::int32_t>(body, 0), Get<std::int32_t>(body, 4)};
      if (m.width <= 0 || m.height <= 0 || m.width > 32767 || m.height > 32767) return std::nullopt;
      return m;
    }
    case 6: {
      KickMessage m;
      constexpr std::size_t kPorts = sizeof m.ports;
      if (body.size() < kPorts) return std::nullopt;
      for (std::size_t i = 0; i < m.ports.size(); ++i) {
        m.ports[i] = Get<float>(body, i * sizeof(float));
        if (!std::isfinite(m.ports[i])) return std::nullopt;
      }
      const std::optional<NodeList> nodes = GetNodes(body.substr(kPorts));
      if (!nodes) return std::nullopt;
      m.nodes = *nodes;
      return m;
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::string EncodeLink(const LinkMessage& message) {
  const std::string body = std::visit([](const auto& m) { return Body(m); }, message);
  std::string frame;
  Put(frame, FrameHead{std::uint32_t(body.size()), std::uint32_t(message.index() + 1)});
  return frame + body;
}

void LinkDecoder::Feed(std::string_view bytes) {
  if (!broken_) buffer_.append(bytes);
}

bool LinkDecoder::Take(std::vector<LinkMessage>& messages) {
  std::size_t at = 0;
  while (!broken_ && buffer_.size() - at >= sizeof(FrameHead)) {
    FrameHead head;
    std::memcpy(&head, buffer_.data() + at, sizeof head);
    if (head.length > kMaxLinkBody) {
      broken_ = true;
      break;
    }
    if (buffer_.size() - at - sizeof head < head.length) break;
    const std::string_view body(buffer_.data() + at + sizeof head, head.length);
    if (std::optional<LinkMessage> m = Decode(head.kind, body))
      messages.push_back(std::move(*m));
    else
      ++refused_;
    at += sizeof head + head.length;
  }
  buffer_.erase(0, broken_ ? buffer_.size() : at);
  return !broken_;
}

EditorLink::EditorLink(int fd) : fd_(fd) {
  if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

EditorLink::~EditorLink() { Close(); }

void EditorLink::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  out_.clear();
}

void EditorLink::Send(const LinkMessage& message) {
  if (!Open()) return;
  out_ += EncodeLink(message);
  Flush();
  if (out_.size() > kMaxQueued) Close();
}

void EditorLink::Flush() {
  while (Open() && !out_.empty()) {
    // MSG_NOSIGNAL: a closed peer is an error here, not a SIGPIPE in the host.
    const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      out_.erase(0, std::size_t(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Close();
    }
  }
}

void EditorLink::Receive(std::vector<LinkMessage>& messages) {
  char bytes[4096];
  // A bounded share per call: a peer that writes without end cannot hold
  // the caller (a host's idle) or grow the buffer; the rest waits its turn.
  std::size_t taken = 0;
  while (Open()) {
    bool drained = taken >= kMaxReceived;
    if (!drained) {
      const ssize_t got = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
      if (got > 0) {
        decoder_.Feed({bytes, std::size_t(got)});
        taken += std::size_t(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      drained = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    // What came before the other end closed is still delivered.
    if (!decoder_.Take(messages) || !drained) Close();
    return;
  }
}

}  // namespace thudly::lv2
