/*
 * Turns the text form of a hive into a tree of keys and back. The parser splits the text into
 * lines; a key line makes or finds a key and sets it as the current one, and the value lines after
 * it go into that key. The first fault is thrown as a Failure, which ParseHive catches and pairs
 * with the line the parser had reached. FormatHive walks the tree and picks for each value the
 * dword, quoted or hex form that reads back to the same type and bytes.
 */
#include "platform/registry/reg_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace registry {

namespace {

// Thrown inside the parser only, to leave it at the first fault.
struct Failure {
  std::string Message;
};

std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// On a mismatch s is left untouched, so ParseValue can try one prefix after another on the same
// data.
bool ConsumePrefixNoCase(std::string_view& s, std::string_view prefix) {
  if (s.size() < prefix.size() || FoldName(s.substr(0, prefix.size())) != FoldName(prefix))
    return false;
  s.remove_prefix(prefix.size());
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to max_digits hex digits and nothing else.
DWORD ParseHexNumber(std::string_view digits, std::size_t max_digits, const char* what) {
  // The digit limit also keeps the result in range: 8 digits fill a DWORD exactly, and 2 fit the
  // cast to BYTE in ParseHexList.
  if (digits.empty() || digits.size() > max_digits)
    throw Failure{std::string("expected 1 to ") + std::to_string(max_digits) + " hex digits in " +
                  what};
  DWORD number = 0;
  for (const char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) throw Failure{std::string("'") + c + "' is not a hex digit in " + what};
    number = number * 16 + static_cast<DWORD>(digit);
  }
  return number;
}

// A quoted name or string at the start of rest, with \\ and \" escapes; rest moves past it.
std::string ParseQuoted(std::string_view& rest) {
  std::string text;
  // The caller has already seen the quote at rest[0]. From "a\"b"= this returns a"b and leaves the
  // equals sign in rest.
  std::size_t i = 1;  // past the opening quote
  for (; i < rest.size() && rest[i] != '"'; ++i) {
    if (rest[i] == '\\') {
      if (i + 1 >= rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != '"'))
        throw Failure{"a backslash in quotes must be written \\\\"};
      ++i;
    }
    text += rest[i];
  }
  if (i >= rest.size()) throw Failure{"missing closing quote"};
  rest.remove_prefix(i + 1);
  return text;
}

std::vector<BYTE> ParseHexList(std::string_view list) {
  std::vector<BYTE> bytes;
  if (Trim(list).empty()) return bytes;
  std::size_t start = 0;
  // With <= a trailing comma still yields one last, empty element, so "01," is refused by
  // ParseHexNumber just as "01,,02" is.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    bytes.push_back(
        static_cast<BYTE>(ParseHexNumber(Trim(list.substr(start, end - start)), 2, "a byte list")));
    start = end + 1;
  }
  return bytes;
}

class Parser {
 public:
  // The lines are views into text, which must outlive the parser. A byte order mark is dropped
  // because the first line is compared with the header.
  explicit Parser(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t start = 0;
    // A newline at the very end adds no empty line after it.
    while (start < text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string_view line = text.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines_.push_back(line);
      start = end + 1;
    }
  }

  // Throws Failure; line() then names where.
  Key Parse() {
    if (lines_.empty()) return std::move(hive_);  // an empty file is an empty hive
    line_ = 1;
    if (Trim(lines_[0]) != kFileHeader)
      throw Failure{"the first line must be \"" + std::string(kFileHeader) + "\""};
    for (next_ = 1; next_ < lines_.size();) {
      line_ = static_cast<int>(next_) + 1;
      // next_ moves on before the entry is parsed, so JoinContinued can take the lines that
      // follow. line_ stays put, so a fault in a continued byte list is reported at the line where
      // its value starts.
      const std::string_view entry = Trim(lines_[next_++]);
      if (entry.empty() || entry.front() == ';') continue;
      if (entry.front() == '[') {
        ParseSection(entry);
      } else {
        ParseValue(entry);
      }
    }
    return std::move(hive_);
  }

  int line() const { return line_; }

 private:
  void ParseSection(std::string_view entry) {
    if (!entry.ends_with(']')) throw Failure{"a key line must end with ']'"};
    // The entry starts with '[' and ends with ']', so it has at least two characters and the
    // subtraction cannot wrap.
    const std::string_view path = entry.substr(1, entry.size() - 2);
    if (path.starts_with('-')) throw Failure{"deleting a key is not supported in this file"};
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find('\\', start), path.size());
      if (end == start) throw Failure{"empty key name in the key path"};
      if (end - start > kMaxKeyNameLength)
        throw Failure{"a key name longer than " + std::to_string(kMaxKeyNameLength) + " bytes"};
      // The root's own name comes first, so the limit counts the keys below it.
      if (parts.size() > kMaxKeyDepth)
        throw Failure{"a key path more than " + std::to_string(kMaxKeyDepth) + " keys deep"};
      parts.emplace_back(path.substr(start, end - start));
      start = end + 1;
    }
    if (FoldName(parts.front()) != FoldName(kRootName))
      throw Failure{"only keys under " + std::string(kRootName) + " can be kept in this file"};
    parts.erase(parts.begin());
    // A key line seen again returns to the same key and adds to it. With the root's name alone,
    // parts is empty and the root becomes current.
    current_ = &hive_.Create(parts);
  }

  void ParseValue(std::string_view entry) {
    if (current_ == nullptr) throw Failure{"a value must follow a [key] line"};
    std::string name;
    if (entry.front() == '@') {
      // The name stays empty, which is the key's default value; a quoted empty name means the
      // same.
      entry.remove_prefix(1);
    } else if (entry.front() == '"') {
      name = ParseQuoted(entry);
    } else {
      throw Failure{"expected a [key] line, a \"name\"= or @= value line"};
    }
    if (name.size() > kMaxValueNameLength)
      throw Failure{"a value name longer than " + std::to_string(kMaxValueNameLength) + " bytes"};
    // A name repeated in a full key passes this check, as SetValue then replaces the earlier data
    // instead of adding a value.
    if (current_->IsFullFor(name))
      throw Failure{"more than " + std::to_string(kMaxValuesPerKey) + " values in one key"};
    entry = Trim(entry);
    if (!entry.starts_with('=')) throw Failure{"expected '=' after the value name"};
    std::string_view data = Trim(entry.substr(1));

    if (data.starts_with('"')) {
      std::string text = ParseQuoted(data);
      if (!Trim(data).empty()) throw Failure{"unexpected text after the closing quote"};
      std::vector<BYTE> bytes(text.begin(), text.end());
      bytes.push_back(0);
      current_->SetValue(name, REG_SZ, std::move(bytes));
    } else if (ConsumePrefixNoCase(data, "dword:")) {
      const DWORD number = ParseHexNumber(data, 8, "a dword");
      // Lowest byte first: dword:01020304 is stored as 04 03 02 01, and AppendValue prints the
      // bytes in reverse to undo it.
      current_->SetValue(name, REG_DWORD,
                         {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                          static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)});
    } else if (ConsumePrefixNoCase(data, "hex")) {
      DWORD type = REG_BINARY;
      if (data.starts_with('(')) {
        const std::size_t close = data.find(')');
        if (close == std::string_view::npos) throw Failure{"missing ')' after hex(type"};
        // data[0] is '(' here, so close is at least 1; "()" gives no digits and is refused.
        type = ParseHexNumber(data.substr(1, close - 1), 8, "a value type");
        data.remove_prefix(close + 1);
      }
      if (!data.starts_with(':')) throw Failure{"expected ':' after hex"};
      data.remove_prefix(1);
      current_->SetValue(name, type, ParseHexList(JoinContinued(data)));
    } else if (data == "-") {
      throw Failure{"deleting a value is not supported in this file"};
    } else {
      throw Failure{"unknown value data: expected \"text\", dword:, hex: or hex(type):"};
    }
  }

  // A byte list may go on over lines that end in a backslash.
  std::string JoinContinued(std::string_view data) {
    std::string joined(Trim(data));
    // Each line taken may itself end in a backslash. "01,\" followed by an indented "02" becomes
    // "01,02", and Parse does not see the second line as an entry.
    while (!joined.empty() && joined.back() == '\\') {
      joined.pop_back();
      if (next_ >= lines_.size()) throw Failure{"the byte list goes on past the end of the file"};
      joined += Trim(lines_[next_++]);
    }
    return joined;
  }

  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;
  int line_ = 0;
  Key hive_{std::string(kRootName)};
  // Null until the first key line, then hive_ itself or a key below it. It must not be used once
  // Parse has moved hive_ out.
  Key* current_ = nullptr;
};

// The reverse of ParseQuoted. Line breaks are not escaped, so text must hold none; IsPlainString
// sees to that for string data.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A string whose data is text and one terminator, with nothing a quoted line cannot hold.
bool IsPlainString(const Value& value) {
  // The check for empty data must come first, since end() - 1 needs an element. A zero byte inside
  // the text also counts as below 0x20 and sends the value to the hex form.
  const auto& data = value.Data;
  return value.Type == REG_SZ && !data.empty() && data.back() == 0 &&
         std::none_of(data.begin(), data.end() - 1, [](BYTE b) { return b < 0x20 || b == 0x7f; });
}

// Byte lists wrap as the registry editor wraps them: a trailing ",\" and an indent.
void AppendHexList(std::string& out, std::string line, const std::vector<BYTE>& data) {
  constexpr std::size_t kWidth = 80;
  char byte[3];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    // The first byte follows the prefix however long the line already is. Empty data leaves just
    // the prefix, which ParseHexList reads back as no bytes.
    if (i == 0) {
      line += byte;
    } else if (line.size() + 4 > kWidth) {
      // The comma goes before the backslash because JoinContinued removes only the backslash and
      // the indent, and the bytes must stay separated.
      out += line + ",\\\n";
      line = std::string("  ") + byte;
    } else {
      (line += ',') += byte;
    }
  }
  out += line + '\n';
}

void AppendValue(std::string& out, const Value& value) {
  std::string line;
  if (value.Name.empty()) {
    line = "@";
  } else {
    AppendQuoted(line, value.Name);
  }
  line += '=';
  // A REG_DWORD of another size falls through to hex(type), so its bytes are kept as they are.
  if (value.Type == REG_DWORD && value.Data.size() == 4) {
    const auto& d = value.Data;
    char text[16];
    std::snprintf(text, sizeof text, "dword:%02x%02x%02x%02x", d[3], d[2], d[1], d[0]);
    out += line + text + '\n';
  } else if (IsPlainString(value)) {
    AppendQuoted(line, std::string_view(reinterpret_cast<const char*>(value.Data.data()),
                                        value.Data.size() - 1));
    out += line + '\n';
  } else {
    char prefix[24];
    if (value.Type == REG_BINARY) {
      std::snprintf(prefix, sizeof prefix, "hex:");
    } else {
      std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.Type));
    }
    AppendHexList(out, line + prefix, value.Data);
  }
}

// Keys in the registry's order (each key, then its subkeys by name), walked on the heap.
void AppendKeys(std::string& out, const Key& root) {
  std::vector<std::pair<const Key*, std::string>> pending{{&root, std::string(kRootName)}};
  while (!pending.empty()) {
    auto [key, path] = std::move(pending.back());
    pending.pop_back();
    // A key without values still gets its line, or it would be lost on the next read. The root is
    // left out when it has none, since the parser starts with it.
    if (key != &root || !key->Values().empty()) {
      out += '[' + path + "]\n";
      for (const Value& value : key->Values()) AppendValue(out, value);
      out += '\n';
    }
    const auto& subkeys = key->SubKeys();
    // Pushed in reverse because the stack gives back the last one first: with subkeys a and b, a
    // and all below it are written before b.
    for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) {
      pending.emplace_back(it->second.get(), path + '\\' + it->second->Name());
    }
  }
}

}  // namespace

// error is set only when nothing is returned. Exceptions other than Failure, such as a failed
// allocation, pass through to the caller.
std::optional<Key> ParseHive(std::string_view text, ParseError& error) {
  Parser parser(text);
  try {
    return parser.Parse();
  } catch (Failure& failure) {
    error = ParseError{parser.line(), std::move(failure.Message)};
    return std::nullopt;
  }
}

// The size of the result is not checked here; HiveFile::Save compares it with kMaxFileSize before
// writing.
std::string FormatHive(const Key& hive) {
  std::string out(kFileHeader);
  out += "\n\n";
  AppendKeys(out, hive);
  return out;
}

}  // namespace registry
