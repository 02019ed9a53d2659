#include "core/model/kick_session.h"

#include <gtest/gtest.h>

namespace thudly {
namespace {

// What each operation reports, and that only a sound change makes the
// render stale.
TEST(KickSession, OperationsReportWhatChanged) {
  KickSession s;
  EXPECT_TRUE(s.Render());
  EXPECT_FALSE(s.Render());  // nothing changed since

  const Changes body = s.SetPosition(Control::BodyTime, 100);
  EXPECT_TRUE(body.labels.test(std::size_t(Control::BodyTime)));
  EXPECT_TRUE(body.labels.test(std::size_t(Control::Decay)));  // its milliseconds follow
  EXPECT_TRUE(body.duration && body.sound);
  EXPECT_FALSE(body.noteName || body.nodes);
  EXPECT_TRUE(s.Render());

  EXPECT_TRUE(s.SetPosition(Control::BodyFreq, 6000).noteName);
  EXPECT_FALSE(s.SetPosition(Control::BodyFreq, 6000).Any());  // no change
  EXPECT_EQ(s.SetPosition(Control::Volume, -999).sound, true);
  EXPECT_EQ(s.Position(Control::Volume), -430);  // limited to the range
  EXPECT_TRUE(s.SetSwitch(Switch::SweepType, true).labels.test(std::size_t(Control::SweepSpeed)));
  EXPECT_TRUE(s.SetSwitch(Switch::Filter, true).sound);
  EXPECT_FALSE(s.SetSwitch(Switch::Filter, true).Any());
  EXPECT_TRUE(s.SetSwitch(Switch::BypassEnvelope, true).sound);

  const Changes added = s.AddNode(100, 50);
  EXPECT_TRUE(added.nodes && added.sound);
  EXPECT_EQ(s.Nodes().NodeCount(), 3);
  EXPECT_FALSE(s.AddNode(0, 0).Any());  // column 0
  EXPECT_FALSE(s.DeleteNode(0).Any());  // the first node
  EXPECT_TRUE(s.DeleteNode(1).nodes);
  EXPECT_EQ(s.Nodes().NodeCount(), 2);
}

// The session's voice is the one VoiceFor derives from its controls, and a
// state applied and read back is the same state.
TEST(KickSession, StateRoundTripAndVoice) {
  KickSession s;
  KickState state = InitKick();
  state.controls[Control::StartFreq] = 4321;
  state.controls.sweepType = SweepType::B;
  state.controls.filterOn = state.controls.bypassEnvelope = true;
  state.nodes = {{0, 10}, {50, 100}, {372, 184}};
  const Changes c = s.Apply(state);
  EXPECT_TRUE(c.controls && c.nodes && c.sound && c.duration && c.noteName);
  EXPECT_TRUE(c.labels.all());
  EXPECT_EQ(s.State(), state);

  const VoiceParams v = VoiceFor(s.Controls());
  EXPECT_EQ(s.Voice().startFreq, v.startFreq);
  EXPECT_EQ(s.Voice().sweepSpeed, v.sweepSpeed);
  EXPECT_TRUE(s.Voice().bypassEnvelope && s.Voice().filterOn);
}

// A render has no hidden effects: the same inputs give the same samples,
// whatever was rendered before, and the node list is left as it was.
TEST(KickSession, RendersArePureFunctionsOfTheState) {
  KickState resonant = InitKick();
  resonant.controls.filterOn = true;
  resonant.controls[Control::Cutoff] = 40;
  resonant.controls[Control::Resonance] = 100;
  resonant.nodes = {{0, 0}, {100, 150}, {372, 20}};
  const KickRender alone = RenderState(resonant);

  KickSession s;
  s.SetPosition(Control::Volume, -100);
  s.Render();  // a filter state, a curve and buffers left behind
  s.Apply(resonant);
  ASSERT_TRUE(s.Render());
  EXPECT_EQ(s.Kick().sampleBuffer, alone.sampleBuffer);
  EXPECT_EQ(NodePixels(s.Nodes()), resonant.nodes);
  EXPECT_NE(RenderState(InitKick()).sampleBuffer, alone.sampleBuffer);

  // A stored state beyond every rule renders as a session brings it within
  // them: positions limited to their ranges, the nodes put in order.
  KickState wild = resonant;
  for (const ControlRow& row : kControls) wild.controls[row.id] = row.max + 5000;
  wild.controls[Control::Volume] = -99999;
  wild.nodes = {{500, -3}, {40, 900}, {40, 20}, {-7, 7}};
  s.Apply(wild);
  s.Render();
  EXPECT_EQ(RenderState(wild).sampleBuffer, s.Kick().sampleBuffer);
}

}  // namespace
}  // namespace thudly
