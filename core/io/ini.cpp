/*
 * Keeps INI text as a list of raw lines and interprets them afresh on each lookup, so a line that
 * no write touches goes back out as it came in. Parse splits the text and notes its byte-order
 * mark and line-end style, which Text puts back. Reads and writes locate an entry through the same
 * search, so a write changes exactly the entry that a read would return. UpdateIniFile strings
 * these together: read, let the callback edit, replace the file.
 */
#include "core/io/ini.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/io/atomic_file.h"

namespace thudly {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Bytes outside A to Z pass unchanged, so accented letters in UTF-8 match only when spelled
// identically.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  // The sizes must be compared first: this form of std::equal reads as many characters from b as a
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// The name of a "[Name]" line, or nothing.
std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the bracket is ignored: "[ Kick ] x" gives "Kick", and "[]" gives an empty name.
  return Trim(t.substr(1, close - 1));
}

// Both views point into the line that was parsed, so they are valid only while that string is
// unchanged.
struct Entry {
  std::string_view key, value;
};

// The key and value of a "Key=Value" line, or nothing for a section, a
// comment (";" or "#") or a line without "=" or without a key.
std::optional<Entry> EntryOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == '[' || t.front() == ';' || t.front() == '#') return std::nullopt;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return std::nullopt;
  // Only the first "=" separates, so "a=b=c" has the value "b=c"; an empty value is still an
  // entry.
  return Entry{key, Trim(t.substr(eq + 1))};
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above either base, so the caller's single comparison with the base rejects it.
  return 99;
}

}  // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The sign comes before the prefix: "-$10" is -16, while "$-10" fails on its "-".
  if (s.starts_with("$")) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  // A bare sign or prefix has no digits and must not read as 0.
  if (s.empty()) return std::nullopt;
  constexpr std::int64_t kLimit = std::int64_t(1) << 31;  // |INT32_MIN|
  std::int64_t magnitude = 0;
  for (char c : s) {
    const int d = DigitValue(c);
    if (d >= base) return std::nullopt;
    magnitude = magnitude * base + d;
    // Checking after every digit keeps the 64-bit product from overflowing, however long the text
    // is.
    if (magnitude > kLimit) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // A magnitude of 2147483648 passes the loop but fits only when negative.
  if (value >= kLimit) return std::nullopt;
  return std::int32_t(value);
}

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  if (text.starts_with(kBom)) {
    ini.bom_ = true;
    text.remove_prefix(kBom.size());
  }
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end takes the rest; a final line end adds no empty line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const bool cr = line.ends_with('\r');
    if (cr) line.remove_suffix(1);
    // The first line end sets the style that Text() writes back.
    if (first && end != std::string_view::npos) ini.crlf_ = cr;
    first = false;
    ini.lines_.emplace_back(line);
  }
  return ini;
}

bool IniFile::HasEntries() const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [](const std::string& line) { return SectionOf(line) || EntryOf(line); });
}

std::string IniFile::Text() const {
  const std::string_view eol = crlf_ ? "\r\n" : "\n";
  std::string text(bom_ ? kBom : "");
  for (const std::string& line : lines_) {
    text += line;
    text += eol;
  }
  return text;
}

// The search goes on into later sections of the same name, and entries above the first section
// header are never found.
int IniFile::Find(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (const auto name = SectionOf(lines_[i])) {
      inSection = SameName(*name, section);
    } else if (inSection) {
      const auto entry = EntryOf(lines_[i]);
      if (entry && SameName(entry->key, key)) return int(i);
    }
  }
  return -1;
}

std::optional<std::string> IniFile::ReadValue(std::string_view section,
                                              std::string_view key) const {
  const int i = Find(section, key);
  if (i < 0) return std::nullopt;
  // Find returns only lines that EntryOf accepts, so this dereference always has a value.
  return std::string(EntryOf(lines_[std::size_t(i)])->value);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  // A key with an empty value yields the empty string, not the fallback.
  return ReadValue(section, key).value_or(std::string(fallback));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
  const auto value = ReadValue(section, key);
  if (!value) return fallback;
  return ParseIniInteger(*value).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // Words such as "true" are not integers and give the fallback.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string clean(value);
  std::erase_if(clean, [](char c) { return c == '\n' || c == '\r'; });

  if (const int i = Find(section, key); i >= 0) {
    // Keep the key as the file spells it.
    std::string& line = lines_[std::size_t(i)];
    // The new string is complete before the assignment replaces the text that the key view points
    // into.
    line = std::string(EntryOf(line)->key) + "=" + clean;
    return;
  }
  const std::string entry = std::string(key) + "=" + clean;

  // After the last non-blank line of the first section of that name.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionOf(lines_[i]);
    if (!name || !SameName(*name, section)) continue;
    // Starting at the header puts the entry right below it in an empty section. For "[A]", "x=1",
    // "", "[B]" it goes in at index 2, so the blank line still separates the sections.
    std::size_t last = i;
    for (std::size_t j = i + 1; j < lines_.size() && !SectionOf(lines_[j]); ++j)
      if (!Trim(lines_[j]).empty()) last = j;
    lines_.insert(lines_.begin() + std::ptrdiff_t(last + 1), entry);
    return;
  }

  // One blank line sets the new section apart, unless the file is empty or already ends in one.
  if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
  std::string header = "[";
  header.append(section).append("]");
  lines_.push_back(std::move(header));
  lines_.push_back(entry);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

IniFile ReadIniFile(const std::string& path) {
  return IniFile::Parse(ReadFileBytes(path, kMaxIniBytes));
}

void UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& update) {
  IniFile ini;
  try {
    ini = ReadIniFile(path);
  } catch (const FileError& e) {
    // A file over the size limit carries errnum 0 and so is rethrown too, before anything is
    // written.
    if (e.errnum() != ENOENT) throw;
  }
  update(ini);
  WriteFileAtomically(path, ini.Text());
}

}  // namespace thudly
