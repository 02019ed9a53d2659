// The messages between the plugin's UI and its editor: what round-trips,
// what is refused, and the socket that carries them.
#include "lv2/link/editor_link.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "lv2/interface/ports.h"

namespace thudly::lv2 {
namespace {

// The length and kind are given apart from the body, so a test can make them disagree with it. The
// header is 8 bytes in the machine's own byte order: the length at offset 0, which counts only the
// body, and the kind at offset 4.
std::string Frame(std::uint32_t length, std::uint32_t kind, std::string body) {
  std::string frame(8, '\0');
  std::memcpy(frame.data(), &length, 4);
  std::memcpy(frame.data() + 4, &kind, 4);
  return frame + body;
}

// Joins the raw bytes of the arguments in order with no padding between them. Each argument's type
// sets its width, so Bytes(kPortCount, 1.0f) relies on the port constant being 4 bytes to fill an
// 8-byte body.
template <class... T>
std::string Bytes(const T&... values) {
  std::string out;
  (out.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
  return out;
}

// Feeds everything to a fresh decoder and calls Take() once. The messages are returned even when
// Take() fails, so a caller can see what was read before the stream broke.
std::vector<LinkMessage> Decode(const std::string& bytes, std::size_t* refused = nullptr,
                                bool* ok = nullptr) {
  LinkDecoder decoder;
  decoder.Feed(bytes);
  std::vector<LinkMessage> messages;
  const bool good = decoder.Take(messages);
  if (refused) *refused = decoder.Refused();
  if (ok) *ok = good;
  return messages;
}

// A report's control values: each port's index, as a value.
KickMessage Report(const std::vector<Envelope::Pixel>& nodes) {
  KickMessage m{{}, NodeList::Of(nodes)};
  for (std::uint32_t i = 0; i < kControlPortCount; ++i) m.ports[i] = float(kFirstSliderPort + i);
  return m;
}

// Its frame's body: the values, then these ints.
std::string ReportBody(float first, std::initializer_list<std::int32_t> ints) {
  std::string body = Bytes(first);
  for (std::uint32_t i = 1; i < kControlPortCount; ++i) body += Bytes(1.0f);
  for (std::int32_t v : ints) body += Bytes(v);
  return body;
}

const std::vector<LinkMessage> kMessages = {
    PortMessage{kFirstSliderPort, 65.41f},
    PortMessage{kPortCount - 1, -43.0f},
    TouchMessage{kFirstSliderPort + 3, true},
    TouchMessage{kFirstSliderPort + 3, false},
    NodesMessage{NodeList::Of({{0, 0}, {120, 40}, {372, 184}})},
    NodesMessage{},
    PlayMessage{},
    SizeMessage{561, 559},
    SizeMessage{32767, 1},
    Report({{0, 0}, {372, 184}}),
    Report({}),
};

TEST(EditorLink, MessagesRoundTripWhateverPiecesTheyArriveIn) {
  std::string stream;
  for (const LinkMessage& m : kMessages) stream += EncodeLink(m);
  EXPECT_EQ(Decode(stream), kMessages);

  // One byte at a time: a frame is taken only once whole.
  LinkDecoder decoder;
  // Kept across all the calls: Take() adds to this list, so it ends up holding the whole stream in
  // order.
  std::vector<LinkMessage> messages;
  for (char c : stream) {
    decoder.Feed({&c, 1});
    ASSERT_TRUE(decoder.Take(messages));
  }
  EXPECT_EQ(messages, kMessages);
}

TEST(EditorLink, MalformedFramesAreRefusedAndTheNextOneStillReads) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    std::string frame;
  } cases[] = {
      {"unknown kind", Frame(0, 9, "")},
      {"kind zero", Frame(0, 0, "")},
      {"port body short", Frame(4, 1, Bytes(kFirstSliderPort))},
      {"port past the last", Frame(8, 1, Bytes(kPortCount, 1.0f))},
      {"NaN value", Frame(8, 1, Bytes(kFirstSliderPort, nan))},
      {"infinite value", Frame(8, 1, Bytes(kFirstSliderPort, -inf))},
      {"touch neither on nor off", Frame(8, 2, Bytes(kFirstSliderPort, 2u))},
      {"half a node", Frame(12, 3, Bytes(1, 2, 3))},
      {"play with a body", Frame(4, 4, Bytes(1))},
      {"size zero", Frame(8, 5, Bytes(0, 559))},
      {"size negative", Frame(8, 5, Bytes(561, -1))},
      {"size beyond X's", Frame(8, 5, Bytes(40000, 559))},
      {"report short of its values", Frame(8, 6, Bytes(1.0f, 2.0f))},
      {"report with half a node", Frame(4 * kControlPortCount + 4, 6, ReportBody(1, {7}))},
      {"report with a NaN", Frame(4 * kControlPortCount + 8, 6, ReportBody(nan, {7, 8}))},
      {"report with an infinity", Frame(4 * kControlPortCount, 6, ReportBody(inf, {}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t refused = 0;
    bool ok = false;
    const auto messages = Decode(c.frame + EncodeLink(PlayMessage{}), &refused, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(messages, std::vector<LinkMessage>{PlayMessage{}});
  }
}

TEST(EditorLink, ALengthBeyondAnyMessageBreaksTheLink) {
  bool ok = true;
  const std::string huge =
      Frame(std::uint32_t(kMaxLinkBody + 8), 3, std::string(kMaxLinkBody + 8, 'x'));
  // The message ahead of the overlong frame is still delivered, but the one behind it is not.
  EXPECT_TRUE(Decode(EncodeLink(PlayMessage{}) + huge + EncodeLink(PlayMessage{}), nullptr, &ok) ==
              std::vector<LinkMessage>{PlayMessage{}});
  EXPECT_FALSE(ok);
  // A truncated frame is not broken, only not here yet.
  EXPECT_TRUE(Decode(EncodeLink(SizeMessage{561, 559}).substr(0, 11), nullptr, &ok).empty());
  // The 11 bytes are the full 8-byte header and 3 of the 8 body bytes. The flag was false after
  // the check above, so Decode() must have set it anew.
  EXPECT_TRUE(ok);
}

// A node list's frame of more nodes than a list holds keeps its first ones,
// as the plugin takes a patch:Set's; a report with a full list is the
// largest message.
TEST(EditorLink, AnOverlongNodeListKeepsItsFirstNodes) {
  std::vector<Envelope::Pixel> nodes;
  std::string pairs;
  for (std::int32_t i = 0; pairs.size() + 8 <= kMaxLinkBody; ++i) {
    nodes.push_back({i, i % 185});
    pairs += Bytes(i, i % 185);
  }
  const std::vector<Envelope::Pixel> first(nodes.begin(), nodes.begin() + kMaxNodes);
  for (const std::size_t count :
       {std::size_t(kMaxNodes), std::size_t(kMaxNodes) + 1, nodes.size()}) {
    SCOPED_TRACE(count);
    bool ok = false;
    const auto messages =
        Decode(Frame(std::uint32_t(8 * count), 3, pairs.substr(0, 8 * count)), nullptr, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(messages.size(), 1u);
    const NodeList& got = std::get<NodesMessage>(messages[0]).nodes;
    EXPECT_EQ(got.count, std::uint32_t(kMaxNodes));
    EXPECT_EQ(got.Vector(), first);
  }
  // What the sender holds goes out whole.
  const std::string report = EncodeLink(Report(first));
  EXPECT_EQ(report.size(), 8 + kMaxLinkBody);
  EXPECT_EQ(Decode(report), std::vector<LinkMessage>{Report(first)});
}

TEST(EditorLink, ASocketCarriesMessagesAndReportsItsPeerGone) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  EditorLink shim(fds[0]), editor(fds[1]);
  // Both ends live on this one thread, so the socket has to buffer all of these before the other
  // end reads.
  for (const LinkMessage& m : kMessages) shim.Send(m);
  std::vector<LinkMessage> got;
  editor.Receive(got);
  EXPECT_EQ(got, kMessages);
  EXPECT_TRUE(editor.Open());

  // What was sent before the close still arrives; then the link is closed.
  editor.Send(PlayMessage{});
  editor.Close();
  // Emptied so that the comparison sees only what arrives after the first batch.
  got.clear();
  shim.Receive(got);
  EXPECT_EQ(got, std::vector<LinkMessage>{PlayMessage{}});
  EXPECT_FALSE(shim.Open());
  shim.Send(PlayMessage{});  // no SIGPIPE, no crash
}

// One Receive() takes a bounded share of what waits (a host's idle is not
// held by an editor that writes without end); the next one takes the rest.
TEST(EditorLink, AReceiveTakesABoundedShare) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  EditorLink shim(fds[0]);
  // Hides the list of the same name above. A play message has no body, so its frame is 8 bytes.
  constexpr std::size_t kMessages = 10000;  // 80 kB of frames, written at once
  std::string frames;
  for (std::size_t i = 0; i < kMessages; ++i) frames += EncodeLink(PlayMessage{});
  // Nothing reads until this returns, so the socket buffer must take all 80,000 bytes in one
  // write.
  ASSERT_EQ(write(fds[1], frames.data(), frames.size()), ssize_t(frames.size()));
  std::vector<LinkMessage> first, rest;
  shim.Receive(first);
  shim.Receive(rest);
  // The first call must leave something behind, and the sum below requires the second to take all
  // of it without losing a message.
  EXPECT_LT(first.size(), kMessages);
  EXPECT_EQ(first.size() + rest.size(), kMessages);
  EXPECT_TRUE(shim.Open());
  close(fds[1]);
}

// A burst beyond what the socket holds, sent before the other end reads
// (a host's many values while the editor starts): it waits in the queue,
// the link stays open, and all of it arrives in order once the other end
// reads.
TEST(EditorLink, ABurstBeyondTheSocketWaitsForThePeer) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  EditorLink shim(fds[0]), editor(fds[1]);
  std::vector<LinkMessage> burst(30000, PortMessage{kFirstSliderPort, 0.0f});
  for (std::size_t i = 0; i < burst.size(); ++i) std::get<PortMessage>(burst[i]).value = float(i);
  for (const LinkMessage& m : burst) shim.Send(m);
  EXPECT_TRUE(shim.Open());
  int inSocket = 0;
  ASSERT_EQ(ioctl(fds[1], FIONREAD, &inSocket), 0);
  const std::size_t burstBytes = burst.size() * EncodeLink(burst[0]).size();
  ASSERT_LT(std::size_t(inSocket), burstBytes);  // the rest is queued
  std::vector<LinkMessage> got;
  for (int turn = 0; turn < 1000 && got.size() < burst.size(); ++turn) {
    editor.Receive(got);
    shim.Flush();
  }
  EXPECT_TRUE(shim.Open());
  EXPECT_TRUE(editor.Open());
  EXPECT_TRUE(got == burst) << got.size() << " of " << burst.size() << " messages";
}

TEST(EditorLink, APeerThatNeverReadsIsDroppedNotWaitedFor) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  EditorLink shim(fds[0]);
  // The other end stays open and unread, so the link can only close because its messages no longer
  // go through. The count bounds the loop at 200000 frames of 16 bytes, about 3.2 MB, if it never
  // does.
  for (int i = 0; i < 200000 && shim.Open(); ++i)
    shim.Send(PortMessage{kFirstSliderPort, float(i)});
  EXPECT_FALSE(shim.Open());
  close(fds[1]);
}

}  // namespace
}  // namespace thudly::lv2
