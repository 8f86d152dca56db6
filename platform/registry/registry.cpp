/*
 * Opens keys and reads, writes and deletes values in a registry hive. Reads look the current path
 * up in the hive that View hands out, while anything that alters the hive is wrapped as a
 * replayable closure and passed to Change. Outside a batch, Change runs the closure inside one
 * file update; in a batch it runs on FBatchHive and is queued in FPending, and the outermost
 * EndUpdate runs the queue again on the file's hive. The current key is held as a path, not a
 * pointer, so each operation finds it afresh, and values need a successful OpenKey first.
 */
#include "platform/registry/registry.h"

#include <algorithm>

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
    // Looks up one prefix at a time: for a\b first a, then a\b. The result of Find is used
    // unchecked, hence the precondition.
    walked.push_back(part);
    names.push_back(hive.Find(walked)->Name());
  }
  return names;
}

// Whether path can name a key of the hive: its depth and each name within the limits.
bool IsStorablePath(const std::vector<std::string>& path) {
  return path.size() <= registry::kMaxKeyDepth &&
         std::all_of(path.begin(), path.end(),
                     [](const std::string& part) { return registry::IsStorableKeyName(part); });
}

}  // namespace

TRegistry::TRegistry() : FFile(registry::DefaultHivePath()) {}

TRegistry::~TRegistry() {
  CancelUpdate();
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

std::shared_ptr<const registry::Key> TRegistry::View() const {
  // The batch's own copy is handed out, so reads see the batch's earlier writes. Either way the
  // result can be null, and pointers found in it hold only while the caller keeps the shared
  // pointer.
  if (Updating()) return FBatchHive;
  return FFile.Load();
}

bool TRegistry::Change(PendingChange change, std::string* unsaved) {
  if (Updating()) {
    bool changed = false;
    // The changed flag is not looked at here: a write that makes no difference to the copy is
    // still queued, since the file may hold something else by EndUpdate.
    if (!FBatchHive || !change.Apply(*FBatchHive, changed)) return false;
    FPending.push_back(std::move(change));
    return true;
  }
  bool accepted = false;
  const bool saved = FFile.Update(
      [&](registry::Key& hive) {
        bool changed = false;
        accepted = change.Apply(hive, changed);
        // An accepted change that alters nothing answers false here, so accepted is kept apart to
        // tell it from a refusal.
        return accepted && changed;
      },
      unsaved);
  return saved && accepted;
}

void TRegistry::NoteSaveFault(std::string reason) {
  if (!FSaveFault) FSaveFault = std::move(reason);
}

void TRegistry::BeginUpdate() {
  // A nested call only raises the depth; the copy and the remembered key stay those of the
  // outermost call.
  if (FUpdateDepth++ > 0) return;
  const std::shared_ptr<const registry::Key> hive = FFile.Load();
  FBatchHive = hive ? std::make_shared<registry::Key>(hive->Clone()) : nullptr;
  FPending.clear();
  FKeyOpenBefore = FKeyOpen;
  FPathBefore = FCurrentPath;
}

void TRegistry::CancelUpdate() {
  if (!Updating()) return;
  // Set to 0 rather than lowered by one, so a single call ends the enclosing pairs as well.
  FUpdateDepth = 0;
  FBatchHive.reset();
  FPending.clear();
  FKeyOpen = FKeyOpenBefore;
  FCurrentPath = std::move(FPathBefore);
}

bool TRegistry::EndUpdate() {
  // With a depth of 2 this lowers it to 1 and answers true with nothing saved yet. At 0 there is
  // no batch, and the depth is not lowered.
  if (!Updating() || --FUpdateDepth > 0) return true;
  const std::vector<PendingChange> pending = std::move(FPending);
  FBatchHive.reset();
  // A batch that only opened existing keys ends here and keeps the key it opened last.
  if (pending.empty()) return true;
  // Should the save fail, the key opened in the batch may not exist.
  const bool key_open_before = FKeyOpenBefore;
  std::vector<std::string> path_before = std::move(FPathBefore);

  const PendingChange* refused = nullptr;
  const bool saved = FFile.Update([&](registry::Key& hive) {
    bool changed = false;
    for (const PendingChange& change : pending) {
      if (!change.Apply(hive, changed)) {
        refused = &change;
        // Stopping with false keeps the changes already replayed in this pass from being saved
        // without the rest.
        return false;
      }
    }
    return changed;
  });
  if (saved && !refused) return true;
  // The key is given back before Fail can throw, so the caller's handler already sees the restored
  // one.
  FKeyOpen = key_open_before;
  FCurrentPath = std::move(path_before);
  if (refused && refused->IsValue) Fail(kSetFailed, refused->ValueName);
  // Made keys and deletions have IsValue false and are passed over: a batch that deletes "x" and
  // then writes "y" is reported under "y".
  const auto first_value = std::find_if(pending.begin(), pending.end(),
                                        [](const PendingChange& c) { return c.IsValue; });
  if (first_value != pending.end()) Fail(kSetFailed, first_value->ValueName);
  return false;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  if (FRootKey != HKEY_CURRENT_USER) return false;
  const std::vector<std::string> path = Resolve(Key);
  const std::shared_ptr<const registry::Key> hive = View();
  if (!hive) return false;
  std::vector<std::string> names;
  if (hive->Find(path)) {
    names = StoredNames(*hive, path);
  } else {
    if (!CanCreate || !IsStorablePath(path)) return false;
    // A batch replays the change later, when this call's locals are gone.
    const auto made_names = std::make_shared<std::vector<std::string>>();
    std::string unsaved;
    const bool made = Change({"", false,
                              [path, made_names](registry::Key& fresh, bool& changed) {
                                // Must be read before Create, after which Find would succeed. If
                                // the key has appeared in the file since View was read, nothing is
                                // changed, yet the open succeeds.
                                changed |= fresh.Find(path) == nullptr;
                                fresh.Create(path);
                                *made_names = StoredNames(fresh, path);
                                return true;
                              }},
                             FCollectSaveFaults ? &unsaved : nullptr);
    if (!made) {
      if (!unsaved.empty()) NoteSaveFault(std::move(unsaved));
      return false;
    }
    names = std::move(*made_names);
  }
  FCurrentPath = std::move(names);
  FKeyOpen = true;
  return true;
}

bool TRegistry::KeyExists(const std::string& Key) {
  if (FRootKey != HKEY_CURRENT_USER) return false;
  const std::shared_ptr<const registry::Key> hive = View();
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
  const std::shared_ptr<const registry::Key> hive = View();
  const registry::Key* key = hive ? hive->Find(FCurrentPath) : nullptr;
  const registry::Value* value = key ? key->FindValue(Name) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

void TRegistry::PutData(const std::string& Name, DWORD Type, std::vector<BYTE> Data) {
  if (!FKeyOpen || !registry::IsStorableValueName(Name)) Fail(kSetFailed, Name);
  std::string unsaved;
  const bool stored = Change({Name, true,
                              [path = FCurrentPath, Name, Type, Data = std::move(Data)](
                                  registry::Key& hive, bool& changed) {
                                // The path was copied when the write was made, so a replay reaches
                                // the same key even if OpenKey has moved on since. The data is
                                // likewise kept in the closure, which in a batch runs once on the
                                // copy and again on the file.
                                registry::Key* key = hive.Find(path);
                                // A key deleted behind our back fails as a closed handle would.
                                if (!key || key->IsFullFor(Name)) return false;
                                // Combined with |= because a replay shares one flag among the
                                // queued changes; plain assignment would let a later write without
                                // effect hide an earlier real one.
                                changed |= key->SetValue(Name, Type, Data);
                                return true;
                              }},
                             FCollectSaveFaults ? &unsaved : nullptr);
  if (stored) return;
  // The file refused the save, not the hive the value: collected, and the caller goes on.
  if (!unsaved.empty()) return NoteSaveFault(std::move(unsaved));
  Fail(kSetFailed, Name);
}

void TRegistry::WriteInteger(const std::string& Name, int Value) {
  // The unsigned form gives well-defined bytes for negative numbers too, stored lowest first: 300
  // (0x12C) becomes 2C 01 00 00, and -2 becomes FE FF FF FF.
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
  // The terminator is part of the stored data, so "ab" takes three bytes and an empty string one.
  data.push_back(0);
  PutData(Name, REG_SZ, std::move(data));
}

int TRegistry::ReadInteger(const std::string& Name) {
  const std::optional<registry::Value> value = GetData(Name);
  // The data is fetched into 4 bytes first, so size is checked before type.
  if (!value || value->Data.size() > 4) Fail(kGetFailed, Name);
  if (value->Type != REG_DWORD) Fail(kBadType, Name);
  DWORD bits = 0;
  // Data shorter than 4 bytes leaves the upper bits at zero: 2C 01 reads as 300, and no bytes at
  // all as 0.
  for (std::size_t i = 0; i < value->Data.size(); ++i) bits |= DWORD{value->Data[i]} << (8 * i);
  return static_cast<int>(bits);
}

bool TRegistry::ReadBool(const std::string& Name) {
  return ReadInteger(Name) != 0;
}

std::string TRegistry::ReadString(const std::string& Name) {
  const std::optional<registry::Value> value = GetData(Name);
  // Tested before the type, so a value without bytes reads as "" whatever its type; it also
  // guarantees that back() below has a character to look at.
  if (!value || value->Data.empty()) return {};
  if (value->Type != REG_SZ && value->Type != REG_EXPAND_SZ) Fail(kBadType, Name);
  std::string text(value->Data.begin(), value->Data.end());
  // Drops one terminator at most; text stored without one comes back whole.
  if (text.back() == '\0') text.pop_back();
  return text;
}

bool TRegistry::ValueExists(const std::string& Name) {
  return GetData(Name).has_value();
}

bool TRegistry::DeleteValue(const std::string& Name) {
  if (!FKeyOpen) return false;
  // Deleting a value that is not there changes nothing and answers false.
  const std::shared_ptr<const registry::Key> hive = View();
  const registry::Key* key = hive ? hive->Find(FCurrentPath) : nullptr;
  if (!key || !key->FindValue(Name)) return false;
  // A key or value that is gone by the time this runs on the file counts as accepted with nothing
  // changed, so a deletion cannot make a batch's replay stop.
  return Change({Name, false, [path = FCurrentPath, Name](registry::Key& fresh, bool& changed) {
                   registry::Key* target = fresh.Find(path);
                   if (target) changed |= target->DeleteValue(Name);
                   return true;
                 }});
}

}  // namespace vcl
