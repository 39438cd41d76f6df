// The package table: Depends lists, conflicts texts, the group queries, the name lookup, the conflict
// check and the share count across threads.
#include "app/engine/package_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/core_memory.h"

namespace
{

// Null becomes "<null>" because building a std::string from a null pointer is undefined. Two nulls
// therefore compare equal, and a null differs from an empty text.
std::string text(const char *value)
{
    return value != nullptr ? value : "<null>";
}

// --- Conflicts text ---

struct ConflictsCase {
    // Raw list as MakeConflictsText takes it; null is a case of its own and must give null back,
    // not an empty text.
    const char *value;
    const char *expected;
};

class ConflictsText : public ::testing::TestWithParam<ConflictsCase>
{
};

TEST_P(ConflictsText, QuotesEveryName)
{
    // The returned text belongs to the caller. The check below is an EXPECT, not an ASSERT, so a
    // mismatch still reaches the vkFree; in the null case vkFree gets null.
    char *made = VxPackageRecords::MakeConflictsText(GetParam().value);
    EXPECT_EQ(text(made), text(GetParam().expected));
    vkFree(made);
}

// Names lose the blanks and tabs around them and are joined by bare commas, so " a ,\tb " becomes
// "a","b" with the quotes in the text. Empty pieces are kept here, unlike in Depends lists: the
// three commas of ",,," separate four empty names and give four pairs of quotes.
INSTANTIATE_TEST_SUITE_P(
    Values, ConflictsText,
    ::testing::Values(ConflictsCase{"a, b, c", "\"a\",\"b\",\"c\""}, ConflictsCase{"a,b,c", "\"a\",\"b\",\"c\""},
                      ConflictsCase{" a ,\tb ", "\"a\",\"b\""}, ConflictsCase{"single", "\"single\""},
                      ConflictsCase{",,,", "\"\",\"\",\"\",\"\""}, ConflictsCase{nullptr, nullptr}));

// --- Depends lists ---

struct Entry {
    // The name is a copy of its own, so collected entries can be compared after or apart from the
    // parsed list that DeleteDependsList frees.
    std::string name;
    // The operator is a code: 0 none, 1 "=", 2 ">", 3 ">=", 4 "<", 5 "<=". Version parts that the
    // text leaves out are 0.
    int op, major, minor, patch;
    bool operator==(const Entry &other) const
    {
        return name == other.name && op == other.op && major == other.major && minor == other.minor &&
               patch == other.patch;
    }
};

// GoogleTest finds this operator through the argument's namespace and uses it to print both
// vectors on a mismatch; without it a failure would show raw bytes.
std::ostream &operator<<(std::ostream &out, const Entry &e)
{
    return out << "{" << e.name << " " << e.op << " " << e.major << "." << e.minor << "." << e.patch << "}";
}

struct DependsCase {
    const char *value;
    std::vector<Entry> expected;
};

class DependsList : public ::testing::TestWithParam<DependsCase>
{
};

TEST_P(DependsList, ParsesEveryItem)
{
    VkDynaArray<DependsEntry> *list = VxPackageRecords::ParseDependsList(GetParam().value);
    // Stops before the loop would follow a null pointer. An empty text has to pass this too: it
    // gives a list with no entries, and only null input gives no list.
    ASSERT_NE(list, nullptr);
    std::vector<Entry> got;
    for (int i = 0; i < list->GetCount(); ++i) {
        const DependsEntry &e = (*list)[i];
        got.push_back({text(e.name), e.op, e.major, e.minor, e.patch});
    }
    EXPECT_EQ(got, GetParam().expected) << GetParam().value;
    VxPackageRecords::DeleteDependsList(list);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DependsList,
    ::testing::Values(
        DependsCase{"a (>= 1.2.3), b, c (<< 2)", {{"a", 3, 1, 2, 3}, {"b", 0, 0, 0, 0}, {"c", 4, 2, 0, 0}}},
        DependsCase{"a (>> 1.0), b (<= 4.5), c (= 7.8.9.10), d (1.2)",
                    {{"a", 2, 1, 0, 0}, {"b", 5, 4, 5, 0}, {"c", 1, 7, 8, 9}, {"d", 3, 1, 2, 0}}},
        // A blank after ">" or "<" is an unknown operator: the entry keeps operator 0.
        DependsCase{"a (> 1), b (< 2)", {{"a", 0, 0, 0, 0}, {"b", 0, 0, 0, 0}}},
        // Without a blank before "(" the parenthesis belongs to the name.
        DependsCase{"a(>=1.0)", {{"a(>=1.0)", 0, 0, 0, 0}}},
        // An operator without a version keeps the operator only.
        DependsCase{"a (>= )", {{"a", 3, 0, 0, 0}}}, DependsCase{"a (>=20221221)", {{"a", 3, 20221221, 0, 0}}},
        DependsCase{"  a  (>=  1.x.3 ) ", {{"a", 3, 1, 0, 3}}},
        DependsCase{"a,,b", {{"a", 0, 0, 0, 0}, {"b", 0, 0, 0, 0}}},
        // An empty piece is skipped; a piece of blanks is kept, with an empty name.
        DependsCase{"a, b,", {{"a", 0, 0, 0, 0}, {"b", 0, 0, 0, 0}}},
        DependsCase{"a, b, ", {{"a", 0, 0, 0, 0}, {"b", 0, 0, 0, 0}, {"", 0, 0, 0, 0}}},
        DependsCase{"a, \t ,b", {{"a", 0, 0, 0, 0}, {"", 0, 0, 0, 0}, {"b", 0, 0, 0, 0}}}, DependsCase{"", {}}));

TEST(DependsList, NullGivesNoList)
{
    EXPECT_EQ(VxPackageRecords::ParseDependsList(nullptr), nullptr);
    // Deleting must accept the null that parsing returns for null, so callers need no check
    // between the two.
    VxPackageRecords::DeleteDependsList(nullptr);
}

// --- Version comparison ---

struct CompareCase {
    // The required side of the comparison, as it would stand in a Depends entry; version below is
    // the text held against it.
    int op, major, minor, patch;
    const char *version;
    bool satisfied;
};

class DependsVersion : public ::testing::TestWithParam<CompareCase>
{
};

TEST_P(DependsVersion, Compares)
{
    const CompareCase &c = GetParam();
    // The entry only points at this local array, so it must not be passed to DeleteDependsList.
    char name[] = "p";
    const DependsEntry entry = {name, c.op, c.major, c.minor, c.patch};
    // The version text is the left operand: with code 3 and 1.2.3 the question is whether "1.10"
    // >= 1.2.3. The streamed text spells the operator out, so a failing case can be read without
    // the codes.
    EXPECT_EQ(VxPackageRecords::CompareDependsVersion(&entry, c.version), c.satisfied)
        << VxPackageRecords::GetDependsOperatorText(c.op) << " " << c.major << "." << c.minor << "." << c.patch
        << " by " << text(c.version);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DependsVersion,
    ::testing::Values(CompareCase{3, 1, 2, 3, "1.10", true}, CompareCase{3, 1, 2, 3, "1.2.2", false},
                      CompareCase{1, 1, 0, 0, "1.0.0.7", true}, CompareCase{1, 1, 0, 0, "1.0.1", false},
                      CompareCase{2, 2, 0, 0, "2", false}, CompareCase{2, 2, 0, 0, "2.0.1", true},
                      CompareCase{4, 2, 0, 0, "1.999.999", true}, CompareCase{4, 2, 0, 0, "2.0", false},
                      CompareCase{5, 2, 0, 0, "2.0", true}, CompareCase{5, 2, 0, 0, "2.0.1", false},
                      CompareCase{0, 9, 9, 9, "1", true}, CompareCase{77, 9, 9, 9, "1", true},
                      // A minor of 1000 carries into the major place.
                      CompareCase{3, 2, 0, 0, "1.1000", true},
                      // Date versions need more than 32 bits.
                      CompareCase{3, 20221221, 0, 0, "20250801", true},
                      CompareCase{4, 20221221, 0, 0, "20250801", false},
                      CompareCase{3, 20221221, 0, 0, "20221220", false},
                      // No number at all, or no text, satisfies anything.
                      CompareCase{1, 5, 0, 0, "...", true}, CompareCase{1, 5, 0, 0, "", true},
                      CompareCase{1, 5, 0, 0, nullptr, true}));

TEST(DependsVersion, NullEntryIsSatisfiedAndOperatorsHaveTexts)
{
    EXPECT_TRUE(VxPackageRecords::CompareDependsVersion(nullptr, "1.0"));
    // The position in this array is the operator code. The last entry, code 6, lies just past the
    // known ones and must give an empty text, as -1 does below.
    const char *expected[] = {"", "=", ">", ">=", "<", "<=", ""};
    for (int op = 0; op <= 6; ++op) {
        EXPECT_STREQ(VxPackageRecords::GetDependsOperatorText(op), expected[op]) << op;
    }
    EXPECT_STREQ(VxPackageRecords::GetDependsOperatorText(-1), "");
}

// --- Tables ---

// A row with the given name, group and flags; conflicts is the raw "X-Conflicts" value or null.
PackageInfoRecord make_row(const char *name, bool installed, const char *update, bool hidden,
                           const char *conflicts = nullptr)
{
    // Zeroed first, so fields not set here, such as icon and packagePath, stay null until a test
    // fills them in.
    PackageInfoRecord row = {};
    // The texts are heap copies that go over to the table with AppendRow; the tests free none of
    // them themselves.
    row.package = vkDuplicateString(name);
    row.packageName = vkDuplicateString(name);
    // A null update has to stay null, since the group queries tell an updatable row by whether
    // this text is present.
    row.updateAvailable = vkDuplicateString(update);
    row.installed = installed ? 1 : 0;
    row.hidden = hidden ? 1 : 0;
    // Stored in the quoted form, where the quotes mark both ends of a name and so keep "a" apart
    // from "ab".
    row.conflicts = VxPackageRecords::MakeConflictsText(conflicts);
    row.depends = VxPackageRecords::ParseDependsList("core (>= 1.0)");
    return row;
}

// Holds borrowed pointers only. They must stay valid until make_table returns, because make_row
// copies the texts.
struct RowFacts {
    const char *name;
    bool installed;
    const char *update;
    bool hidden;
    const char *conflicts;
};

// Builds a table whose single reference belongs to the caller, who either calls
// ReleasePackageTable or hands it on to ReplacePackageTable.
VxPackageTable *make_table(const std::vector<RowFacts> &rows)
{
    VxPackageTable *table = VxPackageTables::CreatePackageTable();
    for (const RowFacts &r : rows) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a pointer.
        EXPECT_TRUE(table->AppendRow(make_row(r.name, r.installed, r.update, r.hidden, r.conflicts)));
    }
    return table;
}

using Counter = int (*)(VxPackageTable *, bool);
using Indexer = int (*)(VxPackageTable *, int, bool);

// Pairs the two queries of one group: index answers for n from 0 up to count - 1, under the same
// visible-only flag.
struct Group {
    const char *name;
    Counter count;
    Indexer index;
};

// The order matters: expected values are indexed by position, and the paging test recognises a
// group by its address in this array.
const Group kGroups[] = {
    {"updatable", VxPackageTables::CountUpdatablePackages, VxPackageTables::GetUpdatablePackageIndex},
    {"installed", VxPackageTables::CountInstalledPackages, VxPackageTables::GetInstalledPackageIndex},
    {"available", VxPackageTables::CountAvailablePackages, VxPackageTables::GetAvailablePackageIndex},
};

// Collects a group the way a list view would, by asking for the count and then for each n. Both
// calls must get the same flag, or the count would not bound the index.
std::vector<int> listing(VxPackageTable *table, const Group &group, bool visibleOnly)
{
    std::vector<int> rows;
    const int count = group.count(table, visibleOnly);
    for (int n = 0; n < count; ++n) {
        rows.push_back(group.index(table, n, visibleOnly));
    }
    return rows;
}

TEST(PackageTable, QueriesPartitionTheRows)
{
    // The rows interleave the groups and the hidden flag, so an answer n is hardly ever row n and
    // a query that returned its own argument would fail.
    VxPackageTable *table = make_table({
        {"up", true, "2.0", false, nullptr},         // 0 updatable
        {"inst", true, nullptr, false, nullptr},     // 1 installed
        {"avail", false, nullptr, false, nullptr},   // 2 available
        {"hidinst", true, nullptr, true, nullptr},   // 3 installed, hidden
        {"hidup", true, "3.0", true, nullptr},       // 4 updatable, hidden
        {"avail2", false, nullptr, false, nullptr},  // 5 available
        {"hidavail", false, nullptr, true, nullptr}, // 6 available, hidden
        {"inst2", true, nullptr, false, nullptr},    // 7 installed
    });
    // The second index is the visible flag: 0 lists the whole group, 1 leaves hidden rows out. The
    // three whole lists together hold each of the rows 0 to 7 exactly once.
    const std::vector<int> expected[3][2] = {{{0, 4}, {0}}, {{1, 3, 7}, {1, 7}}, {{2, 5, 6}, {2, 5}}};
    for (int g = 0; g < 3; ++g) {
        for (int visible = 0; visible < 2; ++visible) {
            EXPECT_EQ(listing(table, kGroups[g], visible != 0), expected[g][visible]) << kGroups[g].name;
            // Asked past the last match: 0, not -1.
            const int count = kGroups[g].count(table, visible != 0);
            // 0 is also a valid row, here "up", so the result alone cannot tell a miss from a hit;
            // callers have to keep n below the count.
            EXPECT_EQ(kGroups[g].index(table, count, visible != 0), 0) << kGroups[g].name;
            EXPECT_EQ(kGroups[g].index(table, -1, visible != 0), 0) << kGroups[g].name;
        }
    }
    VxPackageTables::ReleasePackageTable(table);
}

TEST(PackageTable, OnlyHiddenRowsCountOnlyWithoutTheFlag)
{
    // Each row is hidden: "a" is updatable, "b" installed, "c" and "d" available. That gives 1, 1
    // and 2 without the flag and 0 with it.
    VxPackageTable *table = make_table({{"a", true, "2", true, nullptr},
                                        {"b", true, nullptr, true, nullptr},
                                        {"c", false, nullptr, true, nullptr},
                                        {"d", false, nullptr, true, nullptr}});
    const int all[3] = {1, 1, 2};
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(kGroups[g].count(table, true), 0) << kGroups[g].name;
        EXPECT_EQ(kGroups[g].count(table, false), all[g]) << kGroups[g].name;
        // A null table counts as an empty one: no matches, and index 0 as for any n out of range.
        EXPECT_EQ(kGroups[g].count(nullptr, false), 0) << kGroups[g].name;
        EXPECT_EQ(kGroups[g].index(nullptr, 0, false), 0) << kGroups[g].name;
    }
    VxPackageTables::ReleasePackageTable(table);
}

// Paging resumes from the last answer: any order of questions, rows appended meanwhile and a sort in
// place all give what a fresh walk gives.
TEST(PackageTable, PagingAgreesWithAFreshWalk)
{
    std::vector<RowFacts> facts;
    // Filled completely before facts is built, because facts keeps c_str() pointers into these
    // strings and a growing vector would move them.
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
        // 37 and 60 share no factor, so the 60 names are distinct but out of order: p0, p37, p14,
        // p51 and so on. The later sort therefore really moves rows.
        names.push_back("p" + std::to_string((i * 37) % 60));
    }
    for (int i = 0; i < 60; ++i) {
        // The steps 3, 5 and 7 mix the flags freely. Row 0 has an update without being installed,
        // and it still counts as updatable.
        facts.push_back({names[i].c_str(), i % 3 != 0, i % 5 == 0 ? "9" : nullptr, i % 7 == 0, nullptr});
    }
    VxPackageTable *table = make_table(facts);
    // The reference answer: it starts at row 0 for each question and remembers nothing between
    // calls. Like the real queries it gives 0 when there is no n-th match.
    auto fresh = [&](const Group &g, int n, bool visible) {
        int seen = 0;
        for (int i = 0; i < table->GetCount(); ++i) {
            const PackageInfoRecord &row = *table->Lock(i);
            // Unlocked at once, so the early return below cannot leave a lock behind.
            table->Unlock();
            const bool up = row.updateAvailable != nullptr;
            // Hidden is tested first, then the group by its address. An update takes a row out of
            // both the installed and the available group, which keeps the groups disjoint.
            const bool match = (visible && row.hidden) ? false
                               : &g == &kGroups[0]     ? up
                               : &g == &kGroups[1]     ? (row.installed && !up)
                                                       : (!row.installed && !up);
            // The counter moves only on a match, because && skips its right side otherwise; n = 0
            // thus stops at the first matching row.
            if (match && seen++ == n) {
                return i;
            }
        }
        return 0;
    };
    auto check_all = [&](const char *stage) {
        // Steps forward, jumps, goes back and repeats, since a remembered position helps only
        // going forward. 40 lies past the end of each group: the largest, installed, has 32 rows.
        const int order[] = {0, 1, 2, 5, 3, 3, 9, 0, 14, 13, 40, 2};
        for (const Group &g : kGroups) {
            for (int visible = 0; visible < 2; ++visible) {
                for (int n : order) {
                    EXPECT_EQ(g.index(table, n, visible != 0), fresh(g, n, visible != 0))
                        << stage << " " << g.name << " n=" << n;
                }
            }
        }
    };
    check_all("appended");
    // The new row 60 is visible and available. Before it there were 14 such rows, so n = 14 gave
    // 0; now it must give 60, which a remembered count or miss would get wrong.
    EXPECT_TRUE(table->AppendRow(make_row("late", false, nullptr, false)));
    check_all("after an append");
    // Sorting changes which row each index names while the count stays the same, so a position
    // remembered from before must not be used again.
    table->SortRows([](const PackageInfoRecord &a, const PackageInfoRecord &b) {
        return std::string(a.package) < std::string(b.package);
    });
    EXPECT_TRUE(table->IsSorted());
    check_all("sorted");
    VxPackageTables::ReleasePackageTable(table);
}

// A big table is sorted in two halves at once and merged: the order is a stable sort's, equal rows
// keeping the order they were appended in.
TEST(PackageTable, ABigTableSortsStably)
{
    VxPackageTable *table = VxPackageTables::CreatePackageTable();
    std::vector<std::pair<std::string, int>> expected;
    for (int i = 0; i < 10000; ++i) {
        // 53 is prime and does not divide 7919, so the names run through all 53 values in turn.
        // With 10000 rows each name occurs 188 or 189 times, which gives the merge many equal rows
        // to keep in order.
        const std::string name = "p" + std::to_string((i * 7919) % 53);
        PackageInfoRecord row = make_row(name.c_str(), false, nullptr, false);
        // The append number travels with the row and makes equal names distinguishable after the
        // sort.
        row.packagePath = vkDuplicateString(std::to_string(i).c_str());
        ASSERT_TRUE(table->AppendRow(row));
        expected.emplace_back(name, i);
    }
    table->SortRows(
        [](const PackageInfoRecord &a, const PackageInfoRecord &b) { return std::strcmp(a.package, b.package) < 0; });
    // Compares the names only, as the table's comparator does, so for equal names the append
    // numbers stay ascending.
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (int i = 0; i < 10000; ++i) {
        const PackageInfoRecord &row = (*table)[i];
        // ASSERT stops at the first wrong row, as one misplaced row would otherwise bring
        // thousands of failures.
        ASSERT_EQ(row.package, expected[i].first) << i;
        ASSERT_EQ(row.packagePath, std::to_string(expected[i].second)) << i;
    }
    VxPackageTables::ReleasePackageTable(table);
}

// The manager's side, with its current table.
class Tables : public VxPackageTables
{
  public:
    using VxPackageTables::mTable;
};

TEST(PackageTable, FindPackageIndexLooksUpTheCurrentTable)
{
    Tables tables;
    // Before any table is set, a lookup reports -1 rather than failing. Unlike the group queries,
    // it uses -1 for a miss, so row 0 is unambiguous.
    EXPECT_EQ(tables.FindPackageIndex("a"), -1);
    // The manager takes over the reference that make_table returns, so the test does not release
    // it.
    tables.ReplacePackageTable(make_table({{"a", true, nullptr, false, nullptr},
                                           {"b", false, nullptr, false, nullptr},
                                           {"b", true, nullptr, false, nullptr},
                                           {"B", true, nullptr, false, nullptr}}));
    EXPECT_EQ(tables.FindPackageIndex("a"), 0);
    // Of two rows with the same name the first wins, even though the second is the installed one.
    // Case and trailing blanks count, as the next lookups show.
    EXPECT_EQ(tables.FindPackageIndex("b"), 1);
    EXPECT_EQ(tables.FindPackageIndex("B"), 3);
    EXPECT_EQ(tables.FindPackageIndex("c"), -1);
    EXPECT_EQ(tables.FindPackageIndex("a "), -1);
    EXPECT_EQ(tables.FindPackageIndex(nullptr), -1);
    // Each lookup, whether it found a row or not, must have given back the locks it took on the
    // table.
    EXPECT_EQ(tables.mTable->GetLockCount(), 0);
}

// One question to CheckConflicts: the rows of the table, the package asked about, and whether it
// may be installed. The label only names the case in a failure.
struct ConflictCase {
    const char *label;
    std::vector<RowFacts> rows;
    const char *package;
    bool allowed;
};

class Conflicts : public ::testing::TestWithParam<ConflictCase>
{
};

TEST_P(Conflicts, CheckAgainstInstalledRows)
{
    Tables tables;
    tables.ReplacePackageTable(make_table(GetParam().rows));
    EXPECT_EQ(tables.CheckConflicts(GetParam().package), GetParam().allowed) << GetParam().label;
}

// Conflicts work both ways, but only through installed rows: p is refused if it names one or if
// one names it. The package's own row is not exempt, so p naming itself is refused once it is
// installed and allowed before that. A package without a row is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Values, Conflicts,
    ::testing::Values(ConflictCase{"names an installed package",
                                   {{"p", false, nullptr, false, "a, b"}, {"a", true, nullptr, false, nullptr}},
                                   "p",
                                   false},
                      ConflictCase{"only a longer name is installed",
                                   {{"p", false, nullptr, false, "a, b"}, {"ab", true, nullptr, false, nullptr}},
                                   "p",
                                   true},
                      ConflictCase{"the second name is installed",
                                   {{"p", false, nullptr, false, "a,b"}, {"b", true, nullptr, false, nullptr}},
                                   "p",
                                   false},
                      ConflictCase{"a named package is not installed",
                                   {{"p", false, nullptr, false, "a, b"}, {"a", false, nullptr, false, nullptr}},
                                   "p",
                                   true},
                      ConflictCase{"an installed package names it",
                                   {{"p", false, nullptr, false, nullptr}, {"q", true, nullptr, false, "x, p"}},
                                   "p",
                                   false},
                      ConflictCase{"an uninstalled package names it",
                                   {{"p", false, nullptr, false, nullptr}, {"q", false, nullptr, false, "p"}},
                                   "p",
                                   true},
                      ConflictCase{"names itself, installed",
                                   {{"p", true, "2.0", false, "p"}, {"q", true, nullptr, false, nullptr}},
                                   "p",
                                   false},
                      ConflictCase{"names itself, not installed", {{"p", false, nullptr, false, "p"}}, "p", true},
                      ConflictCase{"no row", {{"q", true, nullptr, false, "x"}}, "p", false},
                      ConflictCase{"no conflicts anywhere",
                                   {{"p", false, nullptr, false, nullptr}, {"q", true, nullptr, false, nullptr}},
                                   "p",
                                   true}));

TEST(PackageTable, CheckConflictsWithoutTableOrName)
{
    Tables tables;
    // False also covers questions that cannot be answered: no table, a null name or an unknown
    // package. Callers cannot read it as proof of a conflict.
    EXPECT_FALSE(tables.CheckConflicts("p"));
    tables.ReplacePackageTable(make_table({{"p", false, nullptr, false, nullptr}}));
    EXPECT_FALSE(tables.CheckConflicts(nullptr));
    EXPECT_TRUE(tables.CheckConflicts("p"));
}

// --- Share count ---

TEST(PackageTable, RetainAndReleaseCountReferences)
{
    // Null passes through both calls, so a holder may retain and release a table that was never
    // set.
    EXPECT_EQ(VxPackageTables::RetainPackageTable(nullptr), nullptr);
    VxPackageTables::ReleasePackageTable(nullptr);
    VxPackageTable *table = VxPackageTables::CreatePackageTable();
    EXPECT_EQ(*table->GetRefCountAddress(), 1);
    EXPECT_EQ(VxPackageTables::RetainPackageTable(table), table);
    EXPECT_EQ(*table->GetRefCountAddress(), 2);
    PackageInfoRecord row = make_row("a", true, nullptr, false);
    // The icon serves as a witness: GetObjectType tells from outside whether the handle is still
    // alive, and so whether the rows were freed, without touching the table.
    row.icon = CreateBitmap(32, 32, 1, 32, nullptr);
    ASSERT_NE(row.icon, nullptr);
    // The local row keeps its copy of the handle value, which is still there to be asked about
    // after the table is gone.
    ASSERT_TRUE(table->AppendRow(row));
    // Goes from 2 references to 1, so the rows and the icon must survive.
    VxPackageTables::ReleasePackageTable(table);
    EXPECT_EQ(*table->GetRefCountAddress(), 1);
    EXPECT_EQ(GetObjectType(row.icon), static_cast<DWORD>(OBJ_BITMAP)) << "freed with a reference left";
    EXPECT_STREQ(table->Lock(0)->package, "a");
    table->Unlock();
    VxPackageTables::ReleasePackageTable(table);
    // Only the handle value is used here; after the last release the table pointer must not be
    // followed, not even to read the count.
    EXPECT_EQ(GetObjectType(row.icon), 0u) << "the last release deletes the icon";
}

// Two holders release at the same moment: exactly one frees (the icon deleted once, no double free).
TEST(PackageTable, ReleaseRaceFreesExactlyOnce)
{
    // Repeated because the two releases overlap only by chance in a single round.
    for (int round = 0; round < 300; ++round) {
        VxPackageTable *table = VxPackageTables::CreatePackageTable();
        // Makes two references, one for each thread to give up.
        VxPackageTables::RetainPackageTable(table);
        PackageInfoRecord row = make_row("a", true, nullptr, false, "b");
        row.icon = CreateBitmap(4, 4, 1, 32, nullptr);
        ASSERT_TRUE(table->AppendRow(row));
        std::atomic<int> ready{0};
        auto release = [&] {
            ready.fetch_add(1);
            // Each thread adds itself and spins until both have arrived, which brings the two
            // releases as close together as possible.
            while (ready.load() < 2) {
            }
            VxPackageTables::ReleasePackageTable(table);
        };
        std::thread first(release);
        std::thread second(release);
        first.join();
        second.join();
        ASSERT_EQ(GetObjectType(row.icon), 0u) << "round " << round;
    }
}

// The installer checks conflicts while the manager replaces its table and the controller sorts the one it
// holds: every answer is the one the (identical) tables give, and no table is read after it is freed.
TEST(PackageTable, CheckConflictsWhileTablesAreReplacedAndSorted)
{
    // Chosen so that the answers do not depend on row order: "p" is refused because it names the
    // installed "a", and "q" is allowed because it names nothing and no row names it.
    const std::vector<RowFacts> rows = {{"z", true, nullptr, false, "y"},
                                        {"p", false, nullptr, false, "a"},
                                        {"q", false, nullptr, false, nullptr},
                                        {"a", true, nullptr, false, nullptr},
                                        {"m", true, nullptr, false, nullptr}};
    Tables tables;
    tables.ReplacePackageTable(make_table(rows));
    std::atomic<bool> stop{false};
    // Wrong answers are counted and checked once after the joins, rather than reported from inside
    // the loop.
    std::atomic<int> wrong{0};
    std::thread checker([&] {
        while (!stop.load()) {
            wrong += tables.CheckConflicts("p") ? 1 : 0;
            wrong += tables.CheckConflicts("q") ? 0 : 1;
            wrong += tables.FindPackageIndex("missing") == -1 ? 0 : 1;
        }
    });
    std::thread sorter([&] {
        bool up = false;
        while (!stop.load()) {
            // The retained reference keeps this table alive while the main thread replaces it, so
            // the sort may run on a table that is no longer the current one.
            VxPackageTable *held = tables.RetainCurrentPackageTable();
            // The direction flips each round, so sorting the same table again still has rows to
            // move.
            up = !up;
            if (held != nullptr) {
                // The unary plus turns each captureless lambda into a plain function pointer.
                // Without it the two branches would have different closure types and the
                // conditional would not compile.
                held->SortRows(
                    up ? +[](const PackageInfoRecord &a,
                             const PackageInfoRecord &b) { return std::string(a.package) < std::string(b.package); }
                       : +[](const PackageInfoRecord &a, const PackageInfoRecord &b) {
                             return std::string(a.package) > std::string(b.package);
                         });
            }
            VxPackageTables::ReleasePackageTable(held);
        }
    });
    for (int i = 0; i < 400; ++i) {
        // Drops the manager's reference to the previous table, which must live on until the sorter
        // or checker has finished with it.
        tables.ReplacePackageTable(make_table(rows));
    }
    // Set before the joins, as both threads loop until they see it.
    stop = true;
    checker.join();
    sorter.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
