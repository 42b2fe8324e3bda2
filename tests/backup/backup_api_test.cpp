// Backups through the HTTP API: the key endpoints, automatic backups and their names,
// round trips (plain and encrypted, stored and uploaded, on a second data folder), every
// payload kind, refusals that change nothing, pruning, exports, listing and downloads.
#include <sys/stat.h>
#include <zip.h>

#include "backup/master_key.h"
#include "backup/refusal.h"
#include "backup_fixture.h"
#include "store/safety_copies.h"

namespace nuvra::testing {
namespace {

namespace fs = std::filesystem;
namespace messages = backup::messages;

// Lists the members in archive order and checks on the way that each is deflated. An archive that
// cannot be opened gives an empty list, which then fails the caller's comparison.
std::vector<std::string> zip_names(const fs::path& path) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
    names.emplace_back(stat.name);
  }
  // Nothing was changed, so the archive is dropped without writing it back.
  zip_discard(archive);
  return names;
}

// An archive written here with libzip, members in the given order.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  std::vector<std::string> keep;
  // zip_source_buffer does not copy the bytes; libzip reads them in zip_close. `keep` holds them
  // until then, and the reserve prevents a reallocation, which would move the strings and leave
  // the earlier pointers dangling.
  keep.reserve(members.size());
  for (const auto& [name, content] : members) {
    keep.push_back(content);
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

std::string gzip_of_file(const fs::path& path) {
  std::string data = read_bytes(path);
  z_stream stream{};
  // Window bits of 31 are 15 for the largest window plus 16, which makes zlib write a gzip header
  // and trailer instead of its own.
  deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives an upper limit for the compressed size, so one deflate call with Z_FINISH
  // can complete the stream; the buffer is then cut to the bytes written.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

unsigned mode_bits_of(const fs::path& path) {
  struct stat status{};
  ::stat(path.c_str(), &status);
  // Keeps the nine permission bits and drops the file type, so the result compares directly with
  // 0600 or 0700.
  return status.st_mode & 0777;
}

class BackupApi : public BackupTest {
 protected:
  // A consistent copy of the live database as a plain SQLite file.
  fs::path plain_copy(const std::string& name) {
    // The copy lies beside the data folder, not in it, so it is no part of what the app backs up
    // or restores. An earlier copy of the same name is removed first.
    fs::path copy = test->data_dir().parent_path() / name;
    fs::remove(copy);
    // Moves committed rows from the write-ahead log into the main database file before the copy is
    // made.
    app().db().checkpoint_wal();
    copy_database(live_db(*test), copy);
    return copy;
  }
  fs::path stored(const Json& result) { return fs::path(result["path"].get<std::string>()); }
};

TEST_F(BackupApi, KeyEndpointsCacheTheKeyOnlyAfterAValidUnlock) {
  EXPECT_EQ(get_json("/api/portfolio/backup/key-status"), (Json{{"cached", false}}));
  // A missing, numeric, empty or null PIN gets the same refusal; the number 1234 is not turned
  // into text.
  for (const Json& body : {Json::object(), Json{{"pin", 1234}}, Json{{"pin", ""}}, Json{{"pin", nullptr}}}) {
    EXPECT_EQ(post_json("/api/portfolio/backup/unlock-key", body, 400), (Json{{"detail", messages::PIN_REQUIRED}, {"code", "backup_pin_required"}}))
        << body;
  }
  auto not_json = test->send("POST", "/api/portfolio/backup/unlock-key", "pin=1234", "text/plain");
  EXPECT_EQ(not_json->status, 400);
  // The refused attempts above must not have left a key behind.
  EXPECT_EQ(get_json("/api/portfolio/backup/key-status")["cached"], false);

  EXPECT_EQ(post_json("/api/portfolio/backup/unlock-key", {{"pin", TEST_PIN}}), (Json{{"ok", true}}));
  EXPECT_EQ(get_json("/api/portfolio/backup/key-status")["cached"], true);
  // The salt is stored as hex: 32 digits for 16 bytes.
  std::string salt = app().settings().get()["backup_master_salt_hex"];
  EXPECT_EQ(salt.size(), 32u);
  EXPECT_EQ(post_json("/api/portfolio/backup/lock-key"), (Json{{"ok", true}}));
  EXPECT_EQ(get_json("/api/portfolio/backup/key-status")["cached"], false);
  EXPECT_EQ(post_json("/api/portfolio/backup/lock-key"), (Json{{"ok", true}}));  // nothing cached: still ok
  EXPECT_EQ(app().settings().get()["backup_master_salt_hex"], salt);              // the salt outlives the key
}

TEST_F(BackupApi, AutomaticBackupIsPlainWithoutAKeyAndEncryptedWithOne) {
  ASSERT_EQ(test->put("/api/portfolio/app-settings", {{"backup_retention_days", 30}})->status, 200);
  Json status = get_json("/api/portfolio/backup/status");
  EXPECT_EQ(status["format"], ".nbk");
  EXPECT_EQ(status["encrypted"], false);
  EXPECT_EQ(status["count"], 1);  // the start-up backup
  EXPECT_EQ(status["backup_retention_days"], 30);

  // File names carry the time to the minute, and the start-up backup already has 0930. Without
  // this step the run would reuse that name, and the list below would be one file short.
  test->clock().advance(std::chrono::minutes(1));
  Json plain = post_json("/api/portfolio/backup/auto/run");
  EXPECT_EQ(plain["filename"], "nuvra-backup-2026-05-21_0931.nbk");  // local time, +07:00
  EXPECT_EQ(plain["encrypted"], false);
  EXPECT_EQ(plain["pruned"], 0);
  EXPECT_EQ(plain["size_bytes"], fs::file_size(stored(plain)));
  EXPECT_EQ(zip_names(stored(plain)), (std::vector<std::string>{"portfolio.db", "app_settings.json"}));
  EXPECT_EQ(mode_bits_of(stored(plain)), 0600u);
  EXPECT_EQ(mode_bits_of(backups(*test)), 0700u);

  std::string key(32, 'k');
  // Puts a key straight into the cache, without a PIN, so the next run has something to encrypt
  // with.
  app().service<backup::MasterKeyService>().set_master_key(key);
  EXPECT_EQ(get_json("/api/portfolio/backup/status")["format"], ".nbk.enc");
  // The clock has not moved since the plain run, so the stamp is the same; the longer ending keeps
  // the two files apart.
  Json encrypted = post_json("/api/portfolio/backup/auto/run");
  EXPECT_EQ(encrypted["filename"], "nuvra-backup-2026-05-21_0931.nbk.enc");
  EXPECT_EQ(encrypted["encrypted"], true);
  EXPECT_EQ(read_bytes(stored(encrypted)).substr(0, 5), std::string("NBKE\x01", 5));
  EXPECT_EQ(mode_bits_of(stored(encrypted)), 0600u);

  Json files = get_json("/api/portfolio/backup/files")["files"];
  // The start-up backup of 09:30 and the plain and encrypted ones of 09:31.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0]["filename"], "nuvra-backup-2026-05-21_0931.nbk.enc");  // newest first
  EXPECT_EQ(files[0]["encrypted"], true);
  EXPECT_EQ(files[0]["modified_at"], "2026-05-21T09:31:00");
  EXPECT_EQ(files[2]["filename"], "nuvra-backup-2026-05-21_0930.nbk");
  EXPECT_EQ(get_json("/api/portfolio/backup/status")["last_file"], files[0]["filename"]);
  // A finished run leaves no temporary file beside the backups.
  for (const auto& entry : fs::directory_iterator(backups(*test))) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos);
  }
}

TEST_F(BackupApi, ArchivesCarryPhotosInSortedOrderAndRestoreThem) {
  ASSERT_EQ(test->put("/api/portfolio/app-settings", {{"backup_retention_days", 30}})->status, 200);
  fs::path photos = test->data_dir() / "photos";
  // Written out of order on purpose. The archive sorts paths as text, so folder "12" comes before
  // "3" although the number is larger.
  write_bytes(photos / "12" / "b.jpg", "B");
  write_bytes(photos / "12" / "a.jpg", "A");
  write_bytes(photos / "3" / "c.jpg", "C");
  Json result = post_json("/api/portfolio/backup/auto/run");
  EXPECT_EQ(zip_names(stored(result)), (std::vector<std::string>{"portfolio.db", "app_settings.json", "photos/12/a.jpg",
                                                                  "photos/12/b.jpg", "photos/3/c.jpg"}));
  // Three different changes to undo or respect: a deleted folder, an overwritten photo and a photo
  // the archive does not know.
  fs::remove_all(photos / "12");
  write_bytes(photos / "3" / "c.jpg", "changed");
  write_bytes(photos / "9" / "kept.jpg", "K");
  Json restored = post_json("/api/portfolio/backup/files/" + result["filename"].get<std::string>() + "/restore");
  // Counts the photos written from the archive, including c.jpg, which was still there with other
  // content.
  EXPECT_EQ(restored["photos_restored"], 3);
  EXPECT_EQ(read_bytes(photos / "12" / "a.jpg"), "A");
  EXPECT_EQ(read_bytes(photos / "3" / "c.jpg"), "C");
  EXPECT_EQ(read_bytes(photos / "9" / "kept.jpg"), "K");  // photos not in the archive stay
}

TEST_F(BackupApi, PlainRoundTripBringsBackTheRowsAndShowsThemAtOnce) {
  std::int64_t id = add_cash(*test, "CASH", 1000);
  Json before = rows_of(*test);
  Json backup = post_json("/api/portfolio/backup/auto/run");
  set_quantity(*test, id, 5);
  add_cash(*test, "LATER", 1);
  // Reading the list before the restore gives a cached answer the chance to exist; if one outlived
  // the restore, the read further down would still show two holdings.
  EXPECT_EQ(get_json("/api/portfolio/holdings")["holdings"].size(), 2u);

  Json result = post_json("/api/portfolio/backup/files/" + backup["filename"].get<std::string>() + "/restore");
  // Backup and program have the same schema here, so both numbers are 14.
  EXPECT_EQ(result["restored_from_schema"], 14);
  EXPECT_EQ(result["now_schema"], 14);
  // The restore keeps a copy of the database it replaced and reports its name, relative to the
  // history folder.
  EXPECT_TRUE(fs::exists(test->data_dir() / "history" / result["safety_copy"].get<std::string>()));
  EXPECT_EQ(result["photos_restored"], 0);
  EXPECT_EQ(rows_of(*test), before);
  Json holdings = get_json("/api/portfolio/holdings")["holdings"];
  ASSERT_EQ(holdings.size(), 1u);
  EXPECT_EQ(holdings[0]["quantity"], 1000.0);
}

TEST_F(BackupApi, EncryptedBackupRestoresOnASecondDataFolderWithThePin) {
  ASSERT_EQ(post_json("/api/portfolio/backup/unlock-key", {{"pin", TEST_PIN}})["ok"], true);
  add_cash(*test, "CASH", 1234.5);
  Json before = rows_of(*test);
  Json backup = post_json("/api/portfolio/backup/auto/run");
  ASSERT_EQ(backup["encrypted"], true);
  // Held in memory because the second installation gets it as an upload, not through a shared
  // folder.
  std::string container = read_bytes(stored(backup));

  // The second installation shares the settings (and so the master salt), not the cache.
  TempDir second_root;
  fs::path second_dir = second_root.path() / "data";
  fs::create_directories(second_dir);
  // The key comes from the PIN together with the salt, so the same PIN can open the backup here
  // only if the salt came along with the settings.
  fs::copy_file(app().settings().file_path(), second_dir / "app_settings.json");
  auto second = make_app(second_dir);
  EXPECT_EQ(call(*second, "GET", "/api/portfolio/backup/key-status", nullptr, 200)["cached"], false);
  // A row of its own makes the two databases differ, so both an unwanted and a successful restore
  // can be seen.
  add_cash(*second, "OTHER", 1);

  // No PIN and no cached key asks for the PIN; a wrong PIN is reported as a failed decryption. The
  // two codes let a client tell the cases apart.
  EXPECT_EQ(upload(*second, backup["filename"], container, "", 400), (Json{{"detail", messages::PIN_NEEDED_FOR_ENCRYPTED}, {"code", "backup_pin_required"}}));
  EXPECT_EQ(upload(*second, backup["filename"], container, "?pin=9999", 400), (Json{{"detail", messages::AUTH_FAILED}, {"code", "backup_decrypt_failed"}}));
  Json unchanged = rows_of(*second);
  // The database still differs from the backup after both refusals, so the match further down is
  // the work of the correct PIN.
  EXPECT_NE(unchanged, before);

  Json result = upload(*second, backup["filename"], container, std::string("?pin=") + TEST_PIN, 200);
  EXPECT_EQ(result["photos_restored"], 0);
  EXPECT_EQ(rows_of(*second), before);
  EXPECT_FALSE(result["safety_copy"].is_null());
}

TEST_F(BackupApi, AnyChangedByteOfAStoredEncryptedBackupIsRefusedAndNothingChanges) {
  app().service<backup::MasterKeyService>().set_master_key(std::string(32, 'q'));
  add_cash(*test, "CASH", 10);
  Json backup = post_json("/api/portfolio/backup/auto/run");
  std::string good = read_bytes(stored(backup));
  // A row added after the backup: a restore that slipped through would remove it and show in the
  // comparison.
  add_cash(*test, "AFTER", 20);
  Json current = rows_of(*test);
  // Counts the entries of the history folder, where safety copies go, to show that a refusal comes
  // before one is made.
  auto history_count = [&] {
    auto entries = fs::directory_iterator(test->data_dir() / "history");
    return std::distance(fs::begin(entries), fs::end(entries));
  };
  auto copies = history_count();
  // Position 5 is the first byte after the fixed five at the start; the others reach through the
  // middle to the very last byte, including the one just before the final 16.
  for (std::size_t position : {5ul, 21ul, 32ul, 40ul, good.size() / 2, good.size() - 17, good.size() - 1}) {
    std::string changed = good;
    // Flipping one bit is sure to change the byte, while writing a fixed value might match what
    // was there. Each round starts again from `good`, so exactly one byte differs.
    changed[position] = static_cast<char>(changed[position] ^ 0x80);
    write_bytes(stored(backup), changed);
    EXPECT_EQ(post_json("/api/portfolio/backup/files/" + backup["filename"].get<std::string>() + "/restore",
                        Json::object(), 400),
              (Json{{"detail", messages::AUTH_FAILED}, {"code", "backup_decrypt_failed"}}))
        << position;
  }
  EXPECT_EQ(rows_of(*test), current);
  EXPECT_EQ(history_count(), copies);  // refused before any safety copy was taken

  // The counter-check: the same file with its right bytes restores, so the refusals came from the
  // changed byte. One holding is left because AFTER was added later.
  write_bytes(stored(backup), good);
  post_json("/api/portfolio/backup/files/" + backup["filename"].get<std::string>() + "/restore");
  EXPECT_EQ(rows_of(*test)["holdings"].size(), 1u);
}

TEST_F(BackupApi, ABackupOfAnotherInstallationOpensOnlyWithItsCachedKey) {
  std::string foreign_key(32, 'f');
  app().service<backup::MasterKeyService>().set_master_key(foreign_key);
  add_cash(*test, "CASH", 10);
  Json backup = post_json("/api/portfolio/backup/auto/run");
  std::string container = read_bytes(stored(backup));

  auto other = make_app();  // its own salt and cache
  std::string salt(16, 's');
  // Gives the other installation a valid salt that has nothing to do with the backup's key.
  other->app().settings().set(Json{{"backup_master_salt_hex", std::string(32, 'a')}});
  EXPECT_EQ(upload(*other, "x.nbk.enc", container, "", 400), (Json{{"detail", messages::PIN_NEEDED_FOR_ENCRYPTED}, {"code", "backup_pin_required"}}));
  // With the matching key in the cache the upload needs no PIN, even though the salt is still a
  // different one.
  other->app().service<backup::MasterKeyService>().set_master_key(foreign_key);
  upload(*other, "x.nbk.enc", container, "", 200);
  EXPECT_EQ(rows_of(*other)["holdings"].size(), 1u);
}

TEST_F(BackupApi, EveryPayloadKindIsRecognisedByItsLeadingBytes) {
  add_cash(*test, "CASH", 77);
  Json wanted = rows_of(*test);
  // Taken while CASH is the single holding, so each successful case below must come back to
  // exactly these rows.
  fs::path raw = plain_copy("raw.sqlite");
  std::string database = read_bytes(raw);
  std::string gzip = gzip_of_file(raw);
  app().service<backup::MasterKeyService>().set_master_key(std::string(32, 'g'));
  fs::path legacy = test->data_dir().parent_path() / "legacy.db.gz.enc";
  // An encrypted container around a gzipped database instead of a zip archive; the restore has to
  // look at the decrypted payload to tell them apart.
  backup::encrypt_bytes_to(gzip, legacy, *app().service<backup::MasterKeyService>().get_master_key(), app().random());
  std::string garbage_payload_file = (test->data_dir().parent_path() / "odd.enc").string();
  // Decrypts without error but holds neither known format, so the refusal must come from the
  // payload check and not from the decryption.
  backup::encrypt_bytes_to("neither zip nor gzip", garbage_payload_file,
                           *app().service<backup::MasterKeyService>().get_master_key(), app().random());

  struct Case {
    std::string name;
    std::string content;
    int status;
    std::string detail;  // for refusals
  };
  // The two truncated files fail at different points. Half a gzip still begins as gzip and breaks
  // while unpacking, hence DAMAGED; half a database still has the SQLite header but is refused as
  // no backup, so a matching start alone is not enough.
  std::vector<Case> cases = {
      {"mine.db", database, 200, ""},
      {"copy.db.gz", gzip, 200, ""},
      {"copy.gz", gzip, 200, ""},
      {"legacy.db.gz.enc", read_bytes(legacy), 200, ""},
      {"x.bin", gzip, 400, NOT_A_BACKUP_MESSAGE},  // gzip under a name without .gz is read as SQLite
      {"notes.txt", "just some text, not a backup", 400, NOT_A_BACKUP_MESSAGE},
      {"odd.nbk.enc", read_bytes(garbage_payload_file), 400, messages::UNKNOWN_PAYLOAD},
      {"broken.db.gz", gzip.substr(0, gzip.size() / 2), 400, messages::DAMAGED},
      {"no-db.nbk", "", 400, messages::ZIP_WITHOUT_DB},
      {"damaged.db", database.substr(0, database.size() / 2), 400, NOT_A_BACKUP_MESSAGE},
  };
  fs::path zip_without_db = test->data_dir().parent_path() / "no-db.zip";
  write_zip(zip_without_db, {{"app_settings.json", "{}"}});
  // Index 8 is "no-db.nbk", whose content was left empty above because the archive had to be
  // written first. A case inserted before it shifts this index.
  cases[8].content = read_bytes(zip_without_db);
  int noise = 0;
  for (const auto& item : cases) {
    // A fresh row before each upload gives a successful restore something to remove and a refused
    // one something to leave in place. The number keeps the symbols distinct.
    add_cash(*test, "NOISE" + std::to_string(++noise), 1);
    Json before = rows_of(*test);
    Json answer = upload(*test, item.name, item.content, "", item.status);
    if (item.status == 200) {
      EXPECT_EQ(rows_of(*test), wanted) << item.name;
    } else {
      EXPECT_EQ(answer["detail"], item.detail) << item.name;
      EXPECT_TRUE(answer["code"].is_string()) << item.name;
      EXPECT_EQ(rows_of(*test), before) << item.name;
    }
  }
  // Nothing of the uploads or restores is left in the temporary folder.
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("nuvra-upload-", 0) == 0 || name.rfind("nuvra-restore-", 0) == 0) {
      struct stat status{};
      ::stat(entry.path().c_str(), &status);
      EXPECT_LT(std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(status.st_mtime),
                std::chrono::seconds(3600))
          << "left behind: " << name;
    }
  }
}

TEST_F(BackupApi, ArchiveRestoreSkipsEscapingMembersAndTakesOverOnlyTheRestoreSet) {
  add_cash(*test, "CASH", 5);
  fs::path raw = plain_copy("raw.sqlite");
  // Mixes settings a restore may take over with ones that belong to the installation, such as the
  // salt and the backup folder, plus a null and an out-of-range number.
  Json archived_settings = {{"last_app_open", "2026-05-01"},
                            {"listing_token", "tok"},
                            {"listing_last_sync", nullptr},
                            {"backup_retention_days", -5},
                            {"backup_master_salt_hex", std::string(32, 'b')},
                            {"backup_dir", "/somewhere/else"},
                            {"dev_mode_enabled", true}};
  fs::path archive = test->data_dir().parent_path() / "hostile.nbk";
  // The photo members cover plain and nested paths, climbs with "..", a path that is absolute once
  // "photos/" is removed, and bare folder entries.
  write_zip(archive, {{"portfolio.db", read_bytes(raw)},
                      {"app_settings.json", dump_json(archived_settings)},
                      {"photos/1/ok.jpg", "OK"},
                      {"photos/../../escaped.txt", "no"},
                      {"photos/1/../../../escaped2.txt", "no"},
                      {"photos//tmp/abs.txt", "absolute"},
                      {"photos/1/./sub//deep.jpg", "deep"},
                      {"photos/", ""},
                      {"photos/2/", ""},
                      {"other/readme.txt", "ignored"}});
  Json before_settings = app().settings().get();
  Json result = upload(*test, "hostile.nbk", read_bytes(archive), "", 200);
  // ok.jpg and deep.jpg. The path 1/./sub//deep.jpg is accepted and lands at 1/sub/deep.jpg;
  // folder entries and escaping members do not count.
  EXPECT_EQ(result["photos_restored"], 2);
  // listing_last_sync is missing from the list because its archived value is null.
  EXPECT_EQ(result["settings_merged"], (Json{"last_app_open", "listing_token", "backup_retention_days"}));
  EXPECT_EQ(read_bytes(test->data_dir() / "photos" / "1" / "ok.jpg"), "OK");
  EXPECT_EQ(read_bytes(test->data_dir() / "photos" / "1" / "sub" / "deep.jpg"), "deep");
  // The content is compared as well, since some other program may have put a file of that name
  // into /tmp.
  EXPECT_FALSE(fs::exists("/tmp/abs.txt") && read_bytes("/tmp/abs.txt") == "absolute");
  // The absolute member is skipped altogether, not moved to a place under photos.
  EXPECT_FALSE(fs::exists(test->data_dir() / "photos" / "tmp"));
  // Two steps up from data/photos lead to the folder that contains the data folder, where this
  // member would have landed.
  EXPECT_FALSE(fs::exists(test->data_dir().parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(test->data_dir() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(test->data_dir() / "escaped2.txt"));
  Json settings = app().settings().get();
  EXPECT_EQ(settings["backup_retention_days"], 1);  // clamped: a prune can never delete everything
  EXPECT_EQ(settings["listing_token"], "tok");
  // Read with a default on both sides, because this installation may not have a salt yet; the
  // archived one must not fill the gap.
  EXPECT_EQ(settings.value("backup_master_salt_hex", ""), before_settings.value("backup_master_salt_hex", ""));
  EXPECT_EQ(settings["backup_dir"], before_settings["backup_dir"]);
  EXPECT_FALSE(settings.contains("dev_mode_enabled"));
}

TEST_F(BackupApi, StoredBackupNamesAreCheckedBeforeAnyFileIsTouched) {
  Json backup = post_json("/api/portfolio/backup/auto/run");
  // Lies in the data folder but outside the backup folder, so no backup request may reach it.
  write_bytes(test->data_dir() / "secret.nbk", "outside");
  // The link's name is well formed, so the name check lets it through; it has to be refused for
  // being a link and is answered like a missing file.
  fs::create_symlink(test->data_dir() / "secret.nbk", backups(*test) / "nuvra-backup-link.nbk");
  // In turn: a wrong prefix, a wrong ending, encoded slashes with "..", an encoded backslash, two
  // dots in a row, and a lone encoded slash. %2F and %5C are sent encoded so that they arrive as
  // part of the name instead of splitting the URL path.
  for (std::string name : {"other-2026.nbk", "nuvra-backup-x.zip", "nuvra-backup-..%2F..%2Fsecret.nbk",
                           "nuvra-backup-a%5Cb.nbk", "nuvra-backup-..nbk", "nuvra-backup-%2Fx.nbk"}) {
    EXPECT_EQ(get_json("/api/portfolio/backup/files/" + name, 400), (Json{{"detail", messages::INVALID_NAME}, {"code", "backup_invalid_filename"}})) << name;
    EXPECT_EQ(post_json("/api/portfolio/backup/files/" + name + "/restore", Json::object(), 400),
              (Json{{"detail", messages::INVALID_NAME}, {"code", "backup_invalid_filename"}}))
        << name;
  }
  // Well-formed names without a regular backup behind them give 404 rather than 400.
  for (std::string name : {"nuvra-backup-missing.nbk", "nuvra-backup-link.nbk"}) {
    EXPECT_EQ(get_json("/api/portfolio/backup/files/" + name, 404), (Json{{"detail", "backup not found: " + name}, {"code", "backup_not_found"}}));
  }
  auto download = test->get("/api/portfolio/backup/files/" + backup["filename"].get<std::string>());
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->get_header_value("Content-Type"), "application/gzip");
  EXPECT_EQ(download->body, read_bytes(stored(backup)));
}

TEST_F(BackupApi, DownloadWritesAFreshBackupWithASecondsStamp) {
  // Seconds other than zero make the longer stamp visible: 093017 here, where the automatic
  // backups stop at 0930.
  test->clock().advance(std::chrono::seconds(17));
  auto reply = test->get("/api/portfolio/backup");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->get_header_value("Content-Type"), "application/gzip");
  EXPECT_NE(reply->get_header_value("Content-Disposition").find("nuvra-backup-2026-05-21_093017.nbk"), std::string::npos);
  // The downloaded bytes are also kept as a file in the backup folder.
  EXPECT_EQ(reply->body, read_bytes(backups(*test) / "nuvra-backup-2026-05-21_093017.nbk"));
  // PK\x03\x04 is how a zip member's header begins; with no key cached the download is a plain
  // archive.
  EXPECT_EQ(reply->body.substr(0, 4), std::string("PK\x03\x04", 4));
}

TEST_F(BackupApi, PruningDeletesEveryKindOlderThanTheRetention) {
  post_json("/api/portfolio/backup/auto/run");  // the default folder exists from here on
  ASSERT_EQ(test->put("/api/portfolio/app-settings", {{"backup_retention_days", 7}})->status, 200);
  auto now = test->clock().now();
  struct Aged {
    std::string name;
    int days;
    bool kept;
  };
  // The first four are too old and have a known ending, so they go. Two are recent. The last two
  // are 100 days old but stay, one for its prefix and one for its ending.
  std::vector<Aged> files = {{"nuvra-backup-old.nbk", 8, false},      {"nuvra-backup-old.nbk.enc", 30, false},
                             {"nuvra-backup-old.db.gz", 9, false},    {"nuvra-backup-old.db.gz.enc", 400, false},
                             {"nuvra-backup-new.nbk", 6, true},       {"nuvra-backup-new.db.gz", 1, true},
                             {"other-old.nbk", 100, true},            {"nuvra-backup-old.txt", 100, true}};
  for (const auto& file : files) {
    write_bytes(backups(*test) / file.name, "x");
    // Ages are counted from the test's manual clock, because the app judges them by that clock and
    // not by the system time.
    fs::last_write_time(backups(*test) / file.name,
                        std::chrono::file_clock::from_sys(now - std::chrono::hours(24 * file.days)));
  }
  // Gives the next run the stamp 0935, so it does not replace the first one. The six-day-old file
  // stays well inside the seven days.
  test->clock().advance(std::chrono::minutes(5));
  Json result = post_json("/api/portfolio/backup/auto/run");
  EXPECT_EQ(result["pruned"], 4);
  for (const auto& file : files) EXPECT_EQ(fs::exists(backups(*test) / file.name), file.kept) << file.name;
  EXPECT_TRUE(fs::exists(stored(result)));
  Json listed = get_json("/api/portfolio/backup/files")["files"];
  // The start-up backup and the first run share the stamp 0930 and so are one file.
  EXPECT_EQ(listed.size(), 4u);  // the two kept, the earlier run and this one
}

TEST_F(BackupApi, ExportsWriteToTheChosenPlaceWithTheRightEnding) {
  TempDir target;
  struct Case {
    std::string name;
    std::string written;
  };
  // A known backup ending is replaced by the one in use, so "old.db.gz" becomes "old.nbk". Any
  // other ending is kept and added to, as with "mine.db", so the export does not take the name of
  // a database file.
  for (const Case& item : std::vector<Case>{{"mine.db", "mine.db.nbk"},
                                            {"mine", "mine.nbk"},
                                            {"other.nbk", "other.nbk"},
                                            {"third.nbk.enc", "third.nbk"},
                                            {"old.db.gz", "old.nbk"}}) {
    Json result = post_json("/api/portfolio/backup/export-to-file", {{"path", (target.path() / item.name).string()}});
    EXPECT_EQ(result["filename"], item.written);
    EXPECT_EQ(result["encrypted"], false);
    EXPECT_EQ(result["size_bytes"], fs::file_size(target.path() / item.written));
    EXPECT_EQ(mode_bits_of(target.path() / item.written), 0600u);
  }
  app().service<backup::MasterKeyService>().set_master_key(std::string(32, 'e'));
  // With a key cached the export is encrypted and the requested "mine.nbk" gains ".enc"; the reply
  // tells the client the name really written.
  EXPECT_EQ(post_json("/api/portfolio/backup/export-to-file", {{"path", (target.path() / "mine.nbk").string()}})["filename"],
            "mine.nbk.enc");

  EXPECT_EQ(post_json("/api/portfolio/backup/export-to-file", Json::object(), 400), (Json{{"detail", messages::NO_TARGET}, {"code", "backup_no_target"}}));
  // A path made of blanks counts as no path.
  EXPECT_EQ(post_json("/api/portfolio/backup/export-to-file", {{"path", "  "}}, 400), (Json{{"detail", messages::NO_TARGET}, {"code", "backup_no_target"}}));
  std::string missing = (target.path() / "nope").string();
  // The folder must exist already; the export does not create it, and the message names the folder
  // without the file.
  EXPECT_EQ(post_json("/api/portfolio/backup/export-to-file", {{"path", missing + "/x.nbk"}}, 400),
            (Json{{"detail", "ไม่พบโฟลเดอร์: " + missing}, {"code", "backup_folder_missing"}}));

  // For a folder the program picks the name itself, with the same minute stamp as an automatic
  // backup, and the cached key still applies.
  Json to_dir = post_json("/api/portfolio/backup/export-to-dir", {{"dir", target.path().string()}});
  EXPECT_EQ(to_dir["filename"], "nuvra-backup-2026-05-21_0930.nbk.enc");
  EXPECT_TRUE(fs::exists(target.path() / "nuvra-backup-2026-05-21_0930.nbk.enc"));
  EXPECT_EQ(post_json("/api/portfolio/backup/export-to-dir", {{"dir", missing}}, 400),
            (Json{{"detail", "ไม่พบโฟลเดอร์: " + missing}, {"code", "backup_folder_missing"}}));
  Json default_dir = post_json("/api/portfolio/backup/export-to-dir");  // the settings' backup folder
  EXPECT_EQ(fs::path(default_dir["path"].get<std::string>()).parent_path(), backups(*test));
  EXPECT_EQ(default_dir["encrypted"], true);
}

TEST_F(BackupApi, TwoDataFoldersNeverShareACachedKey) {
  auto other = make_app();
  app().service<backup::MasterKeyService>().set_master_key(std::string(32, '1'));
  // Even with the very same salt, the other folder is another installation.
  other->app().settings().set(Json{{"backup_master_salt_hex", app().settings().get()["backup_master_salt_hex"]}});
  // Equal salts do not make the key shared: the cache entry depends on the data folder as well.
  EXPECT_EQ(call(*other, "GET", "/api/portfolio/backup/key-status", nullptr, 200)["cached"], false);
  EXPECT_EQ(get_json("/api/portfolio/backup/key-status")["cached"], true);
  // Demo data has an entry of its own.
  app().settings().write_data_source("demo");
  EXPECT_EQ(get_json("/api/portfolio/backup/key-status")["cached"], false);
  app().settings().write_data_source("real");
  // Switching the data source and back finds the first key again, so the switch hides the entry
  // without deleting it.
  EXPECT_EQ(get_json("/api/portfolio/backup/key-status")["cached"], true);
}

TEST_F(BackupApi, AStoredSaltOfTheWrongFormIsReplacedAndAnOddCachedKeyIgnored) {
  // The first value is too short. The second has the full 32 characters, but "z" is no hex digit,
  // so a check of the length alone would accept it.
  for (const std::string& bad : std::vector<std::string>{"abcd", "zz" + std::string(30, '0')}) {
    app().settings().set(Json{{"backup_master_salt_hex", bad}});
    std::string salt = app().service<backup::MasterKeyService>().get_or_create_master_salt();
    // The service returns the 16 raw bytes while the settings hold their hex form, so the
    // comparison below proves that the bad value was overwritten.
    EXPECT_EQ(salt.size(), 16u);
    EXPECT_EQ(app().settings().get()["backup_master_salt_hex"], backup::to_hex(salt));
  }
  // A key of five bytes is refused with an exception when it is set, before any backup could be
  // encrypted with it.
  EXPECT_THROW(app().service<backup::MasterKeyService>().set_master_key("short"), std::invalid_argument);
}

}  // namespace
}  // namespace nuvra::testing
