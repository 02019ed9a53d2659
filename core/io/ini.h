// INI text, as presets and the settings file hold it.
//
// Section and key names match without regard to (ASCII) case. A value is the
// text after the first "=", with surrounding blanks removed. Reading takes the
// first entry of a key, in file order, among the sections of that name;
// writing updates that same entry in place, or adds the key after the last
// line of the first section of that name, or adds the section at the end.
// Every other line (comments, blank lines, unknown keys and sections) is
// kept as it was, in its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thudly {

class IniFile {
 public:
  IniFile() = default;  // empty, as a new file starts

  // Any bytes parse. Lines end in LF or CRLF; a UTF-8 byte-order mark at the
  // start is skipped. Lines that are neither a section nor a Key=Value entry
  // are kept and otherwise ignored.
  static IniFile Parse(std::string_view text);

  // The text to write back: the line ends and byte-order mark the parsed
  // text had, LF and no mark for a new file.
  std::string Text() const;

  // Whether any line is a section or a Key=Value entry: text that is none
  // of them is not an INI file at all.
  bool HasEntries() const;

  std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // A decimal integer, or hexadecimal after "$" or "0x", optionally signed.
  // A missing value, or one that is not such an integer within 32 bits,
  // reads as `fallback`.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;
  // An integer; any value other than 0 is true.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

  // Written as Key=Value, without blanks around "=". Line breaks in the value
  // are dropped, so that a value can never start a new entry.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"

 private:
  // The line of the entry, or -1.
  int Find(std::string_view section, std::string_view key) const;

  std::vector<std::string> lines_;  // without their line ends
  bool crlf_ = false;
  bool bom_ = false;
};

// Reads a value as ReadInteger does; nothing when it is not an integer.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// Our files are a few hundred bytes; anything far larger is not one of them.
inline constexpr std::size_t kMaxIniBytes = 1 << 20;

// Reads and parses `path`. Throws FileError when it cannot be read.
IniFile ReadIniFile(const std::string& path);

// Reads `path`, lets `update` write its entries, and replaces the file whole
// (see WriteFileAtomically). A missing file starts empty; one that exists but
// cannot be read is an error, since replacing it would lose its entries.
// Throws FileError.
void UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& update);

}  // namespace thudly
