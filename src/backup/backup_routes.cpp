// /api/portfolio/backup/... and /api/portfolio/data/reset: thin handlers over the backup,
// restore, key and reset services.
#include "backup/backup_service.h"
#include "backup/data_reset.h"
#include "backup/master_key.h"
#include "backup/refusal.h"
#include "backup/restore.h"
#include "core/files.h"
#include "core/text.h"
#include "http/router.h"

namespace nuvra::backup {
namespace {

// A JSON object body when one was sent as JSON; otherwise an empty object (the endpoints
// below answer a missing field with their own refusal, and an empty body is allowed).
Json optional_body(RequestContext& context) {
  // Malformed JSON, an array or another content type also yields the empty object, so a handler
  // cannot tell them from a missing body: unlock-key then answers that a PIN is required.
  if (context.body().empty()) return Json::object();
  std::string type = to_lower_ascii(context.raw().get_header_value("Content-Type"));
  // Matching only the start accepts "application/json; charset=utf-8" as well; lower-casing comes
  // first because media types ignore case.
  if (!starts_with(type, "application/json")) return Json::object();
  auto parsed = parse_json(context.body());
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

// The PIN has to be a JSON string: "0123" is returned as it stands, while the number 123 counts as
// no PIN, like null and "".
std::optional<std::string> pin_of(const Json& body) {
  const Json* pin = json_member(body, "pin");
  if (!pin || !pin->is_string() || pin->get<std::string>().empty()) return std::nullopt;
  return pin->get<std::string>();
}

// Loads the whole file into memory before replying. The 404 covers a file that disappears, for
// example through pruning, between finding its path and reading it.
Reply download(const fs::path& path) {
  auto content = read_file(path);
  if (!content) refuse(404, "backup not found: " + path.filename().string(), "backup_not_found");
  Reply reply = Reply::text(std::move(*content), "application/gzip");
  reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + path.filename().string() + "\"");
  return reply;
}

// The handlers keep a reference to the App, so it has to outlive the router they are mounted on.
void mount_backup(Router& router, App& app) {
  router.post("/api/portfolio/backup/unlock-key", [&app](RequestContext& context) {
    auto pin = pin_of(optional_body(context));
    if (!pin) refuse(400, messages::PIN_REQUIRED, "backup_pin_required");
    // Only invalid_argument becomes a 400 here; any other exception from unlock() passes on to the
    // caller of the handler.
    try {
      app.service<MasterKeyService>().unlock(*pin);
    } catch (const std::invalid_argument& error) {
      refuse(400, error.what(), "backup_key_derivation_failed");
    }
    return Json{{"ok", true}};
  });
  router.post("/api/portfolio/backup/lock-key", [&app](RequestContext&) {
    app.service<MasterKeyService>().clear_master_key();
    return Json{{"ok", true}};
  });
  // Reports just whether a key is held, never the key itself.
  router.get("/api/portfolio/backup/key-status", [&app](RequestContext&) {
    return Json{{"cached", app.service<MasterKeyService>().get_master_key().has_value()}};
  });

  // The temporary result of download_backup() lives until the end of the full expression, by which
  // time download() has read the file.
  router.get("/api/portfolio/backup", [&app](RequestContext&) -> Reply { return download(download_backup(app).path); });
  router.get("/api/portfolio/backup/status", [&app](RequestContext&) { return backup_status(app); });
  router.get("/api/portfolio/backup/files", [&app](RequestContext&) { return backup_files_json(app); });
  router.get("/api/portfolio/backup/files/{filename}", [&app](RequestContext& context) -> Reply {
    // The name from the URL is checked by stored_backup_path() before anything is read, so a bad
    // name gives 400 and an unknown one 404.
    return download(stored_backup_path(app, context.path_text("filename")));
  });
  router.post("/api/portfolio/backup/files/{filename}/restore", [&app](RequestContext& context) {
    return restore_stored(app, context.path_text("filename"), pin_of(optional_body(context)));
  });
  // The upload occupies the request body, so the PIN comes from the query string here. An empty
  // one is reset to none, matching what pin_of() does for JSON bodies. Without a "file" part the
  // request fails validation before any restore work begins.
  router.post("/api/portfolio/backup/restore", [&app](RequestContext& context) {
    const auto& files = context.raw().files;
    auto upload = files.find("file");
    if (upload == files.end()) throw ValidationError(field_errors::missing(Json::array({"body", "file"})));
    auto pin = context.query("pin");
    if (pin && pin->empty()) pin.reset();
    return restore_upload(app, upload->second.filename, upload->second.content, pin);
  });
  router.post("/api/portfolio/backup/auto/run", [&app](RequestContext&) { return auto_backup_to_disk(app); });
  router.post("/api/portfolio/backup/export-to-file",
              [&app](RequestContext& context) { return export_to_file(app, optional_body(context)); });
  router.post("/api/portfolio/backup/export-to-dir",
              [&app](RequestContext& context) { return export_to_dir(app, optional_body(context)); });

  // An absent or unreadable body reaches reset_data() as an empty object, so judging the fields is
  // left entirely to that function.
  router.post("/api/portfolio/data/reset",
              [&app](RequestContext& context) { return reset_data(app, optional_body(context)); });
}

// Constructing this object during static initialisation registers the group; nothing else in this
// code calls mount_backup().
const RouteGroupRegistration registration(50, "backup", mount_backup);

}  // namespace
}  // namespace nuvra::backup
