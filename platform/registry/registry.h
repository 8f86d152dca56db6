// TRegistry: the class library's registry accessor over the current user's hive file.
// An accessor has a root key and at most one open key, its current key; every open
// sees the file as it is now and every write goes through to it at once, unless the
// write is part of an update batch (BeginUpdate ... EndUpdate), which saves once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/hive_file.h"
#include "platform/registry/winreg.h"
#include "platform/vcl/classes.h"
#include "platform/vcl/sysutils.h"  // ERegistryException

namespace vcl {

class TRegistry : public TObject {
 public:
  // Root HKEY_CURRENT_USER, full access, no open key.
  TRegistry();
  ~TRegistry() override;

  HKEY RootKey() const { return FRootKey; }
  // Changing the root closes the open key; only HKEY_CURRENT_USER holds any keys.
  void SetRootKey(HKEY Value);
  // Kept for callers that set it; the hive file has no per-key rights.
  REGSAM Access() const { return FAccess; }
  void SetAccess(REGSAM Value) { FAccess = Value; }

  // Opens Key relative to the open key, or to the root when none is open or Key starts
  // with a backslash; with CanCreate a missing key is made. On success Key becomes the
  // current key; on failure the current key stays.
  bool OpenKey(const std::string& Key, bool CanCreate);
  // Whether Key (resolved as OpenKey does) exists; the current key stays.
  bool KeyExists(const std::string& Key);
  void CloseKey();
  // The current key's path below the root ("Software\Tarnwick"), "" when none is open.
  std::string CurrentPath() const;

  // Writes raise ERegistryException "Failed to set data for '<Name>'" when the value
  // cannot be stored (no open key, read-only or unreadable file, I/O error), with the
  // reason on standard error; see CollectSaveFaults for a save the file refuses.
  void WriteInteger(const std::string& Name, int Value);
  void WriteBool(const std::string& Name, bool Value);
  void WriteString(const std::string& Name, const std::string& Value);

  // "Failed to get data for '<Name>'" for a missing value or one longer than 4 bytes,
  // "Invalid data type for '<Name>'" for a shorter one that is not a REG_DWORD.
  int ReadInteger(const std::string& Name);
  // Any value other than 0 is true.
  bool ReadBool(const std::string& Name);
  // A missing value reads as ""; a value that is not a string raises
  // "Invalid data type for '<Name>'".
  std::string ReadString(const std::string& Name);

  bool ValueExists(const std::string& Name);
  bool DeleteValue(const std::string& Name);

  // Why the hive file cannot be read as it is now (opens then fail and nothing is
  // saved to it); nothing while it reads.
  std::optional<registry::HiveFault> FileFault() const { return FFile.Fault(); }

  // From now on a save the file refuses (a full disk, a read-only folder, the lock held
  // past its wait) is collected instead of raised: a write outside a batch then returns
  // with its value unsaved, an OpenKey that had to make the key answers false, nothing
  // is said on standard error, and SaveFault() keeps the first reason ("cannot save
  // PATH: No space left on device"). For a sequence that must run to its end whatever
  // the disk does, and tells the reason itself. Values the hive itself refuses (no open
  // key, a full key) and a file that cannot be read still raise.
  void CollectSaveFaults() { FCollectSaveFaults = true; }
  const std::optional<std::string>& SaveFault() const { return FSaveFault; }

  // Update batch: from BeginUpdate to EndUpdate, OpenKey (also when it creates a key),
  // KeyExists, the reads, the writes and DeleteValue work in order on an in-memory
  // copy of the hive taken at BeginUpdate; the file is not touched. A write the copy
  // refuses raises "Failed to set data for '<Name>'" at once, as outside a batch.
  // EndUpdate then makes all of the batch's changes one save, replayed in order onto
  // the file as it is then (so changes saved meanwhile by others are kept): the file
  // afterwards holds all of them or, when the save fails, none. A failed save raises
  // "Failed to set data for '<Name>'" naming the first value whose write the file as
  // it is then refuses, else the first value the batch wrote; a batch that wrote no
  // value answers false instead. EndUpdate answers true when saved or nothing changed.
  // CancelUpdate, or releasing the accessor, drops the batch unsaved; a dropped or
  // failed batch also gives back the key that was open at BeginUpdate. Begin/End pairs
  // nest; only the outermost EndUpdate saves.
  void BeginUpdate();
  bool EndUpdate();
  void CancelUpdate();
  bool Updating() const { return FUpdateDepth > 0; }

 private:
  // One accepted change of a batch, replayed onto the file's hive at EndUpdate. Apply
  // answers whether the hive accepts it and sets changed when it changed something.
  struct PendingChange {
    std::string ValueName;  // "" for a key made by OpenKey
    bool IsValue = false;
    std::function<bool(registry::Key& hive, bool& changed)> Apply;
  };

  // The path below the root that Key names, as OpenKey resolves it.
  std::vector<std::string> Resolve(const std::string& Key) const;
  // The hive as this accessor sees it: the batch's copy, or the file as it is now.
  std::shared_ptr<const registry::Key> View() const;
  // Applies a change to the batch's copy and keeps it for EndUpdate, or saves it to
  // the file at once; answers whether it was accepted (and saved). A save the file
  // refuses puts its reason in unsaved, when given, instead of standard error.
  bool Change(PendingChange change, std::string* unsaved = nullptr);
  // Keeps reason if it is the first refused save.
  void NoteSaveFault(std::string reason);
  // The current key's value as this accessor sees it, or nothing.
  std::optional<registry::Value> GetData(const std::string& Name) const;
  void PutData(const std::string& Name, DWORD Type, std::vector<BYTE> Data);

  registry::HiveFile FFile;
  int FUpdateDepth = 0;
  std::shared_ptr<registry::Key> FBatchHive;  // nullptr in a batch: the file was unreadable
  std::vector<PendingChange> FPending;
  bool FKeyOpenBefore = false;  // the open key at BeginUpdate
  std::vector<std::string> FPathBefore;
  HKEY FRootKey = HKEY_CURRENT_USER;
  REGSAM FAccess = KEY_ALL_ACCESS;
  bool FKeyOpen = false;
  std::vector<std::string> FCurrentPath;  // names as the hive spells them
  bool FCollectSaveFaults = false;
  std::optional<std::string> FSaveFault;
};

}  // namespace vcl
