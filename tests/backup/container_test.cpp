// The encrypted container against an independent codec written here from the byte layout
// (OpenSSL's KDF and cipher calls, libargon2), the reader's checks in order, and gzip.
#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <zlib.h>

#include "backup/container.h"
#include "backup/gzip_stream.h"
#include "backup/refusal.h"
#include "backup_fixture.h"
#include "core/errors.h"

namespace nuvra::testing {
namespace {

using backup::MasterKey;

// Derives the 32-byte AES-256 file key from the master key and the salt stored in the container.
// Both reference functions call it, so sealing and opening agree on the key for a given salt.
std::string hkdf(const std::string& key, const std::string& salt) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
  char digest[] = "SHA256";
  // The length passed below is 15, the visible characters without the terminating zero. Counting
  // that zero would change the info input and so the derived key.
  char info[] = "nuvra-backup-v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(key.data()), key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, 15),
      OSSL_PARAM_construct_end()};
  std::string out(32, '\0');
  EXPECT_EQ(EVP_KDF_derive(context, reinterpret_cast<unsigned char*>(out.data()), out.size(), params), 1);
  EVP_KDF_CTX_free(context);
  EVP_KDF_free(kdf);
  return out;
}

// The reference codec: header = "NBKE" 01 salt(16) nonce(12); AES-256-GCM, AAD = header.
std::string reference_seal(const std::string& key, const std::string& payload, const std::string& salt,
                           const std::string& nonce) {
  // 5 bytes of magic and version, 16 of salt and 12 of nonce make 33, the length authenticated
  // below and the offset where the ciphertext starts.
  std::string header = std::string("NBKE\x01", 5) + salt + nonce;
  std::string file_key = hkdf(key, salt);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(file_key.data()),
                     reinterpret_cast<const unsigned char*>(nonce.data()));
  int length = 0;
  // A null output pointer tells OpenSSL to take these bytes as additional authenticated data. They
  // are covered by the tag but not encrypted, and must go in before the payload.
  EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(header.data()), 33);
  std::string ciphertext(payload.size() + 16, '\0');
  EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(ciphertext.data()), &length,
                    reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()));
  int total = length;
  EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(ciphertext.data()) + total, &length);
  total += length;
  ciphertext.resize(static_cast<std::size_t>(total));
  unsigned char tag[16];
  // The tag exists only after the final call, so this order matters.
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(context);
  return header + ciphertext + std::string(reinterpret_cast<char*>(tag), 16);
}

// Reverses reference_seal and returns nullopt for a wrong prefix, a short blob or a failed tag, so
// a comparison with the expected payload fails in each case.
std::optional<std::string> reference_open(const std::string& key, const std::string& blob) {
  // 49 is the 33-byte header plus the 16-byte tag, the size of a container with an empty payload.
  // The check also keeps the later subtraction of 49 from wrapping around.
  if (blob.size() < 49 || blob.compare(0, 5, std::string("NBKE\x01", 5)) != 0) return std::nullopt;
  // The salt occupies bytes 5 to 20, and the nonce read below occupies bytes 21 to 32.
  std::string file_key = hkdf(key, blob.substr(5, 16));
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(file_key.data()),
                     reinterpret_cast<const unsigned char*>(blob.data() + 21));
  int length = 0;
  EVP_DecryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char*>(blob.data()), 33);
  std::string payload(blob.size() - 49 + 16, '\0');
  EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(payload.data()), &length,
                    reinterpret_cast<const unsigned char*>(blob.data() + 33), static_cast<int>(blob.size() - 49));
  payload.resize(static_cast<std::size_t>(length));
  // The expected tag is the last 16 bytes and must be set before the final call, which does the
  // comparison.
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(blob.data() + blob.size() - 16));
  unsigned char tail[16];
  // Until this call succeeds the decrypted bytes are unauthenticated, so a failure discards the
  // payload.
  bool ok = EVP_DecryptFinal_ex(context, tail, &length) > 0;
  EVP_CIPHER_CTX_free(context);
  if (!ok) return std::nullopt;
  return payload;
}

// The arguments are 4 passes, 524288 KiB (512 MiB) of memory and 4 lanes, so each call is costly.
// The product's derivation must use the same settings for the keys to match.
std::string reference_argon(const std::string& pin, const std::string& salt) {
  std::string key(32, '\0');
  EXPECT_EQ(argon2id_hash_raw(4, 524288, 4, pin.data(), pin.size(), salt.data(), salt.size(), key.data(), 32),
            ARGON2_OK);
  return key;
}

// The input must not be longer than the key, since std::copy does not check the destination. A
// shorter one leaves the remaining bytes zero.
MasterKey as_key(const std::string& bytes) {
  MasterKey key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}
std::string as_bytes(const MasterKey& key) { return std::string(key.begin(), key.end()); }

// Turns the outcome into text, so a test can tell which check refused the file. Only
// BackupDecryptError is caught; any other exception escapes and fails the test.
std::string decrypt_message(const std::filesystem::path& path, const MasterKey& key) {
  try {
    backup::decrypt_to_bytes(path, key);
  } catch (const backup::BackupDecryptError& error) {
    return error.what();
  }
  return "opened";
}

class Container : public ::testing::Test {
 protected:
  TempDir folder;
  SeededRandom random{7};
  MasterKey key = as_key(std::string("0123456789abcdef0123456789ABCDEF"));
  std::filesystem::path at(const std::string& name) { return folder.path() / name; }
};

// Each side opens what the other sealed, so an error made identically in the product's writer and
// reader would still show up.
TEST_F(Container, PinKeysAndContainersMatchAnIndependentCodecBothWays) {
  const std::string salt = "sixteen-byte-slt";
  MasterKey derived = backup::derive_master_key(TEST_PIN, salt);
  std::string reference_key = reference_argon(TEST_PIN, salt);
  // This is an assertion because the exchanges below use the two keys interchangeably and would
  // mean nothing if they differed.
  ASSERT_EQ(as_bytes(derived), reference_key);

  std::string payload = "payload \x00\x01 with binary" + std::string(300000, 'x');
  backup::encrypt_bytes_to(payload, at("product.enc"), derived, random);
  EXPECT_EQ(reference_open(reference_key, read_bytes(at("product.enc"))), payload);

  write_bytes(at("reference.enc"), reference_seal(reference_key, payload, "0123456789abcdef", "nonce-12byte"));
  EXPECT_EQ(backup::decrypt_to_bytes(at("reference.enc"), derived), payload);
  // An empty payload gives a 49-byte container, the smallest the format allows, and it must open
  // as an empty string.
  write_bytes(at("empty.enc"), reference_seal(reference_key, "", "0123456789abcdef", "nonce-12byte"));
  EXPECT_EQ(backup::decrypt_to_bytes(at("empty.enc"), derived), "");
}

TEST_F(Container, AnyChangedByteFailsAuthenticationAndWritesNothing) {
  std::string payload(1000, 'p');
  backup::encrypt_bytes_to(payload, at("good.enc"), key, random);
  std::string good = read_bytes(at("good.enc"));
  // With 1049 bytes, the salt is at 5 to 20, the nonce at 21 to 32, the ciphertext at 33 to 1032
  // and the tag at 1033 to 1048. The positions below touch each region, mostly at its edges.
  ASSERT_EQ(good.size(), payload.size() + 49);
  // Bytes 0-4 are the magic and version, which fail their own checks first.
  for (std::size_t position : {5ul, 12ul, 20ul, 21ul, 32ul, 33ul, 500ul, 1032ul, 1033ul, 1040ul, 1048ul}) {
    std::string changed = good;
    // Flipping one bit guarantees a different value, and starting from a fresh copy keeps the
    // damage to a single byte.
    changed[position] = static_cast<char>(changed[position] ^ 0x01);
    write_bytes(at("changed.enc"), changed);
    EXPECT_EQ(decrypt_message(at("changed.enc"), key), backup::messages::AUTH_FAILED) << position;
    // The file variant must not leave plaintext behind when the tag fails, so the output path is
    // checked after the throw.
    EXPECT_THROW(backup::decrypt_file_to(at("changed.enc"), at("out.bin"), key), backup::BackupDecryptError);
    EXPECT_FALSE(std::filesystem::exists(at("out.bin"))) << position;
  }
  MasterKey other = key;
  other[0] ^= 1;
  EXPECT_EQ(decrypt_message(at("good.enc"), other), backup::messages::AUTH_FAILED);
  // 1048 bytes still pass the minimum length of 49, so the refusal comes from the tag, whose
  // 16-byte window has moved by one byte.
  std::string truncated = good.substr(0, good.size() - 1);
  write_bytes(at("truncated.enc"), truncated);
  EXPECT_EQ(decrypt_message(at("truncated.enc"), key), backup::messages::AUTH_FAILED);
  // Nothing but the container's own temporary files ever appeared in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// Several inputs break more than one rule, and the message shows which check ran first.
TEST_F(Container, TheReaderChecksMagicLengthAndVersionInThatOrder) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // The explicit length keeps the zero byte, which would otherwise end the string after three
  // bytes.
  std::string gzip_start("\x1f\x8b\x08\x00", 4);
  // The version cases are 65 bytes long, so they pass the length check and reach the version
  // check. The last case passes all three and fails only at the tag.
  std::vector<Case> cases = {
      {"", backup::messages::NOT_ENCRYPTED},
      {"NBK", backup::messages::NOT_ENCRYPTED},
      {gzip_start + std::string(100, 'a'), backup::messages::NOT_ENCRYPTED},
      {"NBKE" + std::string(44, '\x01'), backup::messages::TOO_SHORT},          // 48 bytes
      {std::string("NBKE\x07", 5), backup::messages::TOO_SHORT},                // short beats the version
      {std::string("NBKE\x02", 5) + std::string(60, 'v'), "backup format version ไม่รองรับ (ได้ 2, ต้องการ 1)"},
      {std::string("NBKE\x00", 5) + std::string(60, 'v'), "backup format version ไม่รองรับ (ได้ 0, ต้องการ 1)"},
      {std::string("NBKE\x01", 5) + std::string(44, 'v'), backup::messages::AUTH_FAILED},  // 49 bytes
  };
  for (const auto& item : cases) {
    write_bytes(at("case.bin"), item.bytes);
    EXPECT_EQ(decrypt_message(at("case.bin"), key), item.message) << item.bytes.size();
    // Detection depends on the magic alone, so a container that is too short or has an unsupported
    // version still counts as encrypted.
    EXPECT_EQ(backup::is_encrypted_backup(at("case.bin")), item.bytes.rfind("NBKE", 0) == 0) << item.bytes.size();
  }
  EXPECT_FALSE(backup::is_encrypted_backup(at("missing.bin")));
  EXPECT_EQ(decrypt_message(at("missing.bin"), key), backup::messages::NOT_ENCRYPTED);
}

// Each call has exactly one bad argument, so its message can only come from that check. Salts of 5
// and 17 bytes test both sides of the required 16.
TEST_F(Container, DerivationRefusesBadSaltAndEmptyPinBeforeAnyWork) {
  auto message = [](const std::string& pin, const std::string& salt) {
    try {
      backup::derive_master_key(pin, salt);
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("derived");
  };
  EXPECT_EQ(message("1234", "short"), "master_salt must be 16 bytes");
  EXPECT_EQ(message("1234", std::string(17, 's')), "master_salt must be 16 bytes");
  EXPECT_EQ(message("", std::string(16, 's')), "pin must not be empty");
}

TEST_F(Container, SamePayloadTwiceGivesDifferentContainersThatBothOpen) {
  write_bytes(at("db.sqlite"), std::string(700000, 'd') + "tail");
  backup::encrypt_gzip_db_to(at("db.sqlite"), at("a.enc"), key, random);
  backup::encrypt_gzip_db_to(at("db.sqlite"), at("b.enc"), key, random);
  std::string a = read_bytes(at("a.enc")), b = read_bytes(at("b.enc"));
  // The 28 bytes after the magic and version are the 16-byte salt and the 12-byte nonce. Reusing a
  // nonce under the same key would break AES-GCM.
  EXPECT_NE(a.substr(5, 28), b.substr(5, 28));  // salt and nonce
  // The decrypted gzip streams must match byte for byte, so the containers differ through
  // encryption and not through compression.
  EXPECT_EQ(backup::decrypt_to_bytes(at("a.enc"), key), backup::decrypt_to_bytes(at("b.enc"), key));
  std::string gzip = backup::decrypt_to_bytes(at("a.enc"), key);
  // A gzip header has 10 fixed bytes, so this guards the indexing below.
  ASSERT_GE(gzip.size(), 10u);
  EXPECT_EQ(gzip.substr(0, 3), std::string("\x1f\x8b\x08", 3));
  EXPECT_EQ(gzip[3] & 0x08, 0);                         // no file name
  EXPECT_EQ(gzip.substr(4, 4), std::string(4, '\0'));  // time 0
  backup::decrypt_gzip_db_to(at("b.enc"), at("restored.sqlite"), key);
  EXPECT_EQ(read_bytes(at("restored.sqlite")), read_bytes(at("db.sqlite")));
}

// Builds a single gzip member with zlib directly, giving the gunzip test input that does not come
// from the product's compressor.
std::string gzip_of(const std::string& data) {
  z_stream stream{};
  // Window bits of 31 mean the largest window, 15, plus 16 to select the gzip wrapper instead of
  // the zlib one.
  deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete. The
  // string is then cut to the bytes written.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Returns the status of the HttpError thrown by work, or 0 when nothing was thrown. In that case
// detail keeps its earlier value, so check the status first.
int refusal_status(const std::function<void()>& work, std::string& detail) {
  try {
    work();
  } catch (const HttpError& error) {
    detail = error.detail().get<std::string>();
    return error.status();
  }
  return 0;
}

TEST_F(Container, GunzipTakesConcatenatedMembersAndRefusesDamageAndOversizedOutput) {
  std::string out;
  auto sink = [&](const char* data, std::size_t size) { out.append(data, size); };
  std::string joined = gzip_of("first ") + gzip_of("second");
  // The return value counts decompressed bytes across both members: 6 for "first " with its space
  // and 6 for "second".
  EXPECT_EQ(backup::gunzip_bytes(joined, sink), 12u);
  EXPECT_EQ(out, "first second");

  std::string detail;
  std::string big = gzip_of(std::string(5'000'000, 'z'));  // a small stream that grows 1000-fold
  // The limit of 1,000,000 applies to the output, since the compressed input is far smaller than
  // that.
  EXPECT_EQ(refusal_status([&] { backup::gunzip_bytes(big, [](const char*, std::size_t) {}, 1'000'000); }, detail), 400);
  EXPECT_EQ(detail, backup::messages::PAYLOAD_TOO_LARGE);
  // This is 4 GiB, or 4,294,967,296 bytes. The ull suffix is needed because the value does not fit
  // in a 32-bit int.
  EXPECT_EQ(backup::MAX_PAYLOAD_BYTES, 4ull << 30);

  // 40 bytes keep the 10-byte header whole but end before the trailer, so the input looks like
  // gzip and then stops early.
  std::string truncated = gzip_of(std::string(100000, 'q')).substr(0, 40);
  EXPECT_EQ(refusal_status([&] { backup::gunzip_bytes(truncated, [](const char*, std::size_t) {}); }, detail), 400);
  EXPECT_EQ(detail, backup::messages::DAMAGED);
  std::string garbage = gzip_of("x");
  // Offsets 12 and 13 lie beyond the 10-byte header, so the magic stays valid and the refusal must
  // come from the data that follows.
  garbage[12] = static_cast<char>(0xff);
  garbage[13] = static_cast<char>(0xff);
  EXPECT_EQ(refusal_status([&] { backup::gunzip_bytes(garbage, [](const char*, std::size_t) {}); }, detail), 400);
}

}  // namespace
}  // namespace nuvra::testing
