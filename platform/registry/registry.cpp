#include "platform/registry/registry.h"

namespace vcl {

namespace {

[[noreturn]] void Fail(const char* format, const std::string& Name) {
  throw ERegistryException(Format(format, Name.c_str()));
}

constexpr const char* kGetFailed = "Failed to get data for '%s'";
constexpr const char* kSetFailed = "Failed to set data for '%s'";
constexpr const char* kBadType = "Invalid data type for '%s'";

// The spelling the hive keeps for each key along path, which must exist.
std::vector<std::string> StoredNames(const registry::Key& hive,
                                     const std::vector<std::string>& path) {
  std::vector<std::string> names;
  std::vector<std::string> walked;
  for (const std::string& part : path) {
    walked.push_back(part);
    names.push_back(hive.Find(walked)->Name());
  }
  return names;
}

}  // namespace

TRegistry::TRegistry() : FFile(registry::DefaultHivePath()) {}

TRegistry::~TRegistry() {
  CloseKey();
}

void TRegistry::SetRootKey(HKEY Value) {
  CloseKey();
  FRootKey = Value;
}

std::vector<std::string> TRegistry::Resolve(const std::string& Key) const {
  std::vector<std::string> path;
  if (FKeyOpen && !Key.starts_with('\\')) path = FCurrentPath;
  for (std::string& part : registry::SplitKeyPath(Key)) path.push_back(std::move(part));
  return path;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  if (FRootKey != HKEY_CURRENT_USER) return false;
  const std::vector<std::string> path = Resolve(Key);
  const std::optional<registry::Key> hive = FFile.Load();
  if (!hive) return false;
  std::vector<std::string> names;
  if (hive->Find(path)) {
    names = StoredNames(*hive, path);
  } else {
    if (!CanCreate) return false;
    for (const std::string& part : path) {
      if (!registry::IsStorableName(part)) return false;
    }
    const bool saved = FFile.Update([&](registry::Key& fresh) {
      const bool missing = fresh.Find(path) == nullptr;
      fresh.Create(path);
      names = StoredNames(fresh, path);
      return missing;
    });
    if (!saved) return false;
  }
  FCurrentPath = std::move(names);
  FKeyOpen = true;
  return true;
}

bool TRegistry::KeyExists(const std::string& Key) {
  if (FRootKey != HKEY_CURRENT_USER) return false;
  const std::optional<registry::Key> hive = FFile.Load();
  return hive && hive->Find(Resolve(Key)) != nullptr;
}

void TRegistry::CloseKey() {
  FKeyOpen = false;
  FCurrentPath.clear();
}

std::string TRegistry::CurrentPath() const {
  std::string path;
  for (const std::string& part : FCurrentPath) {
    if (!path.empty()) path += '\\';
    path += part;
  }
  return path;
}

std::optional<registry::Value> TRegistry::GetData(const std::string& Name) const {
  if (!FKeyOpen) return std::nullopt;
  const std::optional<registry::Key> hive = FFile.Load();
  const registry::Key* key = hive ? hive->Find(FCurrentPath) : nullptr;
  const registry::Value* value = key ? key->FindValue(Name) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

void TRegistry::PutData(const std::string& Name, DWORD Type, std::vector<BYTE> Data) {
  if (!FKeyOpen || !registry::IsStorableName(Name)) Fail(kSetFailed, Name);
  bool stored = false;
  const bool saved = FFile.Update([&](registry::Key& hive) {
    registry::Key* key = hive.Find(FCurrentPath);
    if (!key) return false;  // deleted behind our back, as a closed handle would be
    stored = true;
    return key->SetValue(Name, Type, std::move(Data));
  });
  if (!saved || !stored) Fail(kSetFailed, Name);
}

void TRegistry::WriteInteger(const std::string& Name, int Value) {
  const auto bits = static_cast<DWORD>(Value);
  PutData(Name, REG_DWORD,
          {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8), static_cast<BYTE>(bits >> 16),
           static_cast<BYTE>(bits >> 24)});
}

void TRegistry::WriteBool(const std::string& Name, bool Value) {
  WriteInteger(Name, Value ? 1 : 0);
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  std::vector<BYTE> data(Value.begin(), Value.end());
  data.push_back(0);
  PutData(Name, REG_SZ, std::move(data));
}

int TRegistry::ReadInteger(const std::string& Name) {
  const std::optional<registry::Value> value = GetData(Name);
  // The data is fetched into 4 bytes first, so size is checked before type.
  if (!value || value->Data.size() > 4) Fail(kGetFailed, Name);
  if (value->Type != REG_DWORD) Fail(kBadType, Name);
  DWORD bits = 0;
  for (std::size_t i = 0; i < value->Data.size(); ++i) bits |= DWORD{value->Data[i]} << (8 * i);
  return static_cast<int>(bits);
}

bool TRegistry::ReadBool(const std::string& Name) {
  return ReadInteger(Name) != 0;
}

std::string TRegistry::ReadString(const std::string& Name) {
  const std::optional<registry::Value> value = GetData(Name);
  if (!value || value->Data.empty()) return {};
  if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ) Fail(kBadType, Name);
  std::string text(value->Data.begin(), value->Data.end());
  if (text.back() == '\0') text.pop_back();
  return text;
}

bool TRegistry::ValueExists(const std::string& Name) {
  return GetData(Name).has_value();
}

bool TRegistry::DeleteValue(const std::string& Name) {
  if (!FKeyOpen) return false;
  bool deleted = false;
  const bool saved = FFile.Update([&](registry::Key& hive) {
    registry::Key* key = hive.Find(FCurrentPath);
    deleted = key && key->DeleteValue(Name);
    return deleted;
  });
  return saved && deleted;
}

}  // namespace vcl
