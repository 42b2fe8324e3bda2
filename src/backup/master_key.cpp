/*
 * Keeps the backup key reachable under an entry name built from the salt, the data folder and the
 * data source. Reads try process memory first, then ask the system store at most once per entry;
 * writes go to both. The salt lives in the settings and must exist before an entry can be named,
 * so storing or deriving a key creates it, while reading or clearing a key does not.
 */
#include "backup/master_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/logging.h"

namespace nuvra::backup {

namespace {

auto log() { return logger("backup"); }

constexpr const char* SALT_KEY = "backup_master_salt_hex";

std::string sha256_hex(const std::string& text) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::optional<MasterKey> parse_cached(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  // Two hex digits per byte: 64 characters give the 32 bytes of a key. Another length must stop
  // here, because the copy below writes every decoded byte into the fixed-size key.
  auto bytes = value->size() == 64 ? from_hex(*value) : std::nullopt;
  if (!bytes) {
    log()->warn("cached master key has the wrong form; ignored");
    return std::nullopt;
  }
  MasterKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

}  // namespace

MasterKeyService::MasterKeyService(App& app) : app_(app) {
  auto store = make_credential_store(app.config().environment);
  // A memory store from the factory is dropped, as memory_ already does that work; system_ then
  // stays null.
  if (!store->is_memory()) system_ = std::move(store);
}

std::optional<std::string> MasterKeyService::stored_salt() {
  Json settings_view = app_.settings().get();
  const Json* value = json_member(settings_view, SALT_KEY);
  if (!value || !value->is_string()) return std::nullopt;
  auto bytes = from_hex(value->get<std::string>());
  // A malformed salt reads as absent here; only get_or_create_master_salt replaces it.
  if (!bytes || bytes->size() != MASTER_SALT_SIZE) return std::nullopt;
  return bytes;
}

std::optional<std::string> MasterKeyService::entry_name() {
  auto salt = stored_salt();
  if (!salt) return std::nullopt;
  std::error_code error;
  // Resolving links and dots gives one folder the same entry however its path is spelled. If that
  // fails, the path is used as given.
  fs::path base = fs::weakly_canonical(app_.settings().base_dir(), error);
  std::string installation = sha256_hex(to_hex(*salt) + "|" + (error ? app_.settings().base_dir() : base).string());
  return "nuvra-backup-master-key:" + installation.substr(0, 32) + ":" + app_.settings().data_source();
}

std::optional<MasterKey> MasterKeyService::get_master_key() {
  auto entry = entry_name();
  if (!entry) return std::nullopt;
  if (auto held = memory_.load(*entry)) return parse_cached(held);
  if (!system_) return std::nullopt;
  {
    // A keyring that answered once (or timed out) is not asked again for the same entry:
    // every backup would otherwise wait for it.
    std::lock_guard lock(mutex_);
    // insert reports false for an entry asked for before. The lock ends ahead of the load, so a
    // slow keyring does not hold up other users of mutex_.
    if (!looked_up_.insert(*entry).second) return std::nullopt;
  }
  auto stored = system_->load(*entry);
  auto key = parse_cached(stored);
  // Only a value that parsed is copied to memory.
  if (key) memory_.store(*entry, *stored);
  return key;
}

void MasterKeyService::set_master_key(std::string_view key) {
  if (key.size() != MasterKey{}.size()) throw std::invalid_argument("master key must be 32 bytes");
  // Must come before entry_name, which has no answer without a stored salt.
  get_or_create_master_salt();
  auto entry = entry_name();
  if (!entry) throw std::runtime_error("master salt unavailable");
  std::string hex = to_hex(key);
  memory_.store(*entry, hex);
  if (system_) {
    if (!system_->store(*entry, hex)) {
      log()->warn("credential store unavailable: master key kept in process memory only (until the program ends)");
    }
    std::lock_guard lock(mutex_);
    looked_up_.insert(*entry);
  }
  OPENSSL_cleanse(hex.data(), hex.size());
}

void MasterKeyService::clear_master_key() {
  auto entry = entry_name();
  if (!entry) return;
  memory_.clear(*entry);
  if (system_) {
    system_->clear(*entry);
    std::lock_guard lock(mutex_);
    // Marking the entry as asked keeps get_master_key from fetching it back, whatever the system
    // store did with the clear.
    looked_up_.insert(*entry);
  }
}

std::string MasterKeyService::get_or_create_master_salt() {
  // Held from the check to the write, so two callers cannot each store a different salt.
  std::lock_guard lock(app_.settings().mutex());
  Json settings_view = app_.settings().get();
  const Json* value = json_member(settings_view, SALT_KEY);
  if (value && value->is_string()) {
    auto bytes = from_hex(value->get<std::string>());
    if (bytes && bytes->size() == MASTER_SALT_SIZE) return *bytes;
    log()->warn(bytes ? "stored master_salt has wrong length; regenerating" : "stored master_salt is not hex; regenerating");
  }
  std::vector<std::uint8_t> fresh = app_.random().bytes(MASTER_SALT_SIZE);
  std::string salt(fresh.begin(), fresh.end());
  app_.settings().set(Json{{SALT_KEY, to_hex(salt)}});
  return salt;
}

// Caches nothing, but may store a new salt in the settings, since the derivation needs one.
MasterKey MasterKeyService::key_for_pin(const std::string& pin) {
  if (pin.empty()) throw std::invalid_argument("pin must not be empty");
  return derive_master_key(pin, get_or_create_master_salt());
}

void MasterKeyService::unlock(const std::string& pin) {
  MasterKey key = key_for_pin(pin);
  set_master_key(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  OPENSSL_cleanse(key.data(), key.size());
  // Reads back the way later callers will, so a normal return means get_master_key could find the
  // key.
  auto held = get_master_key();
  if (!held) throw std::runtime_error("master key not held after unlock");
}

}  // namespace nuvra::backup
