// Configuration: every environment value the program reads, loaded once (after the
// optional .env file) and passed in. Data folders are decided here; the active data
// folder is asked of the settings store on every use because it can change at run time.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nuvra {

namespace fs = std::filesystem;

inline constexpr const char* APP_VERSION = "1.1.6";
inline constexpr const char* APP_TITLE = "Nuvra";
inline constexpr int DEFAULT_PORT = 18537;

using Environment = std::map<std::string, std::string>;

// The process environment as a map.
Environment process_environment();
// Parses .env text: KEY=VALUE lines, "#" comments, optional "export ", single or double quotes.
Environment parse_dotenv(const std::string& text);
// The first .env found in the current folder, then beside the executable; nullopt if none.
std::optional<fs::path> find_dotenv(const fs::path& executable_dir);

struct Config {
  // Outside services (base URLs without a trailing "/").
  std::string market_data_proxy_url;
  std::string update_manifest_url;
  std::string payment_worker_url;
  std::string yahoo_finance_url;
  std::string thai_gold_feed_url;
  std::string listing_service_url;
  std::string telemetry_ingest_url;
  std::string telemetry_ingest_key;  // secret: never logged
  std::string google_oauth_auth_url;
  std::string google_oauth_token_url;
  std::string google_ad_manager_api_url;
  std::string google_adsense_api_url;
  std::string youtube_analytics_api_url;
  std::string lazada_auth_url;
  std::string lazada_api_url;
  std::string shopee_api_url;
  std::string tiktokshop_auth_url;
  std::string tiktokshop_token_url;
  std::string tiktokshop_api_url;
  std::string google_ad_manager_network_code;
  std::string google_ad_manager_service_account_json;  // secret: never logged
  std::string google_ad_manager_revenue_metric;

  std::vector<std::string> cors_origins;
  std::optional<fs::path> portfolio_export_dir;
  std::optional<fs::path> frontend_dir_override;

  fs::path data_dir;       // the base data folder (DATA_DIR)
  fs::path source_root;    // the code tree this build came from
  bool packaged = false;   // running as an installed program rather than from the source tree
  std::optional<fs::path> dotenv_path;

  Environment environment;  // everything read, for subsystems that read further variables of their own

  // Builds the configuration from `environment` (already merged with .env). Creates
  // DATA_DIR and DATA_DIR/history.
  static Config load(const Environment& environment, const fs::path& executable_dir);
  // Process environment + .env, as the program starts.
  static Config load_for_process(const fs::path& executable_dir);
};

std::vector<std::string> parse_origin_list(const std::string& text);
fs::path decide_data_dir(const Environment& environment, bool packaged, const fs::path& source_root);

}  // namespace nuvra
