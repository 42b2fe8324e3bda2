// Where the cached backup master key lives between unlock and lock.
//
// Contract:
// - An entry name identifies one data source of one installation; values are text.
// - The memory store is process-wide (like a keyring shared by every App in the process)
//   and wipes values it drops.
// - The system store is the desktop Secret Service (libsecret). Every call is asynchronous
//   with a time-out, so a locked or absent keyring costs at most SECRET_SERVICE_TIMEOUT and
//   never prompts; any failure answers "not stored" (load) or false (store).
// - make_credential_store: "memory" when NUVRA_CREDENTIAL_STORE is "memory", else the
//   system store. Nothing is ever written to a plain file.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/config.h"

namespace nuvra::backup {

inline constexpr std::chrono::milliseconds SECRET_SERVICE_TIMEOUT{3000};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> load(const std::string& entry) = 0;
  virtual bool store(const std::string& entry, const std::string& value) = 0;
  virtual void clear(const std::string& entry) = 0;
  virtual bool is_memory() const = 0;
};

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> load(const std::string& entry) override;
  bool store(const std::string& entry, const std::string& value) override;
  void clear(const std::string& entry) override;
  bool is_memory() const override { return true; }
};

class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<std::string> load(const std::string& entry) override;
  bool store(const std::string& entry, const std::string& value) override;
  void clear(const std::string& entry) override;
  bool is_memory() const override { return false; }
};

std::unique_ptr<CredentialStore> make_credential_store(const Environment& environment);

}  // namespace nuvra::backup
