// Restoring from any backup the program has written (archive, gzip copy, either one
// encrypted) or from a raw database file, recognised by their leading bytes.
//
// Contract:
// - Nothing live changes before every check that can refuse has passed: containers are
//   authenticated, payloads decompressed (at most MAX_PAYLOAD_BYTES in all) and archive
//   photos staged in a private temporary folder before the database is replaced through
//   restore_db_from_file (integrity check, newer-schema refusal, safety copy, no stale WAL).
// - Encrypted files are tried with the cached master key, then with the key of `pin`; the
//   last decryption message is the refusal when all fail.
// - Archive photos land under the active data folder's photos/ only: names that would
//   leave it, or paths through a link, are skipped with a warning. Settings taken over
//   are the restore set only, with backup_retention_days clamped to 1..365.
// - Temporary files live in a private folder in the system's temporary folder and are
//   removed on every path. After a restore the portfolio caches are dropped.
#pragma once

#include <optional>
#include <string>

#include "context/app.h"
#include "core/json.h"

namespace nuvra::backup {

inline constexpr std::uint64_t MAX_UPLOAD_BYTES = 2ull << 30;

Json restore_from_path(App& app, const std::string& path, const std::optional<std::string>& pin);
Json restore_stored(App& app, const std::string& filename, const std::optional<std::string>& pin);
Json restore_upload(App& app, const std::string& uploaded_name, const std::string& content,
                    const std::optional<std::string>& pin);

// The keys an archive's app_settings.json may bring back.
const std::vector<std::string>& restore_set();

}  // namespace nuvra::backup
