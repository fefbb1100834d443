// The connection pool under its first name (see db/pool.h).
#pragma once

#include "db/pool.h"
#include "store/sqlite_db.h"

namespace mellora::sqlite {

using ConnectionPool = db::Pool;

}  // namespace mellora::sqlite
