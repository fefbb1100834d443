// The names the note store's SQLite code was first written with, for the
// SQL access layer (db/) that now serves both engines.
#pragma once

#include "db/db.h"
#include "db/sqlite_connection.h"

namespace mellora::sqlite {

using db::Connection;
using db::Error;
using db::Stmt;
using db::Transaction;

}  // namespace mellora::sqlite
