/*
 * Parses short texts in memory and checks both the values IniFile reads from them and the exact
 * text it holds after a write. Reading is tolerant: a missing or malformed entry yields the
 * caller's fallback. Writing updates or adds a line and keeps the text around it, so the expected
 * strings spell out whole files, line ends included.
 */
#include "core/io/ini.h"

#include <gtest/gtest.h>

#include <climits>

namespace thudly {
namespace {

// The last two reads ask for Setting and Body, which are prefixes of names that exist. A match has
// to cover the whole name, or they would return 6541.
TEST(Ini, NamesMatchWithoutRegardToCase) {
  const IniFile ini = IniFile::Parse("[settings]\nBodyfreq=6541\n");
  EXPECT_EQ(ini.ReadInteger("Settings", "BodyFreq", 0), 6541);
  EXPECT_EQ(ini.ReadInteger("SETTINGS", "bodyfreq", 0), 6541);
  EXPECT_EQ(ini.ReadInteger("Setting", "BodyFreq", -1), -1);
  EXPECT_EQ(ini.ReadInteger("Settings", "Body", -1), -1);
}

// A sign may come first, then decimal digits, or hex digits after $ or 0x; blanks around the value
// are dropped. The whole text must fit, so 12abc and $-1 give nothing. Hex does not wrap:
// $80000000 is 2147483648, one above INT32_MAX, and is refused rather than read as a negative
// number.
TEST(Ini, IntegerForms) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"123", 123},
      {"-430", -430},
      {"+7", 7},
      {"007", 7},
      {"$1F4", 500},
      {"0x1f4", 500},
      {"0X10", 16},
      {"$ff", 255},
      {"-$10", -16},
      {" 42\t", 42},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"$80000000", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"-", {}},
      {"$", {}},
      {"0x", {}},
      {"12abc", {}},
      {"1.5", {}},
      {"--1", {}},
      {"x10", {}},
      {"$-1", {}},
      {"1 2", {}},
      {"$1G", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIniInteger(c.text), c.value);
    // The same text also goes through a file line, so that ParseIniInteger and ReadInteger must
    // agree. No case has the value -99, so getting it means the text was refused.
    const IniFile ini = IniFile::Parse(std::string("[S]\nk=") + c.text + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", -99), c.value.value_or(-99));
  }
  EXPECT_EQ(IniFile().ReadInteger("S", "k", 140), 140);
}

// Rows with a valid integer have the opposite fallback, so a read that ignored the entry would
// fail. A value such as yes is no integer and leaves the fallback in force, whichever it is.
TEST(Ini, BooleansReadAsAnyNonZeroInteger) {
  const struct {
    const char* line;
    bool fallback, value;
  } cases[] = {
      {"k=1", false, true},  {"k=0", true, false},    {"k=2", false, true},
      {"k=-1", false, true}, {"k=$0", true, false},   {"k=yes", false, false},
      {"k=yes", true, true}, {"other=1", true, true}, {"other=1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IniFile::Parse(std::string("[S]\n") + c.line).ReadBool("S", "k", c.fallback),
              c.value);
  }
  IniFile ini;
  ini.WriteBool("S", "on", true);
  ini.WriteBool("S", "off", false);
  // In an empty file the new section starts at once, without the blank line that parts it from
  // earlier text.
  EXPECT_EQ(ini.Text(), "[S]\non=1\noff=0\n");
}

// An added line takes the line end the file already uses, and a byte order mark must not hide the
// first section. In the last row k=1 has no line end; one has to be put in before n=5, or the two
// would merge into k=1n=5.
TEST(Ini, LineEndsAndByteOrderMarkAreKept) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string text, afterUpdate;
  } cases[] = {
      {"[S]\nk=1\n", "[S]\nk=1\nn=5\n"},
      {"[S]\r\nk=1\r\n", "[S]\r\nk=1\r\nn=5\r\n"},
      {bom + "[S]\r\nk=1\r\n", bom + "[S]\r\nk=1\r\nn=5\r\n"},
      {bom + "[S]\nk=1", bom + "[S]\nk=1\nn=5\n"},  // no line end at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IniFile ini = IniFile::Parse(c.text);
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    ini.WriteInteger("S", "n", 5);
    EXPECT_EQ(ini.Text(), c.afterUpdate);
  }
}

// A rewritten line loses the blanks around its name and value, while comments, unknown entries and
// lines that are no entries stay. Sweeptype goes in before the blank line, which therefore still
// parts the two sections.
TEST(Ini, UpdatesInPlaceAndKeepsEverythingElse) {
  IniFile ini = IniFile::Parse(
      "; made by hand\n"
      "[Settings]\n"
      "  Bodyfreq = 100\n"
      "# a comment\n"
      "Unknown=x\n"
      "\n"
      "[Other]\n"
      "Bodyfreq=7\n"
      "not an entry\n");
  ini.WriteInteger("settings", "BodyFreq", 6541);  // keeps the file's spelling
  ini.WriteString("Settings", "Sweeptype", "A");   // after the section's last line
  ini.WriteInteger("Node 0", "px", 0);             // a new section at the end
  ini.WriteInteger("Node 0", "py", 3);
  EXPECT_EQ(ini.Text(),
            "; made by hand\n"
            "[Settings]\n"
            "Bodyfreq=6541\n"
            "# a comment\n"
            "Unknown=x\n"
            "Sweeptype=A\n"
            "\n"
            "[Other]\n"
            "Bodyfreq=7\n"
            "not an entry\n"
            "\n"
            "[Node 0]\n"
            "px=0\n"
            "py=3\n");
}

// A write goes to the line that a read would find, so the new value is the one read back. The
// later duplicates k=2 and k=3 stay as they are.
TEST(Ini, TheFirstEntryIsReadAndUpdated) {
  IniFile ini = IniFile::Parse("[S]\nk=1\nk=2\n[T]\nk=9\n[s]\nk=3\nm=4\n");
  EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
  EXPECT_EQ(ini.ReadInteger("S", "m", 0), 4);  // from the second section of that name
  ini.WriteInteger("S", "k", 5);
  ini.WriteInteger("S", "m", 6);
  EXPECT_EQ(ini.Text(), "[S]\nk=5\nk=2\n[T]\nk=9\n[s]\nk=3\nm=6\n");
}

// The first match wins, so if one of the earlier lines counted as k in [S], its value would come
// back instead of "a = b". The good line splits at its first equals sign, and the blanks at both
// ends of the value go.
TEST(Ini, LinesThatAreNotEntriesAreIgnored) {
  const IniFile ini = IniFile::Parse(
      "k=0\n"  // before any section
      "[S\n"
      "k=1\n"
      "[S]\n"
      ";k=2\n"
      "=3\n"
      "k\n"
      "[S] trailing\n"
      "k = a = b \n");
  EXPECT_EQ(ini.ReadString("S", "k", "-"), "a = b");
  EXPECT_EQ(ini.ReadString("", "k", "-"), "-");  // entries outside sections belong to none
}

// Line breaks are dropped and the text on either side is joined. Kept, they would turn b=1 into an
// entry and [T] into a section at the next parse.
TEST(Ini, WrittenValuesCannotStartNewLines) {
  IniFile ini;
  ini.WriteString("S", "k", "a\r\nb=1\n[T]");
  EXPECT_EQ(ini.Text(), "[S]\nk=ab=1[T]\n");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "ab=1[T]");
}

}  // namespace
}  // namespace thudly
