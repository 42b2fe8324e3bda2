/*
 * Maps symbols, asset types and the names of fund positions to sector names. Symbols and asset
 * types are plain look-ups in fixed tables. A position name is trimmed and lower-cased, then tried
 * against company names and after that against regular expressions, and the result is remembered
 * in a memo shared by all threads under a mutex. The tables themselves do not change, so they are
 * read without a lock.
 */
#include "analytics/sectors_tables.h"

#include <mutex>
#include <regex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.h"

namespace nuvra {
namespace {

using Table = std::vector<std::pair<const char*, const char*>>;

// Compares the whole key, case included, so "gld" does not find "GLD". The first matching row
// wins; a second row with the same key would never be reached.
std::optional<std::string> find_in(const Table& table, const std::string& key) {
  for (const auto& [name, sector] : table) {
    if (key == name) return std::string(sector);
  }
  return std::nullopt;
}

const Table ETF_SECTORS = {
    {"GLD", "Commodity (Gold)"}, {"SLV", "Commodity (Silver)"}, {"USO", "Commodity (Oil)"},
    {"VT", "Global Equity"},     {"SPY", "US Broad"},           {"QQQ", "Technology"},
    {"TLT", "Bonds (Long)"},     {"IEF", "Bonds (Mid)"},        {"SHY", "Bonds (Short)"},
    {"ACWI", "Global Equity"},   {"BITO", "Crypto"},
};

// Keys must be spelt exactly as the holding's symbol, with its spaces, brackets and hyphens, as in
// "KKP GINFRAEQ-H".
const Table THAI_FUND_SECTORS = {
    {"SCBCTECHA", "Technology"},      {"KFHTECH-A", "Technology"},     {"SCBROBOA", "Technology"},
    {"X-JPTOPTECH", "Technology"},    {"X-DATACENEQ", "Technology"},   {"KKP GINFRAEQ-H", "Infrastructure"},
    {"A-GRID", "Infrastructure"},     {"SCBS&P500A", "US Broad"},      {"SCBWORLD(A)", "Global Equity"},
    {"ES-GQG", "Global Quality"},     {"SCBSEA", "Asia/SEA"},          {"K-GINCOME-A(R)", "Income/Hybrid"},
    {"B-INCOME", "Income/Hybrid"},    {"BTP", "Thai Equity"},
};

const Table FALLBACK_SECTORS = {
    {"cash", "Cash"},
    {"thai_bond", "Thai Bonds"},
    {"gold_physical", "Gold (Physical)"},
    {"real_estate", "Real Estate (Thai)"},
    {"mutual_fund", "MF · Other"},
    {"us_equity", "US Equity · Other"},
    {"sg_equity", "SG Equity · Other"},
};

// Keys must be lower case, because the name is lower-cased before the search. They match anywhere
// in the name, even inside a longer word, so a very short key is risky: a bare "meta" would also
// match "metals". Where one key contains another and their sectors differ, the longer one must
// stand first.
const Table COMPANY_SECTORS = {
    {"apple inc", "Technology"},
    {"microsoft corp", "Technology"},
    {"microsoft", "Technology"},
    {"alphabet inc class a", "Communication Services"},
    {"alphabet inc", "Communication Services"},
    {"alphabet", "Communication Services"},
    {"amazon.com", "Consumer Cyclical"},
    {"amazon", "Consumer Cyclical"},
    {"meta platforms", "Communication Services"},
    {"tesla inc", "Consumer Cyclical"},
    {"tesla", "Consumer Cyclical"},
    {"nvidia corp", "Technology"},
    {"nvidia", "Technology"},
    {"netflix", "Communication Services"},
    {"berkshire hathaway", "Financial Services"},
    {"visa inc", "Financial Services"},
    {"visa", "Financial Services"},
    {"mastercard", "Financial Services"},
    {"jpmorgan", "Financial Services"},
    {"bank of america", "Financial Services"},
    {"wells fargo", "Financial Services"},
    {"exxon", "Energy"},
    {"chevron", "Energy"},
    {"johnson & johnson", "Healthcare"},
    {"pfizer", "Healthcare"},
    {"unitedhealth", "Healthcare"},
    {"eli lilly", "Healthcare"},
    {"broadcom", "Technology"},
    {"salesforce", "Technology"},
    {"oracle", "Technology"},
    {"intel", "Technology"},
    {"advanced micro", "Technology"},
    {"qualcomm", "Technology"},
    {"adobe", "Technology"},
    {"asml", "Technology"},
    {"tsm", "Technology"},
    {"taiwan semi", "Technology"},
    {"samsung electronics", "Technology"},
    {"abb", "Industrials"},
    {"fanuc", "Industrials"},
    {"siemens", "Industrials"},
    {"caterpillar", "Industrials"},
    {"boeing", "Industrials"},
    {"honeywell", "Industrials"},
    {"procter & gamble", "Consumer Defensive"},
    {"coca-cola", "Consumer Defensive"},
    {"walmart", "Consumer Defensive"},
    {"costco", "Consumer Defensive"},
    {"home depot", "Consumer Cyclical"},
    {"mcdonald", "Consumer Cyclical"},
    {"disney", "Communication Services"},
    {"verizon", "Communication Services"},
    {"at&t", "Communication Services"},
    {"linde", "Basic Materials"},
};

struct Pattern {
  std::regex expression;
  const char* sector;
};

// The patterns are compiled once, on first use, and C++ makes that initialisation of a local
// static thread-safe. Their order decides names that fit several: "global technology fund" gives
// "Technology" because that row stands before the one for "global". A pattern without a closing \b
// matches a word's beginning, so \bhealth also finds "healthcare".
const std::vector<Pattern>& fund_patterns() {
  static const std::vector<Pattern> patterns = [] {
    const std::vector<std::pair<const char*, const char*>> sources = {
        {R"(\btechnology\b|\btech\b|\bdigital\b)", "Technology"},
        {R"(\binfrastructure\b|\bgrid\b|\butilit)", "Infrastructure"},
        {R"(\bhealth)", "Healthcare"},
        {R"(\bfinanc|\bbank)", "Financial Services"},
        {R"(\breal estate\b|\bproperty\b|\breit)", "Real Estate"},
        {R"(\benergy\b|\boil\b|\bgas\b)", "Energy"},
        {R"(\bmaterial|\bmining\b|\bmetals\b)", "Basic Materials"},
        {R"(\bconsumer\b|\bretail\b)", "Consumer Cyclical"},
        {R"(\bindustrial|\bequipment\b)", "Industrials"},
        {R"(\bcommunication|\btelecom)", "Communication Services"},
        {R"(\bworld\b|\bglobal\b)", "Global Equity"},
        {R"(\bs&p\s*500|\bsp500\b)", "US Broad"},
        {R"(\bdata\s*cent|\bsemiconductor|\brobotic|\bai\b|\bartificial)", "Technology"},
        {R"(\bbond\b|\bfixed\s*income|\bgilts?\b)", "Fixed Income"},
        {R"(\bincome\b|\bdividend\b)", "Income/Hybrid"},
        {R"(\bgold\b|\bmetals\b)", "Commodity"},
        {R"(\basia\b|\bsea\b|\bemerging\b|\bem\s+)", "Asia/Emerging"},
        {R"(\bquality\b)", "Global Quality"},
    };
    std::vector<Pattern> compiled;
    for (const auto& [source, sector] : sources) {
      compiled.push_back({std::regex(source, std::regex::ECMAScript | std::regex::icase), sector});
    }
    return compiled;
  }();
  return patterns;
}

// Limits the regular expressions only; company names are searched in the full text. A keyword that
// starts after the first 200 bytes is not seen by the patterns.
constexpr std::size_t PATTERN_INPUT_LIMIT = 200;

}  // namespace

std::optional<std::string> etf_sector(const std::string& symbol) { return find_in(ETF_SECTORS, symbol); }

std::optional<std::string> thai_fund_sector(const std::string& symbol) { return find_in(THAI_FUND_SECTORS, symbol); }

// An asset type without a row gives "Unknown", so callers always get a text to show.
std::string fallback_sector(const std::string& asset_type) {
  return find_in(FALLBACK_SECTORS, asset_type).value_or("Unknown");
}

namespace {

// Expects a key already trimmed and lower-cased. Companies come before patterns, so a name holding
// both a listed company and a pattern word takes the company's sector.
PositionSector classify_uncached(const std::string& key) {
  for (const auto& [company, sector] : COMPANY_SECTORS) {
    if (key.find(company) != std::string::npos) return {sector, "company_map"};
  }
  std::string bounded = key.substr(0, PATTERN_INPUT_LIMIT);
  for (const auto& pattern : fund_patterns()) {
    if (std::regex_search(bounded, pattern.expression)) return {pattern.sector, "fund_pattern"};
  }
  return {"", "unknown"};
}

// Fund positions repeat across funds and requests, and the patterns are slow to run, so
// each name's answer is kept; the memo starts afresh when it grows past its bound.
constexpr std::size_t MEMO_LIMIT = 20000;
// Guards every access to the memo.
std::mutex memo_mutex;
std::unordered_map<std::string, PositionSector> memo;

}  // namespace

// The name is classified between the two locks, so slow patterns do not hold up other threads. Two
// threads may therefore work out the same name at once; emplace keeps the first entry, and both
// answers are equal. "  NVIDIA Corp " becomes the key "nvidia corp".
PositionSector classify_position(const std::string& name) {
  std::string key = to_lower_ascii(trim(name));
  {
    std::lock_guard lock(memo_mutex);
    // Returned as a copy, so a later clear of the memo cannot invalidate what the caller holds.
    if (auto found = memo.find(key); found != memo.end()) return found->second;
  }
  PositionSector answer = classify_uncached(key);
  std::lock_guard lock(memo_mutex);
  // Cleared before the insert, so the memo never holds more than MEMO_LIMIT names.
  if (memo.size() >= MEMO_LIMIT) memo.clear();
  memo.emplace(std::move(key), answer);
  return answer;
}

// Looks at the asset type alone, so a mutual fund counts as equity whatever it holds.
bool is_equity_type(const std::string& asset_type) {
  return asset_type == "mutual_fund" || asset_type == "us_equity" || asset_type == "sg_equity";
}

}  // namespace nuvra
