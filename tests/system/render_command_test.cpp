// The command line, run as a user runs it: the thudly program in a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // The expected bytes come from the library's own functions in this process, so a comparison with
  // them shows that the command writes the same image, not that the rendering itself is right. No
  // rate or format is passed here, so tests that compare against it leave out --rate and --format
  // too.
  const KickRender kick = RenderState(preset);
  const std::vector<std::uint8_t> image = BuildWaveStream(ExportedSamples(kick));
  return {image.begin(), image.end()};
}

class RenderCommand : public ::testing::Test {
 protected:
  // Runs `thudly render ARGS` with `prefix` before it in the shell; keeps
  // the exit status and the two outputs.
  int Render(const std::string& args, const std::string& prefix = "") {
    // Both outputs are truncated on each run, so Out() and Err() speak of the latest one only. The
    // shell parses `args` and `prefix` as they stand: callers must quote their paths, and a prefix
    // such as "ulimit -f 8; " acts on the program started after it.
    status = RunShell(prefix + Quoted(THUDLY_EXE) + " render " + args + " >" + Quoted(out) + " 2>" +
                      Quoted(err));
    return status;
  }
  std::string Out() const { return ReadText(out); }
  std::string Err() const { return ReadText(err); }

  // The captured outputs have a folder of their own, so that dir.Names() lists only what a test or
  // the command put in `dir`. It must be declared before `out` and `err`, which are initialised
  // from it.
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
  // Opening a pipe blocks until its other end is open, so the reader goes to the background first.
  // `s` saves the exit status of render, which `wait` would replace, and `wait` lets cat finish
  // read.wav before it is compared.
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
  // The name has a space and an inner dot: only the last extension may be replaced, giving "tight
  // kick.v2.wav".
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
  // Were the two images equal, swapped outputs would pass the checks above.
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

// "-o -": the WAV image, whole, on the standard output: into a pipe, also
// one far larger than a pipe holds, or into a file the shell opened.
TEST_F(RenderCommand, OneKickToTheStandardOutput) {
  KickState deep = InitKick(), longest = InitKick();
  deep.controls[Control::BodyTime] = 400;
  longest.controls[Control::SweepTime] = 250;
  longest.controls[Control::BodyTime] = 2500;
  WritePresetFile(dir / "deep.tdy", deep);
  WritePresetFile(dir / "longest.tdy", longest);
  const std::string exe = Quoted(THUDLY_EXE);

  EXPECT_EQ(RunShell(exe + " render -o - | cat >" + Quoted(dir / "init.wav")), 0);
  EXPECT_EQ(ReadText(dir / "init.wav"), ExportOf(InitKick()));
  // A player's way: reading the stream as it comes, never seeking back.
  EXPECT_EQ(test_util::Output(exe + " render -o - | soxi -s - 2>/dev/null"), "6615\n");
  EXPECT_EQ(Render(Quoted(dir / "deep.tdy") + " -o -"), 0) << Err();
  EXPECT_EQ(Out(), ExportOf(deep));
  EXPECT_EQ(Err(), "");

  const std::string args = Quoted(dir / "longest.tdy") + " --rate=96000 --format pcm24 -o ";
  EXPECT_EQ(RunShell(exe + " render " + args + "- | cat >" + Quoted(dir / "piped.wav")), 0);
  EXPECT_EQ(Render(args + Quoted(dir / "file.wav")), 0) << Err();
  EXPECT_GT(ReadText(dir / "file.wav").size(), 10u * 65536);  // ten pipes full
  EXPECT_EQ(ReadText(dir / "piped.wav"), ReadText(dir / "file.wav"));
}

// Where a standard output takes no kick: a full device, a file past the
// size limit (a short write, then EFBIG), a closed descriptor, a terminal,
// a pipe whose reader has gone away. Each is one line and exit status 1,
// never a signal.
TEST_F(RenderCommand, AStandardOutputThatTakesNoKick) {
  const std::string exe = Quoted(THUDLY_EXE);
  const struct {
    std::string shell;
    const char* message;
  } cases[] = {
      {exe + " render -o - >/dev/full", "No space left on device"},
      {"ulimit -f 8; " + exe + " render -o - >" + Quoted(dir / "kick.wav"), "File too large"},
      {exe + " render -o - >&-", "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    EXPECT_EQ(RunShell("(" + c.shell + ") 2>" + Quoted(err)), 1);
    EXPECT_EQ(Err(), std::string("thudly render: standard output: ") + c.message + "\n");
  }

  // A terminal: script(1) runs the command on a pseudo-terminal of its own.
  EXPECT_EQ(RunShell("script -qec " + Quoted(exe + " render -o -") + " /dev/null </dev/null >" +
                     Quoted(out)),
            1);
  EXPECT_EQ(Out(),
            "thudly render: not writing a WAV file to a terminal; redirect the standard output, "
            "or write to a file with -o OUT\r\n");

  // A pipe whose reading end is closed before the command starts: the
  // first write fails with EPIPE, and SIGPIPE, as a shell leaves it, would
  // end the program.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string program = THUDLY_EXE, render = "render", o = "-o", dash = "-";
  char* argv[] = {program.data(), render.data(), o.data(), dash.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, THUDLY_EXE, &files, &attributes, argv, environ), 0);
  ::close(ends[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Err(), "thudly render: standard output: Broken pipe\n");
}

// A disk that fills up part way: a file size limit of 4 KiB in the shell.
TEST_F(RenderCommand, AFullDiskKeepsTheOldFile) {
  WriteText(dir / "kick.wav", "the old kick");
  // With 512-byte units, 8 blocks are 4096 bytes, less than the kick needs. Going past the limit
  // also raises SIGXFSZ, which by default kills the process, so exit status 1 with a message shows
  // that the program outlives it.
  EXPECT_EQ(Render("-o " + Quoted(dir / "kick.wav"), "ulimit -f 8; "), 1);
  EXPECT_EQ(Err(), "thudly render: " + dir / "kick.wav" + ": File too large\n");
  EXPECT_EQ(ReadText(dir / "kick.wav"), "the old kick");
  // No partly written file may stay beside the old one.
  EXPECT_EQ(dir.Names(), std::set<std::string>{"kick.wav"});
}

TEST_F(RenderCommand, HelpAndUsageErrors) {
  EXPECT_EQ(Render("--help"), 0);
  EXPECT_TRUE(Out().starts_with("Usage: thudly render [PRESET.tdy ...] -o OUT\n"));
  const std::pair<std::string, std::string> cases[] = {
      {"", "missing -o OUT"},
      {"-o", "-o needs a file name"},
      {"--output=", "--output needs a file name"},
      {"--rate= -o k.wav", "--rate needs a value"},
      {"-x -o k.wav", "unknown option -x"},
      {"-o=k.wav", "unknown option -o=k.wav"},
      // An option given twice, in any of its spellings.
      {"-o a.wav -o b.wav", "-o is given more than once"},
      {"--output=a.wav -o b.wav", "-o is given more than once"},
      {"-o a.wav --output b.wav", "--output is given more than once"},
      {"--rate 48000 --rate=48000 -o k.wav", "--rate is given more than once"},
      {"--format=pcm16 --format pcm24 -o k.wav", "--format is given more than once"},
      {"a.tdy b.tdy -o -", "-o - writes one kick; several presets need a folder"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Render(args, "cd " + Quoted(dir.path()) + " && "), 2);
    EXPECT_EQ(Err(), "thudly render: " + message + " (see thudly render --help)\n");
    EXPECT_EQ(Out(), "");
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

  // Each option's value after "=" too.
  EXPECT_EQ(Render(Quoted(dir / "loud.tdy") +
                   " --rate=48000 --format=pcm24 --output=" + Quoted(dir / "loud=.wav")),
            0)
      << Err();
  EXPECT_EQ(ReadText(dir / "loud=.wav"), ReadText(dir / "loud.wav"));

  for (const char* bad : {"--rate 44101", "--format pcm8", "--rate", "--rate=44101"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Render(std::string(bad) + " -o " + Quoted(dir / "x.wav")), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
  }
}

}  // namespace
}  // namespace thudly
