/*
 * Encrypts and decrypts backup payloads as a stream with AES-256-GCM. A Sealer writes the header
 * on construction, ciphertext on update and the tag on finish; an Opener takes the same parts in
 * the same order. Both turn the master key into a file key through derive_file_key, so neither
 * uses the master key on the data directly. Functions that write a file commit it as their last
 * step, after finish has returned, so an exception on the way skips the commit. The key derivation
 * from a PIN and the hexadecimal helpers stand apart from this path.
 */
#include "backup/container.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "backup/gzip_stream.h"
#include "backup/refusal.h"

namespace nuvra::backup {

namespace {

// No terminating zero, so sizeof is exactly 4 and a string made from it needs an explicit length.
constexpr char MAGIC[4] = {'N', 'B', 'K', 'E'};
constexpr unsigned char VERSION = 1;
constexpr std::size_t FILE_SALT_SIZE = 16;
// The header adds up to HEADER_SIZE: 4 magic + 1 version + 16 salt + 12 nonce = 33. Opener reads
// by fixed offsets, so a changed size must be carried through there too.
constexpr std::size_t NONCE_SIZE = 12;
// Part of the input of each file key: with another text here, existing containers would fail their
// tag check.
constexpr const char* HKDF_INFO = "nuvra-backup-v1";

// Argon2id cost: fixed by the container format (a reader elsewhere derives the same key).
constexpr std::uint32_t ARGON2_TIME_COST = 4;
// In KiB and shared by all lanes: 524288 / 1024 = 512 MiB in total.
constexpr std::uint32_t ARGON2_MEMORY_KIB = 524288;
constexpr std::uint32_t ARGON2_LANES = 4;

// Each derivation holds 512 MiB; unlock, restore with a PIN and sync may ask at once.
std::mutex derivation_mutex;

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// OpenSSL reports failure as 0 or as a negative number, depending on the call, hence the test for
// <= 0.
void openssl_check(int result, const char* what) {
  if (result <= 0) throw std::runtime_error(std::string("openssl: ") + what + " failed");
}

// `file_salt` must point at FILE_SALT_SIZE readable bytes. The same master key and salt give the
// same file key, which is how Opener recovers the one Sealer used.
MasterKey derive_file_key(const MasterKey& master_key, const unsigned char* file_salt) {
  MasterKey file_key{};
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                      &EVP_PKEY_CTX_free);
  if (!context) throw std::runtime_error("openssl: HKDF unavailable");
  // Passed in as the room available and set by the derivation to the bytes written.
  std::size_t length = file_key.size();
  openssl_check(EVP_PKEY_derive_init(context.get()), "HKDF init");
  openssl_check(EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()), "HKDF digest");
  openssl_check(EVP_PKEY_CTX_set1_hkdf_salt(context.get(), file_salt, FILE_SALT_SIZE), "HKDF salt");
  openssl_check(EVP_PKEY_CTX_set1_hkdf_key(context.get(), master_key.data(), master_key.size()), "HKDF key");
  openssl_check(EVP_PKEY_CTX_add1_hkdf_info(context.get(), reinterpret_cast<const unsigned char*>(HKDF_INFO),
                                            std::strlen(HKDF_INFO)),
                "HKDF info");
  openssl_check(EVP_PKEY_derive(context.get(), file_key.data(), &length), "HKDF derive");
  return file_key;
}

// Encrypts a stream of bytes into the container form, handing each piece to `out`.
class Sealer {
 public:
  // The header reaches `out` before any update. After construction come any number of updates,
  // then one finish; without finish the container has no tag and can't be opened.
  Sealer(const MasterKey& key, Random& random, ByteSink out) : out_(std::move(out)), context_(EVP_CIPHER_CTX_new()) {
    std::vector<std::uint8_t> salt = random.bytes(FILE_SALT_SIZE);
    std::vector<std::uint8_t> nonce = random.bytes(NONCE_SIZE);
    std::string header(MAGIC, sizeof MAGIC);
    header.push_back(static_cast<char>(VERSION));
    header.append(salt.begin(), salt.end());
    header.append(nonce.begin(), nonce.end());
    MasterKey file_key = derive_file_key(key, salt.data());
    int ignored = 0;
    // Three steps, because the nonce length must be set on the chosen cipher before the nonce
    // itself is given.
    openssl_check(EVP_EncryptInit_ex(context_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr), "GCM init");
    openssl_check(EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr), "GCM nonce size");
    openssl_check(EVP_EncryptInit_ex(context_.get(), nullptr, nullptr, file_key.data(), nonce.data()), "GCM key");
    // The context holds its own key schedule by now. OPENSSL_cleanse is used since a plain memset
    // on a dying variable may be optimised away.
    OPENSSL_cleanse(file_key.data(), file_key.size());
    // A null output marks these bytes as additional data: authenticated but not encrypted. They
    // must go in before the first plaintext.
    openssl_check(EVP_EncryptUpdate(context_.get(), nullptr, &ignored, reinterpret_cast<const unsigned char*>(header.data()),
                                    static_cast<int>(header.size())),
                  "GCM header");
    out_(header.data(), header.size());
  }

  void update(const char* data, std::size_t size) {
    // OpenSSL may in general write up to a block more than it was given. `size` is passed on as an
    // int, so one piece must stay below 2 GiB.
    buffer_.resize(size + 16);
    int produced = 0;
    openssl_check(EVP_EncryptUpdate(context_.get(), buffer_.data(), &produced,
                                    reinterpret_cast<const unsigned char*>(data), static_cast<int>(size)),
                  "GCM encrypt");
    out_(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(produced));
  }

  void finish() {
    unsigned char tail[16];
    int produced = 0;
    // GCM has no padding, so no bytes are expected here, but the call must precede reading the
    // tag.
    openssl_check(EVP_EncryptFinal_ex(context_.get(), tail, &produced), "GCM final");
    if (produced > 0) out_(reinterpret_cast<const char*>(tail), static_cast<std::size_t>(produced));
    unsigned char tag[TAG_SIZE];
    openssl_check(EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag), "GCM tag");
    out_(reinterpret_cast<const char*>(tag), TAG_SIZE);
  }

 private:
  ByteSink out_;
  CipherContext context_;
  std::vector<unsigned char> buffer_;
};

// Checks a container's header (magic, length, version) in the reader's order.
void check_header(std::string_view header, std::uint64_t total_size) {
  // A file shorter than four bytes fails here, before header[4] is touched.
  if (header.size() < sizeof MAGIC || std::memcmp(header.data(), MAGIC, sizeof MAGIC) != 0) {
    throw BackupDecryptError(messages::NOT_ENCRYPTED);
  }
  // Exactly 49 bytes is accepted: a header and a tag around an empty payload.
  if (total_size < MIN_CONTAINER_SIZE) throw BackupDecryptError(messages::TOO_SHORT);
  // Unsigned so that a byte of 0xFF is reported as 255 and not as -1.
  auto version = static_cast<unsigned char>(header[4]);
  if (version != VERSION) {
    throw BackupDecryptError("backup format version ไม่รองรับ (ได้ " + std::to_string(version) + ", ต้องการ 1)");
  }
}

// Decrypts the ciphertext of one container; the verdict comes from finish() only.
class Opener {
 public:
  // `header` must hold HEADER_SIZE bytes and have passed check_header. The salt lies at bytes 5 to
  // 20 and the nonce at 21 to 32.
  Opener(std::string_view header, const MasterKey& key, ByteSink out)
      : out_(std::move(out)), context_(EVP_CIPHER_CTX_new()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
    MasterKey file_key = derive_file_key(key, bytes + 5);
    int ignored = 0;
    openssl_check(EVP_DecryptInit_ex(context_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr), "GCM init");
    openssl_check(EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr), "GCM nonce size");
    openssl_check(EVP_DecryptInit_ex(context_.get(), nullptr, nullptr, file_key.data(), bytes + 5 + FILE_SALT_SIZE),
                  "GCM key");
    OPENSSL_cleanse(file_key.data(), file_key.size());
    openssl_check(EVP_DecryptUpdate(context_.get(), nullptr, &ignored, bytes, static_cast<int>(HEADER_SIZE)),
                  "GCM header");
  }

  // Hands out plaintext that isn't authenticated yet; whoever owns `out` must hold it back until
  // finish returns.
  void update(const char* data, std::size_t size) {
    buffer_.resize(size + 16);
    int produced = 0;
    openssl_check(EVP_DecryptUpdate(context_.get(), buffer_.data(), &produced,
                                    reinterpret_cast<const unsigned char*>(data), static_cast<int>(size)),
                  "GCM decrypt");
    out_(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(produced));
  }

  void finish(std::string_view tag) {
    unsigned char tail[16];
    int produced = 0;
    // The size is tested first because OpenSSL reads TAG_SIZE bytes from the pointer. The tag must
    // be set before the final call, which compares it. A wrong key and an altered file both end
    // here with the same message.
    if (tag.size() != TAG_SIZE ||
        EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, const_cast<char*>(tag.data())) <= 0 ||
        EVP_DecryptFinal_ex(context_.get(), tail, &produced) <= 0) {
      throw BackupDecryptError(messages::AUTH_FAILED);
    }
  }

 private:
  ByteSink out_;
  CipherContext context_;
  std::vector<unsigned char> buffer_;
};

std::uint64_t container_size(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  // A file whose size can't be read gets the same answer as one without the magic.
  if (error) throw BackupDecryptError(messages::NOT_ENCRYPTED);
  return size;
}

// Streams the container at `src` through an Opener into `out`.
void open_container(const fs::path& src, const MasterKey& key, const ByteSink& out) {
  std::uint64_t size = container_size(src);
  std::string header = read_prefix(src, HEADER_SIZE);
  check_header(header, size);
  Opener opener(header, key, out);
  // Can't wrap below zero, since check_header has refused sizes under 49. A file of 1049 bytes has
  // 1000 bytes of ciphertext at offset 33 and its tag at offset 1033.
  std::uint64_t ciphertext = size - MIN_CONTAINER_SIZE;
  read_in_chunks(src, [&](const char* data, std::size_t length) { opener.update(data, length); }, HEADER_SIZE,
                 ciphertext);
  std::string tag;
  // Appended, as the tag may arrive in pieces; if the file has shrunk meanwhile, finish refuses
  // the short tag.
  read_in_chunks(src, [&](const char* data, std::size_t length) { tag.append(data, length); },
                 HEADER_SIZE + ciphertext, TAG_SIZE);
  opener.finish(tag);
}

}  // namespace

// The result depends on PIN and salt alone, so the salt must be kept to derive the same key again.
// Both arguments are checked before waiting for the lock.
MasterKey derive_master_key(const std::string& pin, std::string_view master_salt) {
  if (master_salt.size() != MASTER_SALT_SIZE) throw std::invalid_argument("master_salt must be 16 bytes");
  if (pin.empty()) throw std::invalid_argument("pin must not be empty");
  MasterKey key{};
  std::lock_guard lock(derivation_mutex);
  int result = argon2id_hash_raw(ARGON2_TIME_COST, ARGON2_MEMORY_KIB, ARGON2_LANES, pin.data(), pin.size(),
                                 master_salt.data(), master_salt.size(), key.data(), key.size());
  if (result != ARGON2_OK) throw std::runtime_error(std::string("argon2id failed: ") + argon2_error_message(result));
  return key;
}

// Looks at the magic alone, so true doesn't promise that the file will open. A shorter file
// compares unequal.
bool is_encrypted_backup(const fs::path& path) { return read_prefix(path, sizeof MAGIC) == std::string_view(MAGIC, 4); }

std::uint64_t encrypt_file_to(const fs::path& plaintext, const fs::path& dest, const MasterKey& key, Random& random,
                              std::optional<Instant> modified) {
  PrivateFile file(dest);
  Sealer sealer(key, random, file.sink());
  read_in_chunks(plaintext, [&](const char* data, std::size_t size) { sealer.update(data, size); });
  sealer.finish();
  // Taken after finish so that it counts header and tag: 1000 bytes of plaintext give 1049.
  std::uint64_t size = file.size();
  file.commit(modified);
  return size;
}

std::uint64_t encrypt_bytes_to(std::string_view plaintext, const fs::path& dest, const MasterKey& key, Random& random) {
  PrivateFile file(dest);
  Sealer sealer(key, random, file.sink());
  // Slices keep each piece within what update can pass on. An empty plaintext skips the loop and
  // still gives a valid container of 49 bytes.
  for (std::size_t offset = 0; offset < plaintext.size(); offset += CHUNK_SIZE) {
    sealer.update(plaintext.data() + offset, std::min(CHUNK_SIZE, plaintext.size() - offset));
  }
  sealer.finish();
  std::uint64_t size = file.size();
  file.commit();
  return size;
}

std::uint64_t encrypt_gzip_db_to(const fs::path& db_path, const fs::path& dest, const MasterKey& key, Random& random) {
  // The compressed database stays in memory, and the temporary string lives until the call it is
  // passed to returns.
  return encrypt_bytes_to(gzip_file(db_path), dest, key, random);
}

std::string decrypt_to_bytes(const fs::path& src, const MasterKey& key) {
  std::string payload;
  // If the tag fails, the exception discards `payload`, so no unverified bytes reach the caller.
  open_container(src, key, [&](const char* data, std::size_t size) { payload.append(data, size); });
  return payload;
}

std::uint64_t decrypt_file_to(const fs::path& src, const fs::path& dest, const MasterKey& key) {
  PrivateFile file(dest);
  open_container(src, key, file.sink());
  std::uint64_t size = file.size();
  file.commit();
  return size;
}

std::uint64_t decrypt_gzip_db_to(const fs::path& src, const fs::path& dest_db, const MasterKey& key) {
  // The whole container is verified before gunzip sees a byte and before the destination is
  // opened. The returned size is that of the unpacked database.
  std::string compressed = decrypt_to_bytes(src, key);
  PrivateFile file(dest_db);
  gunzip_bytes(compressed, file.sink());
  std::uint64_t size = file.size();
  file.commit();
  return size;
}

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, or a byte such as 0xAF would shift to a negative index; here it gives "af".
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

// Takes both letter cases: "4b" and "4B" each give 4 * 16 + 11 = 75. Empty input gives an empty
// string, not nullopt.
std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

}  // namespace nuvra::backup
