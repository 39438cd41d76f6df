#include "package_library/metadata/field_map.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using zodu_field::field_map;

namespace {

std::vector<std::string> names_in_order(const field_map<int>& map)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : map) {
        names.push_back(name + "=" + std::to_string(value));
    }
    return names;
}

// Entries stored in any order, by every way of storing, come out ordered by name ignoring case and
// are found under any case; a name stored twice keeps its first entry.
TEST(FieldMap, OrderedAndFoundIgnoringCase)
{
    field_map<int> map;
    map["Package"] = 1;
    map.emplace_hint(map.lower_bound("version"), "version", 2);
    map.emplace_hint(map.begin(), "Depends", 3);                // the right place
    map.emplace_hint(map.begin(), "Size", 4);                   // a wrong hint: stored at its own place
    map.emplace_hint(map.end(), "architecture", 5);             // a wrong hint again
    map.emplace_hint(map.lower_bound("PACKAGE"), "PACKAGE", 6); // already there: kept as it was
    map["SIZE"] += 10;
    map["Description-md5"] = 7;
    map["Description"] = 8;

    EXPECT_EQ(names_in_order(map),
              (std::vector<std::string>{"architecture=5", "Depends=3", "Description=8", "Description-md5=7",
                                        "Package=1", "Size=14", "version=2"}));
    EXPECT_EQ(map.size(), 7u);
    ASSERT_NE(map.find("DEPENDS"), map.end());
    EXPECT_EQ(map.find("DEPENDS")->second, 3);
    EXPECT_EQ(map.count("description-MD5"), 1u);
    EXPECT_EQ(map.find("Descriptio"), map.end());
    EXPECT_EQ(map.count("Zzz"), 0u);
    EXPECT_EQ(std::prev(map.end())->first, "version");
    EXPECT_TRUE(map.key_comp()("a", "B"));
}

// Cleared, the map holds nothing and serves the next entries in their own order; a visit follows
// the order they were stored in.
TEST(FieldMap, ClearedThenFilledAgain)
{
    field_map<int> map;
    for (const char* name : {"b", "c", "a"}) {
        map[name] = 1;
    }
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_EQ(map.find("a"), map.end());
    int value = 0;
    for (const char* name : {"Z", "y", "X"}) {
        map[name] = ++value;
    }
    map.shrink_to_fit();
    EXPECT_EQ(names_in_order(map), (std::vector<std::string>{"X=3", "y=2", "Z=1"}));
    std::vector<int> stored;
    map.visit_in_stored_order([&stored](int& entry) { stored.push_back(entry); });
    EXPECT_EQ(stored, (std::vector<int>{1, 2, 3})) << "visited in the order stored";
}

} // namespace
