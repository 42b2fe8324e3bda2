/*
 * Keeps credential entries in one map for the whole process and chooses which kind of store the
 * program uses. MemoryCredentialStore objects hold no state of their own, so they all see the same
 * entries, under one mutex.
 */
#include "backup/credential_store.h"

#include <openssl/crypto.h>

#include <map>
#include <mutex>

namespace nuvra::backup {

namespace {

std::mutex memory_mutex;
// Callers must hold memory_mutex for as long as they use the reference.
std::map<std::string, std::string>& memory_entries() {
  static std::map<std::string, std::string> entries;
  return entries;
}

void wipe(std::string& value) {
  if (!value.empty()) OPENSSL_cleanse(value.data(), value.size());
}

}  // namespace

std::optional<std::string> MemoryCredentialStore::load(const std::string& entry) {
  std::lock_guard lock(memory_mutex);
  auto found = memory_entries().find(entry);
  if (found == memory_entries().end()) return std::nullopt;
  return found->second;
}

bool MemoryCredentialStore::store(const std::string& entry, const std::string& value) {
  std::lock_guard lock(memory_mutex);
  auto& entries = memory_entries();
  auto found = entries.find(entry);
  // Wiped before the assignment, which may free the old buffer or overwrite just part of it.
  if (found != entries.end()) wipe(found->second);
  entries[entry] = value;
  return true;
}

void MemoryCredentialStore::clear(const std::string& entry) {
  std::lock_guard lock(memory_mutex);
  auto& entries = memory_entries();
  auto found = entries.find(entry);
  if (found == entries.end()) return;
  wipe(found->second);
  entries.erase(found);
}

std::unique_ptr<CredentialStore> make_credential_store(const Environment& environment) {
  auto chosen = environment.find("NUVRA_CREDENTIAL_STORE");
  // Any other spelling, such as "Memory", selects the Secret Service.
  if (chosen != environment.end() && chosen->second == "memory") return std::make_unique<MemoryCredentialStore>();
  return std::make_unique<SecretServiceStore>();
}

}  // namespace nuvra::backup
