#include "tests/support/install_items.h"

#include <memory>

#include "package_library/foundation/memory_file.h"

namespace test_support {

std::string control_text_of(const std::string& package, const std::string& version, const std::string& architecture,
                            const std::string& extra_lines)
{
    return "Package: " + package + "\nVersion: " + version + "\nArchitecture: " + architecture
           + "\nMaintainer: Test Maker <maker@example.com>\nDescription: a test package\n" + extra_lines;
}

install_item_t control_data_item(package_database& database, const std::string& filename, const std::string& text,
                                 package_type_t type)
{
    auto data = std::make_shared<memfile::memory_file>();
    data->create(memfile::format_other);
    data->append_bytes(text.data(), static_cast<std::int64_t>(text.size()));
    return install_item_t(&database, zodu_filename::uri_filename(filename), type, data);
}

} // namespace test_support
