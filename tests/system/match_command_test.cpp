// `thudly match`, run as a user runs it: the thudly program in a shell, on
// samples made by sox.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "core/io/audio_sample.h"
#include "core/io/preset.h"
#include "core/match/matcher.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::Quoted;
using test_util::ReadText;
using test_util::RunShell;
using test_util::TempFolder;
using test_util::WriteText;

// A short budget: the command's paths, not the matcher's quality.
constexpr std::int32_t kRenders = 60;
const std::string kBudget = " --renders " + std::to_string(kRenders);

class MatchCommand : public ::testing::Test {
 protected:
  // Runs `thudly match ARGS` with `prefix` before it in the shell; keeps
  // the exit status and the two outputs.
  int Match(const std::string& args, const std::string& prefix = "") {
    return RunShell(prefix + Quoted(THUDLY_EXE) + " match " + args + " >" + Quoted(out) + " 2>" +
                    Quoted(err));
  }
  std::string Out() const { return ReadText(out); }
  std::string Err() const { return ReadText(err); }

  // A kick made by sox: a sine swept down from `from` Hz to `to` Hz over
  // `seconds`, falling away, after 50 ms of silence.
  std::string Sample(const std::string& name, int from, int to, double seconds,
                     const std::string& format = "") {
    const std::string path = samples / name;
    EXPECT_EQ(
        RunShell("sox -n " + format + " " + Quoted(path) + " synth " + std::to_string(seconds) +
                 " sine " + std::to_string(from) + "-" + std::to_string(to) + " fade q 0.002 -0 " +
                 std::to_string(seconds * 0.9) + " pad 0.05 0"),
        0);
    return path;
  }

  // What the command should write for `path`: the matcher's kick for the
  // sample as the reader gives it, and its distance as printed.
  static std::pair<KickState, std::string> MatchOf(const std::string& path) {
    const match::Result r =
        match::MatchKick(ReadKickSample(path).samples, {.renders = kRenders, .threads = 1});
    char distance[32];
    std::snprintf(distance, sizeof distance, "%.2f", r.distanceDb);
    return {r.kick, distance};
  }

  TempFolder logs;
  const std::string out = logs / "stdout", err = logs / "stderr";
  TempFolder samples, dir;
};

// Each sample's line: its name, the distance in dB, the time in seconds.
TEST_F(MatchCommand, OneSampleToAPresetAndSeveralToAFolder) {
  const std::string boom = Sample("boom.wav", 180, 45, 0.25, "-r 48000 -c 2");
  const std::string click = Sample("click.v2.flac", 900, 90, 0.1, "-r 96000 -b 24");
  const auto [boomKick, boomDb] = MatchOf(boom);
  const auto [clickKick, clickDb] = MatchOf(click);

  // A preset there is replaced.
  KickState old = InitKick();
  old.nodes = {{0, 0}, {50, 20}, {100, 60}, {372, 100}};
  WritePresetFile(dir / "boom.tdy", old);
  EXPECT_EQ(Match(Quoted(boom) + kBudget + " -o " + Quoted(dir / "boom.tdy")), 0) << Err();
  EXPECT_EQ(ReadPresetFile(dir / "boom.tdy"), boomKick);
  EXPECT_TRUE(std::regex_match(Out(), std::regex("boom: " + boomDb + " dB, [0-9]+\\.[0-9] s\n")))
      << Out();
  EXPECT_EQ(Err(), "");

  // So is an empty file, as mktemp makes.
  WriteText(dir / "made.tdy", "");
  EXPECT_EQ(Match(Quoted(boom) + kBudget + " -o " + Quoted(dir / "made.tdy")), 0) << Err();
  EXPECT_EQ(ReadPresetFile(dir / "made.tdy"), boomKick);

  const std::string kicks = dir / "out/kicks";  // made, with its parent
  EXPECT_EQ(Match(Quoted(boom) + " " + Quoted(click) + kBudget + " --output=" + Quoted(kicks)), 0)
      << Err();
  EXPECT_EQ(dir.Names("out/kicks"), (std::set<std::string>{"boom.tdy", "click.v2.tdy"}));
  EXPECT_EQ(ReadPresetFile(kicks + "/boom.tdy"), boomKick);
  EXPECT_EQ(ReadPresetFile(kicks + "/click.v2.tdy"), clickKick);
  EXPECT_NE(boomKick, clickKick);
  EXPECT_TRUE(std::regex_match(Out(), std::regex("boom: " + boomDb + " dB, [0-9.]+ s\nclick.v2: " +
                                                 clickDb + " dB, [0-9.]+ s\n")))
      << Out();
}

// A sample that is no kick stops the command before anything is written:
// one line naming the file and the reason, exit status 1.
TEST_F(MatchCommand, SamplesThatHoldNoKickWriteNothing) {
  const std::string good = Sample("good.wav", 150, 50, 0.3);
  TempFolder bad;
  WriteText(bad / "empty.wav", "");
  WriteText(bad / "notes.wav", "kicks to sample:\n- an 808\n");
  ASSERT_EQ(RunShell("sox -n -r 44100 " + Quoted(bad / "silent.wav") + " trim 0 0.5"), 0);
  ASSERT_EQ(::mkfifo((bad / "pipe.wav").c_str(), 0600), 0);
  // A float file by sox with its rate, or one of its samples, set by hand.
  const std::string floats = ReadText(Sample("float.wav", 150, 50, 0.3, "-e float -b 32"));
  auto patched = [&](const std::string& name, const char* chunk, std::size_t at, std::uint32_t v) {
    std::string bytes = floats;
    bytes.replace(bytes.find(chunk) + at, 4, reinterpret_cast<const char*>(&v), 4);
    WriteText(bad / name, bytes);
  };
  patched("fast.wav", "fmt ", 12, 10'000'000);
  patched("nan.wav", "data", 8 + 4 * 5000, 0x7fc00000);
  const struct {
    std::string path, reason;
  } cases[] = {
      {bad / "missing.wav", "No such file or directory"},
      {bad.path(), "Is a directory"},
      {bad / "pipe.wav", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {bad / "empty.wav", "empty file"},
      {bad / "notes.wav", "not an audio file Thudly reads (Format not recognised)"},
      {bad / "silent.wav", "silent"},
      {bad / "fast.wav", "sample rate 10000000 Hz, not within 8000 to 768000 Hz"},
      {bad / "nan.wav", "holds NaN or infinite samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const std::string& output : {dir / "out", dir / "one.tdy"}) {
      const std::string inputs =
          output.ends_with(".tdy") ? Quoted(c.path) : Quoted(good) + " " + Quoted(c.path);
      EXPECT_EQ(Match(inputs + kBudget + " -o " + Quoted(output), "timeout 20 "), 1);
      EXPECT_EQ(Err(), "thudly match: " + c.path + ": " + c.reason + "\n");
      EXPECT_EQ(Out(), "");
      EXPECT_TRUE(dir.Names().empty());
    }
  }

  // A file its reader may not open: as another user when the tests run as
  // root, who may open anything.
  const std::string locked = samples / "locked.wav";
  ASSERT_EQ(RunShell("cp " + Quoted(good) + " " + Quoted(locked) + " && chmod 0 " + Quoted(locked)),
            0);
  ::chmod(samples.path().c_str(), 0755);
  ::chmod(logs.path().c_str(), 0777);
  const std::string asOther =
      ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  EXPECT_EQ(Match(Quoted(locked) + " -o " + Quoted(dir / "one.tdy"), asOther), 1);
  EXPECT_EQ(Err(), "thudly match: " + locked + ": Permission denied\n");
}

TEST_F(MatchCommand, UnwritableOutputs) {
  const std::string a = Sample("a.wav", 150, 50, 0.2);
  ASSERT_EQ(::mkdir((samples / "other").c_str(), 0700), 0);
  const std::string otherA = Sample("other/a.flac", 300, 60, 0.2);
  const std::string b = Sample("b.wav", 300, 60, 0.2);
  WriteText(dir / "file", "");
  WriteText(dir / "notes.tdy", "kicks to make:\n- a deep one\n");
  const std::string sample = ReadText(a);
  const struct {
    std::string args, message;
  } cases[] = {
      // A file that is no preset stays, the sample itself above all.
      {Quoted(a) + " -o " + Quoted(a), a + ": not replacing a file that is no Thudly preset"},
      {Quoted(a) + " -o " + Quoted(dir / "notes.tdy"),
       dir / "notes.tdy: not replacing a file that is no Thudly preset"},
      {Quoted(a) + " -o " + Quoted(dir / "missing/kick.tdy"),
       dir / "missing/kick.tdy: No such file or directory"},
      {Quoted(a) + " -o " + Quoted(dir.path()), dir.path() + ": Is a directory"},
      {Quoted(a) + " " + Quoted(otherA) + " -o " + Quoted(dir / "x"),
       dir / "x/a.tdy: would be written for both " + a + " and " + otherA},
      {Quoted(a) + " " + Quoted(b) + " -o " + Quoted(dir / "file"), dir / "file: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Match(c.args + kBudget), 1);
    EXPECT_EQ(Err(), "thudly match: " + c.message + "\n");
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"file", "notes.tdy"}));
    EXPECT_EQ(ReadText(dir / "notes.tdy"), "kicks to make:\n- a deep one\n");
    EXPECT_EQ(ReadText(a), sample);
  }
}

TEST_F(MatchCommand, HelpAndUsageErrors) {
  EXPECT_EQ(Match("--help"), 0);
  EXPECT_TRUE(Out().starts_with("Usage: thudly match SAMPLE... -o OUT\n"));
  EXPECT_NE(Out().find("(default " + std::to_string(match::Options{}.renders) + ")"),
            std::string::npos)
      << Out();
  const std::string renders = "--renders takes a whole number from 1 to 1000000, not ";
  const std::pair<std::string, std::string> cases[] = {
      {"-o k.tdy", "no sample to match"},
      {"a.wav", "missing -o OUT"},
      {"a.wav -o", "-o needs a file name"},
      {"a.wav --renders= -o k.tdy", "--renders needs a number"},
      {"a.wav --renders 0 -o k.tdy", renders + "0"},
      {"a.wav --renders -5 -o k.tdy", renders + "-5"},
      {"a.wav --renders=1e3 -o k.tdy", renders + "1e3"},
      {"a.wav --renders 1000001 -o k.tdy", renders + "1000001"},
      {"a.wav --renders 9999999999 -o k.tdy", renders + "9999999999"},
      {"a.wav --renders 5 --renders=5 -o k.tdy", "--renders is given more than once"},
      {"a.wav -o a.tdy --output b.tdy", "--output is given more than once"},
      {"a.wav -o -", "-o - is for thudly render; presets are written to files"},
      {"a.wav --rate 48000 -o k.tdy", "unknown option --rate"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Match(args, "cd " + Quoted(dir.path()) + " && "), 2);
    EXPECT_EQ(Err(), "thudly match: " + message + " (see thudly match --help)\n");
    EXPECT_EQ(Out(), "");
  }
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace thudly
