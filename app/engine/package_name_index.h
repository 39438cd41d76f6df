// The rows of a package table found by package name in constant time, for a collection that looks up
// every repository package among tens of thousands of rows.
#pragma once

#include <string_view>
#include <unordered_map>

class VxPackageNameIndex
{
  public:
    // Forgets every name.
    void Clear() { mRows.clear(); }
    // Records the row of name; the first row of a name is kept. The name text must outlive the index
    // (it is a row's own string). Null is ignored.
    void Add(const char *name, int row);
    // The first row recorded for name, or -1 (also for null).
    int Find(const char *name) const;
    // Makes room for count names.
    void Reserve(int count) { mRows.reserve(count > 0 ? static_cast<std::size_t>(count) : 0); }

  private:
    std::unordered_map<std::string_view, int> mRows;
};
