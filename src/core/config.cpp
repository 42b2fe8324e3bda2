/*
 * Turns environment variables and an optional .env file into one Config. At start-up the process
 * environment is read, the .env values are laid over it, and the merged map goes through
 * Config::load, which fills in defaults, decides whether the program is installed and from that
 * picks the data folder. The helpers differ in how they treat blank values, so the choice of
 * helper for a setting matters.
 */
#include "core/config.h"

#include <unistd.h>

#include "core/files.h"
#include "core/text.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace nuvra {

namespace {

// The fallback replaces a missing variable only; one that is set but empty comes back empty. An
// empty CORS_ORIGINS therefore allows no origins instead of the default one.
std::string get(const Environment& environment, const std::string& key, const std::string& fallback) {
  auto found = environment.find(key);
  return found == environment.end() ? fallback : found->second;
}

// Unlike get, a blank value counts as unset here. One trailing slash is dropped, so "host/api/"
// becomes "host/api" and a path starting with "/" can be appended.
std::string base_url(const Environment& environment, const std::string& key, const std::string& fallback) {
  std::string value = trim(get(environment, key, fallback));
  if (value.empty()) value = fallback;
  if (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

std::optional<fs::path> optional_path(const Environment& environment, const std::string& key) {
  std::string value = trim(get(environment, key, ""));
  if (value.empty()) return std::nullopt;
  return expand_home(value, get(environment, "HOME", ""));
}

}  // namespace

Environment process_environment() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view line(*entry);
    auto equals = line.find('=');
    // The first "=" separates name and value, so "A=b=c" gives A the value "b=c". Entries without
    // one are skipped.
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  }
  return environment;
}

// Lines without "=" or with an empty key are ignored, and a key given twice keeps its last value.
Environment parse_dotenv(const std::string& text) {
  Environment values;
  for (const auto& raw_line : split(text, '\n')) {
    std::string line = trim(raw_line);
    if (line.empty() || line[0] == '#') continue;
    if (starts_with(line, "export ")) line = trim(line.substr(7));
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    // Searches for a second copy of the first character, whatever it is; the next condition uses
    // the position only if that character is a quote. The empty test protects front().
    std::size_t closing = value.empty() ? std::string::npos : value.find(value.front(), 1);
    if (closing != std::string::npos && (value.front() == '"' || value.front() == '\'')) {
      value = value.substr(1, closing - 1);  // anything after the closing quote is a comment
    } else if (auto hash = value.find(" #"); hash != std::string::npos) {
      // In an unquoted value a "#" starts a comment only after a space: "b # note" gives "b",
      // while "b#note" stays whole. A value whose opening quote is never closed also takes this
      // branch.
      value = trim(value.substr(0, hash));
    }
    if (!key.empty()) values[key] = value;
  }
  return values;
}

// The files are alternatives and are not merged: one in the current folder hides the one beside
// the executable. The error_code overloads make an unreadable location count as absent instead of
// throwing.
std::optional<fs::path> find_dotenv(const fs::path& executable_dir) {
  std::error_code error;
  for (const fs::path& candidate : {fs::current_path(error) / ".env", executable_dir / ".env"}) {
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> parse_origin_list(const std::string& text) {
  std::vector<std::string> origins;
  for (const auto& item : split(text, ',')) {
    std::string origin = trim(item);
    if (!origin.empty()) origins.push_back(origin);
  }
  return origins;
}

// PORTFOLIO_DATA_DIR wins for installed and source-tree runs alike. Without it, an installed
// program uses the platform's per-user folder and a source-tree run uses data/ under the source
// root.
fs::path decide_data_dir(const Environment& environment, bool packaged, const fs::path& source_root) {
  std::string configured = trim(get(environment, "PORTFOLIO_DATA_DIR", ""));
  if (!configured.empty()) return expand_home(configured, get(environment, "HOME", ""));
  if (packaged) {
    std::string home = get(environment, "HOME", "");
#if defined(__APPLE__)
    return fs::path(home) / "Library" / "Application Support" / APP_TITLE;
#elif defined(_WIN32)
    std::string appdata = get(environment, "APPDATA", home);
    return fs::path(appdata) / APP_TITLE;
#else
    return fs::path(home) / ".local" / "share" / APP_TITLE;
#endif
  }
  return source_root / "data";
}

Config Config::load(const Environment& environment, const fs::path& executable_dir) {
  Config config;
  config.environment = environment;
  config.market_data_proxy_url = base_url(environment, "MARKET_DATA_PROXY_URL", "https://market-data.nuvra.app");
  // Names a whole document, not a base to append to, so it is only trimmed; set to blank, it stays
  // blank.
  config.update_manifest_url = trim(get(environment, "UPDATE_MANIFEST_URL", "https://nuvra.app/latest.json"));
  config.payment_worker_url = base_url(environment, "PAYMENT_WORKER_URL", "https://sync.nuvra.app");
  config.yahoo_finance_url = base_url(environment, "YAHOO_FINANCE_URL", "https://query1.finance.yahoo.com");
  config.thai_gold_feed_url = base_url(environment, "THAI_GOLD_FEED_URL", "https://api.chnwt.dev");
  config.listing_service_url = base_url(environment, "LISTING_SERVICE_URL", "https://listing.nuvra.app");
  config.telemetry_ingest_url = base_url(environment, "TELEMETRY_INGEST_URL", "https://telemetry.nuvra.app");
  config.telemetry_ingest_key = get(environment, "TELEMETRY_INGEST_KEY", "");
  config.google_oauth_auth_url = base_url(environment, "GOOGLE_OAUTH_AUTH_URL", "https://accounts.google.com/o/oauth2/v2/auth");
  config.google_oauth_token_url = base_url(environment, "GOOGLE_OAUTH_TOKEN_URL", "https://oauth2.googleapis.com/token");
  config.google_ad_manager_api_url = base_url(environment, "GOOGLE_AD_MANAGER_API_URL", "https://admanager.googleapis.com");
  config.google_adsense_api_url = base_url(environment, "GOOGLE_ADSENSE_API_URL", "https://adsense.googleapis.com");
  config.youtube_analytics_api_url = base_url(environment, "YOUTUBE_ANALYTICS_API_URL", "https://youtubeanalytics.googleapis.com");
  config.lazada_auth_url = base_url(environment, "LAZADA_AUTH_URL", "https://auth.lazada.com");
  config.lazada_api_url = base_url(environment, "LAZADA_API_URL", "https://api.lazada.co.th/rest");
  config.shopee_api_url = base_url(environment, "SHOPEE_API_URL", "https://partner.shopeemobile.com");
  config.tiktokshop_auth_url = base_url(environment, "TIKTOKSHOP_AUTH_URL", "https://services.tiktokshop.com");
  config.tiktokshop_token_url = base_url(environment, "TIKTOKSHOP_TOKEN_URL", "https://auth.tiktok-shops.com");
  config.tiktokshop_api_url = base_url(environment, "TIKTOKSHOP_API_URL", "https://open-api.tiktokglobalshop.com");
  config.google_ad_manager_network_code = get(environment, "GOOGLE_AD_MANAGER_NETWORK_CODE", "");
  config.google_ad_manager_service_account_json = get(environment, "GOOGLE_AD_MANAGER_SERVICE_ACCOUNT_JSON", "");
  config.google_ad_manager_revenue_metric = get(environment, "GOOGLE_AD_MANAGER_REVENUE_METRIC", "REVENUE");
  config.cors_origins = parse_origin_list(get(environment, "CORS_ORIGINS", "http://localhost:5173"));
  config.portfolio_export_dir = optional_path(environment, "PORTFOLIO_EXPORT_DIR");
  config.frontend_dir_override = optional_path(environment, "NUVRA_FRONTEND_DIR");

  config.source_root = fs::path(NUVRA_SOURCE_ROOT);
  std::error_code error;
  // A program running from its build tree sits under the source root; anything else is installed.
  auto relative = fs::weakly_canonical(executable_dir, error).lexically_relative(fs::weakly_canonical(config.source_root, error));
  // With a source root of /src/app, /src/app/build gives "build" and is not packaged, while
  // /usr/bin gives a path starting with ".." and is. An empty relative path means no relation was
  // found and counts as installed; testing it first also keeps begin() from being dereferenced on
  // an empty path. An unknown executable folder counts as a source-tree run.
  config.packaged = executable_dir.empty() ? false : (relative.empty() || *relative.begin() == "..");
  // Needs `packaged` and `source_root`, so both are set before this.
  config.data_dir = decide_data_dir(environment, config.packaged, config.source_root);
  create_private_directories(config.data_dir / "history");
  return config;
}

// The .env values are merged into the map only, not into the process's own environment: code
// calling getenv would miss them and should read config.environment.
Config Config::load_for_process(const fs::path& executable_dir) {
  Environment environment = process_environment();
  auto dotenv = find_dotenv(executable_dir);
  if (dotenv) {
    // .env values override the process environment.
    for (auto& [key, value] : parse_dotenv(read_file(*dotenv).value_or(""))) environment[key] = value;
  }
  Config config = load(environment, executable_dir);
  // Set afterwards because load sees only the merged map and cannot tell which file contributed to
  // it.
  config.dotenv_path = dotenv;
  return config;
}

}  // namespace nuvra
