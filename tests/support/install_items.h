// Items of an install list for tests: control-data items as a repository's candidates are.
#pragma once

#include <string>

#include "package_library/database/install_item.h"

class package_database;

namespace test_support {

// A control file text with the required fields of that architecture, then extra lines.
std::string control_text_of(const std::string& package, const std::string& version, const std::string& architecture,
                            const std::string& extra_lines = "");

// An item of the kind whose control data holds text, under filename (loaded when first asked).
install_item_t control_data_item(package_database& database, const std::string& filename, const std::string& text,
                                 package_type_t type = package_type_available);

} // namespace test_support
