/*
 * Finds rows by the text of a name, not its address; emplace leaves the row of a known name
 * unchanged.
 */
#include "app/engine/package_name_index.h"

void VxPackageNameIndex::Add(const char *name, int row)
{
    if (name != nullptr) {
        mRows.emplace(std::string_view(name), row);
    }
}

int VxPackageNameIndex::Find(const char *name) const
{
    if (name == nullptr) {
        return -1;
    }
    const auto found = mRows.find(std::string_view(name));
    return found == mRows.end() ? -1 : found->second;
}
