// The backup master key: the installation's master salt, the key derived from the PIN,
// and the cached copy that lets nightly backups be encrypted without asking for the PIN.
//
// Contract (MasterKeyService, an App service):
// - The cached key lives in the process memory store for the life of the process; with
//   the system credential store it is also kept in the Secret Service, so it outlives a
//   restart. When the Secret Service cannot take it, a warning is logged and the memory
//   copy alone holds it. It is never logged and never written to a plain file.
// - Entries are per installation (the master salt and the base data folder) and per data
//   source, so two data folders or real and demo data never share a key. Without a stored
//   salt no key can have been derived, so none is looked up.
// - A stored value that is not 64 hex characters is ignored with a warning (no key).
// - get_or_create_master_salt keeps a valid stored salt; a salt of the wrong length or not
//   hexadecimal is logged and replaced by 16 new random bytes (a regenerated salt makes
//   containers made under the old one openable only with a cached key).
// - unlock(pin) derives the key and caches it; it answers only once the key is held.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "backup/container.h"
#include "backup/credential_store.h"
#include "context/app.h"

namespace nuvra::backup {

class MasterKeyService {
 public:
  explicit MasterKeyService(App& app);

  std::optional<MasterKey> get_master_key();
  // Throws std::invalid_argument "master key must be 32 bytes" for another length.
  void set_master_key(std::string_view key);
  void clear_master_key();
  std::string get_or_create_master_salt();  // 16 bytes
  // Derives and caches the key; throws std::invalid_argument with the derivation message.
  void unlock(const std::string& pin);
  MasterKey key_for_pin(const std::string& pin);  // derived with the installation's salt

 private:
  std::optional<std::string> entry_name();  // nullopt while no valid salt is stored
  std::optional<std::string> stored_salt();

  App& app_;
  MemoryCredentialStore memory_;
  std::unique_ptr<CredentialStore> system_;  // null with the memory store alone
  std::mutex mutex_;                         // guards looked_up_
  std::set<std::string> looked_up_;          // entries the system store was asked for already
};

}  // namespace nuvra::backup
