// Side files: small JSON documents in the active data folder that belong to one feature
// (the investment policy, sector labels, tax shelters, bucket overrides, ...).
//
// Contract:
// - `read` returns the stored object, or `defaults` when the file is absent, unreadable or
//   not a JSON object (an unreadable file is logged); it never writes. A file whose
//   modification time and size are unchanged since its last parse is not parsed again.
// - `update` runs read, `change`, write under one process-wide lock per file path, so two
//   writers never lose each other's change. The file is written whole to "<name>.tmp" and
//   renamed into place (UTF-8, non-ASCII kept, two-space indentation, mode 0600). A file
//   that exists but cannot be read is kept as "<name>.corrupt-<local time stamp>" (first
//   free name) rather than overwritten. `change` may throw: nothing is written then.
// - The folder is asked for on every call, so a switch of the data source takes effect
//   at once.
// - `version` names the file's present content cheaply (no read): it changes with every
//   `update` of this process, which counts its write only once the new file is in place,
//   and with the file's modification time or size, so edits made outside show too.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/json.h"

namespace nuvra {

namespace fs = std::filesystem;

class SideFile {
 public:
  SideFile(std::string file_name, Json defaults);

  Json read(const fs::path& data_dir) const;
  // Returns the object as written.
  Json update(const fs::path& data_dir, const Clock& clock, const std::function<void(Json&)>& change) const;
  fs::path path_in(const fs::path& data_dir) const { return data_dir / file_name_; }
  std::string version(const fs::path& data_dir) const;

 private:
  std::string file_name_;
  Json defaults_;
};

}  // namespace nuvra
