// The command line, run as a user runs it: the thudly program in a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/io/preset.h"
#include "core/io/wav.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::Quoted;
using test_util::ReadText;
using test_util::RunShell;
using test_util::TempFolder;
using test_util::WriteText;

// The WAV image the window would export after loading `preset`.
std::string ExportOf(const KickState& preset) {
  const KickRender kick = RenderState(preset);
  const std::vector<std::uint8_t> image = BuildWaveStream(ExportedSamples(kick));
  return {image.begin(), image.end()};
}

class RenderCommand : public ::testing::Test {
 protected:
  // Runs `thudly render ARGS` with `prefix` before it in the shell; keeps
  // the exit status and the two outputs.
  int Render(const std::string& args, const std::string& prefix = "") {
    status = RunShell(prefix + Quoted(THUDLY_EXE) + " render " + args + " >" + Quoted(out) + " 2>" +
                      Quoted(err));
    return status;
  }
  std::string Out() const { return ReadText(out); }
  std::string Err() const { return ReadText(err); }

  TempFolder logs;
  const std::string out = logs / "stdout", err = logs / "stderr";
  TempFolder dir;
  int status = -1;
};

TEST_F(RenderCommand, InitStateToOneFile) {
  EXPECT_EQ(Render("-o " + Quoted(dir / "init.wav")), 0) << Err();
  EXPECT_EQ(ReadText(dir / "init.wav"), ExportOf(InitKick()));
  EXPECT_EQ(Err(), "");
}

TEST_F(RenderCommand, WritesIntoAPipe) {
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(RunShell("cat " + Quoted(pipe) + " >" + Quoted(dir / "read.wav") + " & " +
                     Quoted(THUDLY_EXE) + " render -o " + Quoted(pipe) + "; s=$?; wait; exit $s"),
            0);
  EXPECT_EQ(ReadText(dir / "read.wav"), ExportOf(InitKick()));
}

TEST_F(RenderCommand, OnePresetToAFileAndSeveralToAFolder) {
  KickState deep = InitKick(), tight = InitKick();
  deep.controls[Control::BodyTime] = 400;
  deep.nodes = {{0, 0}, {100, 120}, {372, 30}};
  tight.controls.sweepType = SweepType::B;
  tight.controls.filterOn = true;
  tight.controls[Control::Cutoff] = 300;
  WritePresetFile(dir / "deep.tdy", deep);
  WritePresetFile(dir / "tight kick.v2.tdy", tight);

  EXPECT_EQ(Render(Quoted(dir / "deep.tdy") + " -o " + Quoted(dir / "one.wav")), 0) << Err();
  EXPECT_EQ(ReadText(dir / "one.wav"), ExportOf(deep));

  const std::string kicks = dir / "out/kicks";  // made, with its parent
  EXPECT_EQ(Render(Quoted(dir / "deep.tdy") + " " + Quoted(dir / "tight kick.v2.tdy") +
                   " --output " + Quoted(kicks)),
            0)
      << Err();
  EXPECT_EQ(dir.Names("out/kicks"), (std::set<std::string>{"deep.wav", "tight kick.v2.wav"}));
  EXPECT_EQ(ReadText(kicks + "/deep.wav"), ExportOf(deep));
  EXPECT_EQ(ReadText(kicks + "/tight kick.v2.wav"), ExportOf(tight));
  EXPECT_NE(ExportOf(deep), ExportOf(tight));
}

// A preset that cannot be read, or a file that is no preset, stops the
// command before anything is written.
TEST_F(RenderCommand, UnreadablePresetsWriteNothing) {
  WritePresetFile(dir / "good.tdy", InitKick());
  TempFolder bad;
  WriteText(bad / "empty.tdy", "");
  WriteText(bad / "notes.tdy", "kicks to make:\n- a deep one\n");
  WriteText(bad / "cut.tdy", "[Thudly]\nVersion=v0.0.3 (alpha)\n\n[Sett");
  const struct {
    std::string path, reason;
  } cases[] = {
      {bad / "missing.tdy", "No such file or directory"},
      {bad.path(), "Is a directory"},
      {bad / "empty.tdy", "not a Thudly preset"},
      {bad / "notes.tdy", "not a Thudly preset"},
      {bad / "cut.tdy", "not a Thudly preset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const std::string& output : {dir / "out", dir / "one.wav"}) {
      const std::string presets = output.ends_with(".wav")
                                      ? Quoted(c.path)
                                      : Quoted(dir / "good.tdy") + " " + Quoted(c.path);
      EXPECT_EQ(Render(presets + " -o " + Quoted(output)), 1);
      EXPECT_EQ(Err(), "thudly render: " + c.path + ": " + c.reason + "\n");
      EXPECT_EQ(dir.Names(), std::set<std::string>{"good.tdy"});
    }
  }
}

TEST_F(RenderCommand, UnwritableOutputs) {
  WritePresetFile(dir / "a.tdy", InitKick());
  WriteText(dir / "file", "");
  const struct {
    std::string args, named;
  } cases[] = {
      {"-o " + Quoted(dir / "missing/kick.wav"), dir / "missing/kick.wav"},
      {"-o " + Quoted(dir.path()), dir.path()},
      {Quoted(dir / "a.tdy") + " " + Quoted(dir / "a.tdy") + " -o " + Quoted(dir / "x"),
       dir / "x/a.wav"},  // two kicks of one name
      {"-o /dev/full", "/dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Render(c.args), 1);
    EXPECT_TRUE(Err().starts_with("thudly render: " + c.named + ": ")) << Err();
    EXPECT_EQ(Err().find('\n'), Err().size() - 1);  // one line
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.tdy", "file"}));
  }
  WritePresetFile(dir / "b.tdy", InitKick());
  EXPECT_EQ(
      Render(Quoted(dir / "a.tdy") + " " + Quoted(dir / "b.tdy") + " -o " + Quoted(dir / "file")),
      1);
  EXPECT_EQ(Err(), "thudly render: " + dir / "file" + ": Not a directory\n");
}

// A disk that fills up part way: a file size limit of 4 KiB in the shell.
TEST_F(RenderCommand, AFullDiskKeepsTheOldFile) {
  WriteText(dir / "kick.wav", "the old kick");
  EXPECT_EQ(Render("-o " + Quoted(dir / "kick.wav"), "ulimit -f 8; "), 1);
  EXPECT_EQ(Err(), "thudly render: " + dir / "kick.wav" + ": File too large\n");
  EXPECT_EQ(ReadText(dir / "kick.wav"), "the old kick");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"kick.wav"});
}

TEST_F(RenderCommand, HelpAndUsageErrors) {
  EXPECT_EQ(Render("--help"), 0);
  EXPECT_TRUE(Out().starts_with("Usage: thudly render [PRESET.tdy ...] -o OUT\n"));
  const std::pair<const char*, const char*> cases[] = {
      {"", "thudly render: missing -o OUT (see thudly render --help)\n"},
      {"-o", "thudly render: -o needs a file name (see thudly render --help)\n"},
      {"-x -o k.wav", "thudly render: unknown option -x (see thudly render --help)\n"},
  };
  for (auto [args, message] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Render(args), 2);
    EXPECT_EQ(Err(), message);
  }
  EXPECT_TRUE(dir.Names().empty());
}

// The export choices: the rate and format a file says it has, a warning for
// a kick that clips, and a usage error for a choice there is not.
TEST_F(RenderCommand, RateAndFormatChoices) {
  KickState loud = InitKick();  // a resonant low-pass rings far beyond full scale
  loud.controls.filterOn = true;
  loud.controls[Control::Cutoff] = 20;
  loud.controls[Control::Resonance] = 100;
  WritePresetFile(dir / "loud.tdy", loud);
  EXPECT_EQ(Render(Quoted(dir / "loud.tdy") + " --rate 48000 --format pcm24 -o " +
                   Quoted(dir / "loud.wav")),
            0)
      << Err();
  EXPECT_EQ(test_util::Output("soxi -r " + Quoted(dir / "loud.wav")), "48000\n");
  EXPECT_EQ(test_util::Output("soxi -b " + Quoted(dir / "loud.wav")), "24\n");
  EXPECT_NE(Err().find("warning: " + dir / "loud.wav: "), std::string::npos) << Err();
  EXPECT_NE(Err().find(" samples clipped\n"), std::string::npos) << Err();

  for (const char* bad : {"--rate 44101", "--format pcm8", "--rate"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Render(std::string(bad) + " -o " + Quoted(dir / "x.wav")), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
  }
}

}  // namespace
}  // namespace thudly
