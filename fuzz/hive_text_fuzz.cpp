// The hive's text reader and writer on any input: it loads or is refused with a line,
// and a loaded hive written back reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/reg_text.h"

namespace {

using registry::Key;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Same names, values (name, type, data, order) and subkeys all the way down; every
// value is found again by its own name.
bool SameHive(const Key& a, const Key& b) {
  std::vector<std::pair<const Key*, const Key*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->Name() != y->Name() || x->Values().size() != y->Values().size() ||
        x->SubKeys().size() != y->SubKeys().size())
      return false;
    for (std::size_t i = 0; i < x->Values().size(); ++i) {
      const registry::Value& u = x->Values()[i];
      const registry::Value& v = y->Values()[i];
      if (u.Name != v.Name || u.Type != v.Type || u.Data != v.Data) return false;
      if (x->FindValue(u.Name) != &u) return false;
    }
    auto xi = x->SubKeys().begin();
    auto yi = y->SubKeys().begin();
    for (; xi != x->SubKeys().end(); ++xi, ++yi) {
      if (xi->first != yi->first) return false;
      pending.emplace_back(xi->second.get(), yi->second.get());
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file reader refuses anything longer before it is parsed.
  if (size > registry::kMaxFileSize) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  registry::ParseError error;
  const std::optional<Key> hive = registry::ParseHive(text, error);
  if (!hive) {
    const std::size_t lines =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    Check(error.Line >= 1 && static_cast<std::size_t>(error.Line) <= lines);
    Check(!error.Message.empty());
    return 0;
  }
  const std::string written = registry::FormatHive(*hive);
  registry::ParseError again_error;
  const std::optional<Key> again = registry::ParseHive(written, again_error);
  Check(again.has_value());
  Check(SameHive(*hive, *again));
  Check(registry::FormatHive(*again) == written);
  return 0;
}
