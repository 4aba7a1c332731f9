// Statements for the index's long write work, which changes rows a batch at a time (at most
// kPassBatchSize rows per transaction): the "?" lists of a batch, the kept statement of a full
// batch, and the check that a scan root is still listed. Used by FileBatchWriter and
// RemovedRootRows.
//
// Thread safety: as the Database given; one thread per connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/database.h"

namespace pindor {

// "?,?,…,?" with `count` marks (empty for none).
std::string sql_marks(size_t count);

// The statement for one batch: a full batch's text is the same every time, so it is kept in
// the connection's cache; a shorter last batch is prepared into `owned` for this use alone.
// Null when it cannot be prepared.
Statement* batch_statement(Database& db, const std::string& sql, bool full,
                           std::optional<Statement>& owned);

// Whether `root` is a listed scan root.
Result<bool> root_exists(Database& db, const std::string& root);

}  // namespace pindor
