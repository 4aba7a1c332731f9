/*
 * Works out which file rows reads should show once some source roots are no longer scan roots.
 * read collects the live roots oldest first and the distinct source roots not among them. A row
 * under a live root is shown as it is; a row under a removed root is shown only when
 * recording_root finds a live root for its path, which then replaces its source root. show applies
 * this to a record in C++, while sql_condition and bind express the same test as a WHERE fragment,
 * sending the live roots to the pindor_recorded SQL function as one NUL-joined blob.
 */
#include "index/visible_rows.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "index/recording_root.h"

namespace pindor {
namespace {

constexpr const char* kRecordedFunction = "pindor_recorded";

// One root per NUL-separated piece and none for an empty blob: "a\0b" gives "a" and "b".
std::vector<std::string> split_roots(std::string_view blob) {
  std::vector<std::string> roots;
  if (blob.empty()) return roots;
  while (true) {
    const auto nul = blob.find('\0');
    roots.emplace_back(blob.substr(0, nul));
    if (nul == std::string_view::npos) return roots;
    blob.remove_prefix(nul + 1);
  }
}

// pindor_recorded(path, roots): 1 when one of the roots (a BLOB of paths joined by NUL
// characters, oldest first) records the path. The parsed roots are kept with the statement
// for the rows after the first.
void recorded_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  using Roots = std::vector<std::string>;
  // Null on a statement's first row, or whenever SQLite has discarded the parsed roots kept for
  // argument 1.
  auto* roots = static_cast<Roots*>(sqlite3_get_auxdata(ctx, 1));
  std::unique_ptr<Roots> local;
  if (roots == nullptr) {
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(argv[1]));
    const auto size = static_cast<size_t>(sqlite3_value_bytes(argv[1]));
    const std::string_view blob = bytes ? std::string_view(bytes, size) : std::string_view();
    // From here SQLite owns the vector and frees it through the given deleter.
    sqlite3_set_auxdata(ctx, 1, new Roots(split_roots(blob)),
                        [](void* p) { delete static_cast<Roots*>(p); });
    roots = static_cast<Roots*>(sqlite3_get_auxdata(ctx, 1));
    // Out of memory, SQLite has dropped them at once.
    if (roots == nullptr) {
      // A copy for this row alone, freed when the function returns.
      local = std::make_unique<Roots>(split_roots(blob));
      roots = local.get();
    }
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  // A NULL path is recorded by no root, so a row under a removed root with one is hidden.
  if (text == nullptr) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // Uses the byte count, so the path is not cut at an embedded NUL.
  const std::string_view path(text, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  sqlite3_result_int(ctx, recording_root(path, *roots) != nullptr ? 1 : 0);
}

// The function is made once per connection: making it again while a statement runs would fail.
struct RecordedFunction {
  bool made = false;
};

Status make_recorded_function(Database& db) {
  // The flag is kept with the connection, so later reads on it skip creation.
  RecordedFunction& function = db.kept<RecordedFunction>();
  if (function.made) return {};
  // Two arguments as UTF-8; deterministic, so SQLite may assume equal arguments give equal
  // results.
  const int rc = sqlite3_create_function_v2(db.raw(), kRecordedFunction, 2,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                            nullptr, recorded_function, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(db.error_message());
  function.made = true;
  return {};
}

}  // namespace

Result<VisibleRows> VisibleRows::read(Database& db) {
  VisibleRows visible;
  {
    // Oldest first: recording_root picks the first root that holds a path, and the blob keeps this
    // order.
    auto roots = db.cached("SELECT path FROM scan_roots ORDER BY added_at ASC");
    if (!roots) return roots.take_error();
    Statement& stmt = **roots;
    while (true) {
      auto row = stmt.step();
      if (!row) {
        stmt.reset();
        return row.take_error();
      }
      if (!*row) break;
      visible.roots_.push_back(stmt.column_text(0));
    }
    stmt.reset();
  }
  // A sorted copy for binary_search, leaving roots_ in age order for recording_root.
  std::vector<std::string> live = visible.roots_;
  std::sort(live.begin(), live.end());
  {
    // One index step per distinct source root, not a walk over every row; the empty root
    // sorts first and is passed over.
    auto next = db.cached(
        "SELECT source_root FROM files WHERE source_root > ?1 ORDER BY source_root LIMIT 1");
    if (!next) return next.take_error();
    Statement& stmt = **next;
    std::string after;
    while (true) {
      stmt.bind(1, std::string_view(after));
      auto row = stmt.step();
      if (!row) {
        stmt.reset();
        return row.take_error();
      }
      if (!*row) break;
      after = stmt.column_text(0);
      // The text is copied into after before the reset, and the reset lets ?1 be bound again for
      // the next step.
      stmt.reset();
      // Each step finds the smallest source root above the last, so removed_ comes out in text
      // order, which shown_root's binary_search relies on.
      if (!std::binary_search(live.begin(), live.end(), after)) visible.removed_.push_back(after);
    }
    stmt.reset();
  }
  // With no live root, no removed root's row can be recorded, so the SQL needs neither the
  // function nor the blob.
  if (!visible.all() && !visible.roots_.empty()) {
    PINDOR_TRY(make_recorded_function(db));
    for (const std::string& root : visible.roots_) {
      // Joined in the order split_roots reads back: "/a" and "/b" give "/a\0/b".
      if (!visible.roots_blob_.empty()) visible.roots_blob_ += '\0';
      visible.roots_blob_ += root;
    }
  }
  return visible;
}

const std::string* VisibleRows::shown_root(std::string_view path,
                                           const std::string& source_root) const {
  // A row whose root is not removed keeps its own, returned by address so show can tell that
  // nothing changes.
  if (!std::binary_search(removed_.begin(), removed_.end(), source_root)) return &source_root;
  return recording_root(path, roots_);
}

bool VisibleRows::show(FileRecord& record) const {
  if (all()) return true;
  const std::string* root = shown_root(record.path, record.source_root);
  if (root == nullptr) return false;
  // A different address means a live root now records the row, so that root's path is copied in.
  if (root != &record.source_root) record.source_root = *root;
  return true;
}

std::string VisibleRows::sql_condition(int first) const {
  // Always true in SQL, so the fragment can stand in any WHERE clause.
  if (all()) return "1";
  std::string marks;
  for (size_t i = 0; i < removed_.size(); ++i) {
    if (i > 0) marks += ',';
    // Numbered from first: two removed roots with first 3 give "(source_root NOT IN (?3,?4) OR
    // pindor_recorded(path, ?5))".
    marks += fmt::format("?{}", first + static_cast<int>(i));
  }
  std::string condition = fmt::format("(source_root NOT IN ({})", marks);
  if (!roots_.empty()) {
    condition += fmt::format(" OR {}(path, ?{})", kRecordedFunction,
                             first + static_cast<int>(removed_.size()));
  }
  condition += ')';
  return condition;
}

void VisibleRows::bind(Statement& stmt, int first) const {
  if (all()) return;
  int at = first;
  // Must be called with the same first as sql_condition, filling the removed roots in order and
  // then the blob at the next number.
  for (const std::string& root : removed_) stmt.bind(at++, std::string_view(root));
  if (!roots_.empty()) stmt.bind_blob(at, roots_blob_);
}

}  // namespace pindor
