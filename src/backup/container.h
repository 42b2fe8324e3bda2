// The encrypted container (NBKE version 1) around a backup payload, and the keys.
//
// Layout: "NBKE" | version 1 | 16-byte file salt | 12-byte nonce | ciphertext | 16-byte tag.
// The first 33 bytes are the AES-256-GCM additional data, so any change to them fails the
// tag. The file key is HKDF-SHA256(master key, salt = file salt, info = "nuvra-backup-v1");
// the master key is Argon2id v1.3 (t=4, m=512 MiB, p=4) of the PIN and the 16-byte master salt.
//
// Contract:
// - A reader checks, in this order: the magic, the length (at least 49 bytes), the version,
//   the tag; each failure is a BackupDecryptError with its user-facing message, and nothing
//   reaches the destination (decrypted bytes are written to a temporary that is renamed
//   into place only after the tag has been verified).
// - Master-key derivations run one at a time in the process (each takes 512 MiB).
// - Writers draw salt and nonce from `random` for every file and write through PrivateFile.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backup/private_files.h"
#include "core/random.h"

namespace nuvra::backup {

using MasterKey = std::array<unsigned char, 32>;

inline constexpr std::size_t HEADER_SIZE = 33;
inline constexpr std::size_t TAG_SIZE = 16;
inline constexpr std::size_t MIN_CONTAINER_SIZE = HEADER_SIZE + TAG_SIZE;
inline constexpr std::size_t MASTER_SALT_SIZE = 16;

class BackupDecryptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws std::invalid_argument "master_salt must be 16 bytes" / "pin must not be empty".
MasterKey derive_master_key(const std::string& pin, std::string_view master_salt);

bool is_encrypted_backup(const fs::path& path);

// Encrypts a file's bytes (read in chunks) into a container at `dest`; returns its size.
std::uint64_t encrypt_file_to(const fs::path& plaintext, const fs::path& dest, const MasterKey& key, Random& random,
                              std::optional<Instant> modified = std::nullopt);
std::uint64_t encrypt_bytes_to(std::string_view plaintext, const fs::path& dest, const MasterKey& key, Random& random);
// gzip of the database file (no name, time 0), encrypted.
std::uint64_t encrypt_gzip_db_to(const fs::path& db_path, const fs::path& dest, const MasterKey& key, Random& random);

std::string decrypt_to_bytes(const fs::path& src, const MasterKey& key);
// Decrypts into `dest` (a 0600 file written through a temporary beside it, renamed into
// place only after the tag has been verified). Returns the payload size.
std::uint64_t decrypt_file_to(const fs::path& src, const fs::path& dest, const MasterKey& key);
// Decrypts, gunzips and writes the database to `dest_db` (through a temporary).
std::uint64_t decrypt_gzip_db_to(const fs::path& src, const fs::path& dest_db, const MasterKey& key);

// Lower-case hexadecimal and back (nullopt for odd length or a non-hex character).
std::string to_hex(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view hex);

}  // namespace nuvra::backup
