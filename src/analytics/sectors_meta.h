// The pieces of sector_meta.json the sector services share (see analytics/sectors.h).
#pragma once

#include <optional>
#include <string>

#include "analytics/sectors.h"
#include "settings/side_file.h"

namespace nuvra {

const SideFile& sector_meta_file();
// Gives a meta object read from the file both members as objects.
void ensure_meta_shape(Json& meta);
// A new symbol_cache entry stamped now (ISO time with its UTC offset).
Json cache_entry(App& app, const std::string& sector, const std::string& source);
// Merges symbol -> entry into the file in one write (nothing to merge: no write).
void save_new_labels(App& app, const Json& labels);

}  // namespace nuvra
