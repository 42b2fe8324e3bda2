#include "store/data_source.h"

#include "core/errors.h"
#include "store/schema.h"

namespace nuvra {

fs::path swap_data_source(Database& db, SettingsStore& settings, const Clock& clock, const std::string& new_source) {
  if (new_source != "real" && new_source != "demo") {
    throw HttpError::bad_request(error_codes::invalid_data_source, "invalid data_source: '" + new_source + "'");
  }
  // The file is written while no session is open, so no session sees the new folder while
  // the engine still points at the old file. Lock order: engine first, then settings (a
  // settings read-modify-write never waits for a session).
  db.exclusive([&] { settings.write_data_source(new_source); });
  init_db(db, clock);
  return db.bound_path();
}

}  // namespace nuvra
