// TRegistry: the class library's registry accessor over the current user's hive file.
// An accessor has a root key and at most one open key, its current key; every open
// re-reads the file and every write goes through to it at once.
#pragma once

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
  // cannot be stored (no open key, read-only or unreadable file, I/O error).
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

 private:
  // The path below the root that Key names, as OpenKey resolves it.
  std::vector<std::string> Resolve(const std::string& Key) const;
  // The current key's value as the file holds it now, or nothing.
  std::optional<registry::Value> GetData(const std::string& Name) const;
  void PutData(const std::string& Name, DWORD Type, std::vector<BYTE> Data);

  registry::HiveFile FFile;
  HKEY FRootKey = HKEY_CURRENT_USER;
  REGSAM FAccess = KEY_ALL_ACCESS;
  bool FKeyOpen = false;
  std::vector<std::string> FCurrentPath;  // names as the hive spells them
};

}  // namespace vcl
