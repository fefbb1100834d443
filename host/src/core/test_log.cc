/*
 * Appends records to a file, opening and closing it under a lock for each one.
 */
#include "core/test_log.h"

#include <fstream>

namespace mellora::host {

void TestLog::write(const nlohmann::json& record) {
  if (output_.empty()) return;
  std::lock_guard lock(mutex_);
  std::ofstream out(output_, std::ios::app);
  out << record.dump() << "\n";
}

}  // namespace mellora::host
