#pragma once

// The integrator's guide's reference tables, made from qorhost's own tables at build time
// (qorhost --guide-table NAME; cmake/guide_tables.cmake puts them into GUIDE.txt).

#include <string>
#include <vector>

namespace scenario {

// The names of the tables, and one table as plain text; "" for a name that is none.
std::vector<std::string> GuideTableNames();
std::string GuideTable(const std::string& name);

}  // namespace scenario
