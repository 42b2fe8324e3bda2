/*
 * Writes fx_transfer rows straight into JSON text and cuts list answers out of that text by byte
 * offsets. A full read selects the rows in list order and appends them one after another to a
 * single string, noting where each object begins and ends. Year filters and limits then pick a run
 * of neighbouring rows and copy the bytes between two offsets. A listing can also be rebuilt after
 * writes by merging old slices with newly written rows, which works only while the sort used there
 * agrees with the ORDER BY of the full read. The kept form adds a mutex-guarded map of year
 * answers on top of an unchanging listing.
 */
#include "foreign/transfer_list.h"

#include <algorithm>

#include "core/dates.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "store/row_mapping.h"
#include "foreign/raw_statement.h"
#include "foreign/rows.h"

namespace nuvra::foreign {

namespace {

bool is_null(const RawStatement& rows, int column) { return sqlite3_column_type(rows.get(), column) == SQLITE_NULL; }

// A stored time stamp "YYYY-MM-DD HH:MM:SS[.ffffff]" in its answer form (T, no fraction
// when it is zero); other forms go through the row reader's own parse.
void append_instant(std::string& out, std::string_view stored) {
  // The two lengths are 19 characters without a fraction and 26 with a dot and six digits.
  // "2024-03-05 10:20:30.500000" becomes "2024-03-05T10:20:30.500000", while a fraction of
  // ".000000" is dropped. These forms are copied without parsing, so their digits are not checked.
  bool plain = stored.size() == 19 && stored[10] == ' ';
  bool fraction = stored.size() == 26 && stored[10] == ' ' && stored[19] == '.';
  if (plain || fraction) {
    out += '"';
    out.append(stored.substr(0, 10)).append("T").append(stored.substr(11, 8));
    if (fraction && stored.substr(20) != "000000") out.append(stored.substr(19));
    out += '"';
    return;
  }
  // Text that does not parse is written as a default Instant, so one odd value does not fail the
  // whole list.
  append_json_string(out, iso_timestamp_utc(parse_db_timestamp(stored).value_or(Instant{})));
}

// Takes the first ten characters, so a date stored with a time after it is written as the day
// alone. Shorter or unparsable text is written as a default CivilDate.
void append_date(std::string& out, std::string_view stored) {
  auto day = stored.size() >= 10 ? parse_iso_date(stored.substr(0, 10)) : std::nullopt;
  append_json_string(out, iso_date(day.value_or(CivilDate{})));
}

// One column, written as row_json() writes the member of that type.
struct ColumnWriter {
  std::string& out;
  const RawStatement& rows;
  int column;

  // The argument of these overloads is used for its type alone; the value comes from the current
  // statement row. That is why append_row can pass the members of an empty FxTransfer.
  void write(const std::int64_t&) { append_json_integer(out, rows.integer(column)); }
  void write(const double&) { append_json_number(out, rows.number(column)); }
  void write(const std::string&) { append_json_string(out, rows.text(column)); }
  void write(const bool&) { out += boolean() ? "true" : "false"; }
  void write(const CivilDate&) { append_date(out, rows.text(column)); }
  void write(const Instant&) { append_instant(out, rows.text(column)); }
  // Being a plain function, this overload wins over the optional template below for
  // optional<Json>. The stored text is parsed and dumped again instead of copied, and text that
  // yields no value is written as null.
  void write(const std::optional<Json>&) {
    auto parsed = is_null(rows, column) ? std::nullopt : parse_json(rows.text(column));
    out += parsed ? dump_json(*parsed) : "null";
  }
  template <class T>
  void write(const std::optional<T>&) {
    if (is_null(rows, column)) {
      out += "null";
    } else {
      // A default T picks the overload for the inner type, so an optional date is written just as
      // a plain date is.
      write(T{});
    }
  }

  // Flags may be stored as text or as numbers. Text is false when it is empty, "0" or "false" in
  // either letter case, and true otherwise; other storage types are true when nonzero.
  bool boolean() {
    if (sqlite3_column_type(rows.get(), column) == SQLITE_TEXT) {
      std::string text = to_lower_ascii(rows.text(column));
      return !(text == "0" || text == "false" || text.empty());
    }
    return rows.integer(column) != 0;
  }
};

// The `"name":` prefix of every column, in field order.
const std::vector<std::string>& column_keys() {
  // Built at the first call and shared afterwards, so names are quoted and escaped once instead of
  // once per row.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> list;
    for (const auto& name : row_column_names<FxTransfer>()) {
      std::string key;
      append_json_string(key, name);
      list.push_back(key + ":");
    }
    return list;
  }();
  return keys;
}

// The select lists the columns in the order of FxTransfer::fields: column i is field i.
void append_row(std::string& out, const RawStatement& rows) {
  static const FxTransfer shape{};
  const auto& keys = column_keys();
  out += '{';
  // Counts along with the field visitor and indexes both the key list and the statement's columns.
  // The three stay matched only if the counter advances once per field.
  int column = 0;
  FxTransfer::fields(shape, [&](const char*, const auto& member) {
    if (column > 0) out += ',';
    out += keys[static_cast<std::size_t>(column)];
    ColumnWriter{out, rows, column}.write(member);
    ++column;
  });
  out += '}';
}

// The position of event_date in the select, which lists the columns in field order.
int event_date_column() {
  static const int column = [] {
    const auto& names = row_column_names<FxTransfer>();
    return static_cast<int>(std::find(names.begin(), names.end(), "event_date") - names.begin());
  }();
  return column;
}

// The year a plain stored date ("YYYY-..." as text) starts with, as the list's year query
// reads it; nullopt for any other form.
std::optional<int> plain_year(const std::optional<std::string>& date) {
  // The size test comes first so that reading index 4 stays in range. "2024-05-01" builds up 2,
  // 20, 202, 2024, while "24-05-01" is refused because its fifth character is not a dash.
  if (!date || date->size() < 5 || (*date)[4] != '-') return std::nullopt;
  int year = 0;
  for (int i = 0; i < 4; ++i) {
    char c = (*date)[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return std::nullopt;
    year = year * 10 + (c - '0');
  }
  return year;
}

// Gives nothing when the date is stored as a number, a blob or NULL. Such a row is still listed,
// but it fits no year filter and makes with_changes() give up.
std::optional<std::string> text_date(const RawStatement& rows) {
  int column = event_date_column();
  if (sqlite3_column_type(rows.get(), column) != SQLITE_TEXT) return std::nullopt;
  return std::string(rows.text(column));
}

// List order: newest event_date first, then highest id (text dates only).
bool listed_before(const std::string& date_a, std::int64_t id_a, const std::string& date_b, std::int64_t id_b) {
  int order = date_a.compare(date_b);
  return order != 0 ? order > 0 : id_a > id_b;
}

std::string years_text(const std::vector<int>& newest_first) {
  // Starts with the bracket, so a size above 1 means a year has been written and a comma is due.
  // No years gives "[]".
  std::string list(1, '[');
  for (int year : newest_first) {
    if (list.size() > 1) list += ',';
    append_json_integer(list, year);
  }
  list += ']';
  return list;
}

}  // namespace

std::optional<ListedRow> listed_row(Session& session, std::int64_t transfer_id) {
  // Goes through the same column order and append_row() as the full read, so with_changes() can
  // splice the text in unchanged.
  RawStatement rows(session, row_select_sql<FxTransfer>() + " WHERE id = ?1");
  rows.bind(1, transfer_id);
  if (!rows.step()) return std::nullopt;
  ListedRow row;
  append_row(row.json, rows);
  row.event_date = text_date(rows);
  return row;
}

std::optional<TransferListing> TransferListing::with_changes(
    const std::map<std::int64_t, std::optional<ListedRow>>& changes) const {
  // Points into this listing and into `changes` instead of copying, so both must stay alive and
  // unchanged until the new text is joined.
  struct Placed {
    std::int64_t id;
    const std::string* date;
    std::string_view json;
  };
  std::vector<Placed> kept_rows, new_rows;
  kept_rows.reserve(rows.size());
  for (const Row& row : rows) {
    // Tested before the row is skipped, so an odd date forces a fresh read even on a row that is
    // about to be replaced or removed.
    if (!plain_year(row.event_date)) return std::nullopt;  // only a fresh read orders other forms
    // Drops the old version of a written row. Its new version, if there is one, joins through
    // new_rows, since an edit may have moved it in the order.
    if (changes.count(row.id)) continue;
    kept_rows.push_back({row.id, &*row.event_date, std::string_view(*items).substr(row.begin, row.end - row.begin)});
  }
  for (const auto& [id, changed] : changes) {
    if (!changed) continue;
    if (!plain_year(changed->event_date)) return std::nullopt;
    new_rows.push_back({id, &*changed->event_date, changed->json});
  }
  auto before = [](const Placed& a, const Placed& b) { return listed_before(*a.date, a.id, *b.date, b.id); };
  std::sort(new_rows.begin(), new_rows.end(), before);
  std::vector<Placed> merged(kept_rows.size() + new_rows.size());
  // std::merge needs both inputs sorted by `before`. The kept rows inherit that from this listing,
  // so only the new ones were sorted.
  std::merge(kept_rows.begin(), kept_rows.end(), new_rows.begin(), new_rows.end(), merged.begin(), before);

  TransferListing listing;
  std::string joined;
  // Starts at one byte per row to leave room for the commas.
  std::size_t size = merged.size();
  for (const Placed& row : merged) size += row.json.size();
  joined.reserve(size);
  listing.rows.reserve(merged.size());
  std::vector<int> years;
  for (const Placed& row : merged) {
    // The comma goes in before the offsets are taken, so spans hold the objects alone. Objects of
    // 10 and 20 bytes get the spans [0, 10) and [11, 31).
    if (!joined.empty()) joined += ',';
    listing.rows.push_back(Row{row.id, joined.size(), joined.size() + row.json.size(), *row.date});
    joined.append(row.json);
    int year = *plain_year(*row.date);
    if (years.empty() || years.back() != year) years.push_back(year);  // rows come newest first
  }
  listing.items = std::make_shared<const std::string>(std::move(joined));
  listing.years_available = years_text(years);
  return listing;
}

TransferListing read_transfer_listing(Session& session) {
  TransferListing listing;
  std::string items;
  // The count, the rows and the years are three queries; one read transaction keeps a write from
  // falling between them.
  session.begin_read();
  try {
    RawStatement count(session, "SELECT COUNT(*) FROM fx_transfer");
    count.step();
    listing.rows.reserve(static_cast<std::size_t>(count.integer(0)));
    items.reserve(static_cast<std::size_t>(count.integer(0)) * 768);  // about the size of one item
    RawStatement rows(session, row_select_sql<FxTransfer>() + " ORDER BY event_date DESC, id DESC");
    while (rows.step()) {
      if (!items.empty()) items += ',';
      TransferListing::Row row;
      // Relies on id being the first selected column.
      row.id = rows.integer(0);
      row.begin = items.size();
      append_row(items, rows);
      row.end = items.size();
      row.event_date = text_date(rows);
      listing.rows.push_back(std::move(row));
    }
    RawStatement years(session,
                       "SELECT DISTINCT CAST(substr(event_date, 1, 4) AS INTEGER) AS year FROM fx_transfer "
                       "ORDER BY year DESC");
    std::vector<int> newest_first;
    while (years.step()) newest_first.push_back(static_cast<int>(years.integer(0)));
    listing.years_available = years_text(newest_first);
    session.commit();
  } catch (...) {
    // Ends the transaction before the error travels on, so the session is not left inside it.
    session.rollback();
    throw;
  }
  listing.items = std::make_shared<const std::string>(std::move(items));
  return listing;
}

std::pair<std::size_t, std::size_t> TransferListing::year_rows(std::optional<int> year) const {
  if (!year) return {0, rows.size()};
  // The list is in event_date order, so a year's rows stand together; the bounds compare as
  // the stored text does, and a date stored in another form never matches.
  std::string first_day = std::to_string(*year) + "-01-01", next_year = std::to_string(*year + 1) + "-01-01";
  auto in_year = [&](const Row& row) { return row.event_date && *row.event_date >= first_day && *row.event_date < next_year; };
  // With no match both searches stop at the end of the list, which gives an empty range. For 2024
  // the bounds are "2024-01-01" inclusive and "2025-01-01" exclusive.
  auto begin = std::find_if(rows.begin(), rows.end(), in_year);
  auto end = std::find_if_not(begin, rows.end(), in_year);
  return {static_cast<std::size_t>(begin - rows.begin()), static_cast<std::size_t>(end - rows.begin())};
}

std::string TransferListing::answer_tail(std::size_t total_count) const {
  std::string tail = "],\"total_count\":";
  append_json_integer(tail, static_cast<std::int64_t>(total_count));
  tail += ",\"years_available\":";
  tail += years_available;
  tail += '}';
  return tail;
}

std::string TransferListing::answer(std::optional<int> year, std::int64_t limit) const {
  auto [first, last] = year_rows(year);
  std::size_t total = last - first;
  // A limit of zero or below means no cap. The total stays uncapped: with 5 matching rows and a
  // limit of 2, the answer holds 2 items and a total_count of 5.
  std::size_t listed = limit > 0 ? std::min<std::size_t>(static_cast<std::size_t>(limit), total) : total;
  std::string out = ANSWER_HEAD;
  // One copy from the first row's start to the last row's end brings the commas along. The guard
  // is needed because an empty range may start past the last row.
  if (listed > 0) out.append(*items, rows[first].begin, rows[first + listed - 1].end - rows[first].begin);
  out += answer_tail(total);
  return out;
}

// The tail is computed from listing_, so listing_ must stay declared before whole_tail_ in the
// class: members are initialised in declaration order.
KeptListing::KeptListing(TransferListing read)
    : listing_(std::move(read)), whole_tail_(std::make_shared<const std::string>(listing_.answer_tail(listing_.rows.size()))) {}

// Joined in this order, the pieces give the same text as answer() with no year and no limit.
std::vector<std::shared_ptr<const std::string>> KeptListing::whole_answer() const {
  static const auto head = std::make_shared<const std::string>(ANSWER_HEAD);
  return {head, listing_.items, whole_tail_};
}

std::shared_ptr<const std::string> KeptListing::year_answer(int year) const {
  // Held while the answer is built, so two requests for the same year build it once. If building
  // throws, the slot stays null and the next call tries again.
  std::lock_guard lock(mutex_);
  auto& answer = by_year_[year];
  if (!answer) answer = std::make_shared<const std::string>(listing_.answer(year, 0));
  return answer;
}

std::string transfer_list_text(Session& session, std::optional<int> year, std::int64_t limit) {
  return read_transfer_listing(session).answer(year, limit);
}

}  // namespace nuvra::foreign
