/*
 * Writes dependency graphs with output_tree() and compares the Graphviz text with the exact nodes
 * and edges expected. The graphs go to the current folder under a name made from the graph's
 * number, so the fixture moves into a temporary folder and back. The first line carries the
 * creation time and is cut off before comparing. Where Graphviz is installed, its dot program must
 * accept the file as well.
 */
#include "package_library/database/didize_install.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/deb_fixture.h"
#include "tests/support/install_items.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the graph output with the current folder in a folder of its own.
class GraphOutput : public test_support::database_test {
protected:
    void SetUp() override
    {
        database_test::SetUp();
        char previous[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, previous);
        // The old folder is stored before the switch, because TearDown() also runs when the
        // ASSERT_TRUE below fails.
        f_previous = previous;
        ASSERT_TRUE(SetCurrentDirectoryA(f_graphs.path().c_str()));
    }
    // Leaving the folder here, before the members are destroyed, lets f_graphs be removed; Windows
    // does not remove a process's current folder.
    void TearDown() override { SetCurrentDirectoryA(f_previous.c_str()); }
    // The file's text after its first line (the creation time) and the empty line ctime's line feed makes.
    std::string graph_after_date(const std::string& name) const
    {
        const std::string text = test_support::read_file(f_graphs.file(name));
        EXPECT_EQ(text.rfind("// created by zodu on ", 0), 0u);
        const std::size_t end = text.find("\n\n");
        // Without the empty line the whole text is returned, so the comparison fails and shows
        // what was written.
        return end == std::string::npos ? text : text.substr(end + 2);
    }
    // Graphviz's own reader accepts the file, when the machine has it (Debian's graphviz package).
    void expect_dot_accepts(const std::string& name) const
    {
        // 77 is the script's own answer for a machine without dot; the check is then passed over
        // instead of failing.
        const auto r = test_support::run_host_shell("command -v dot >/dev/null || exit 77; dot -Tsvg '" +
                                                    test_support::linux_path(f_graphs.file(name)) + "' >/dev/null");
        if (r.exit_code != 77) {
            EXPECT_EQ(r.exit_code, 0) << r.output;
        }
    }
    install_item_t item(const std::string& name, const std::string& version, package_type_t type,
                        const std::string& extra = "")
    {
        return test_support::repository_item(&f_db, name, version, type, extra);
    }

    test_support::temp_dir f_graphs;
    std::string f_previous;
    didize_install f_install{&f_db};
};

// One edge to every entry of the name whose version matches; none to an entry of another version.
TEST_F(GraphOutput, NodesAndEdgesOfATree)
{
    // The position in the list gives the node number. lib has no version, so app points to n1 and
    // n2; cli (>= 2.0) leaves out n3, which is 1.0, and reaches n4. An item's kind does not hold
    // back an edge here: n4 is INVALID and still gets one.
    install_list_t tree = {item("app", "1.0", package_type_explicit, "Depends: lib, cli (>= 2.0)\n"),
                           item("lib", "1.0", package_type_installed), item("lib", "2.0", package_type_available),
                           item("cli", "1.0", package_type_available), item("cli", "2.0", package_type_invalid)};
    f_install.output_tree(1, tree, "no implied packages");
    EXPECT_EQ(graph_after_date("install-graph-1.dot"),
              "digraph {\nrankdir=BT;\nlabel=\"Packager Dependency Graph (no implied packages)\";\n"
              "n0 [label=\"app (exp)\\n1.0\",shape=box,color=black]; // EXPLICIT\n"
              "n0 -> n1;\nn0 -> n2;\nn0 -> n4;\n"
              "n1 [label=\"lib (ins)\\n1.0\",shape=box,color=black]; // INSTALLED\n"
              "n2 [label=\"lib (avl)\\n2.0\",shape=ellipse,color=\"#cccccc\"]; // AVAILABLE\n"
              "n3 [label=\"cli (avl)\\n1.0\",shape=ellipse,color=\"#cccccc\"]; // AVAILABLE\n"
              "n4 [label=\"cli (inv)\\n2.0\",shape=ellipse,color=red]; // INVALID\n"
              "}\n");
    expect_dot_accepts("install-graph-1.dot");

    // A later graph of the same number replaces the file.
    tree.erase(tree.begin() + 1, tree.end());
    // app still has both dependencies, but with no entry of those names left in the list no edge
    // is written.
    f_install.output_tree(1, tree, "no choices");
    EXPECT_EQ(graph_after_date("install-graph-1.dot"),
              "digraph {\nrankdir=BT;\nlabel=\"Packager Dependency Graph (no choices)\";\n"
              "n0 [label=\"app (exp)\\n1.0\",shape=box,color=black]; // EXPLICIT\n"
              "}\n");
}

TEST_F(GraphOutput, EveryKindHasItsNode)
{
    // The loop below uses the package_type_t value as index, so the rows must stay in the order of
    // that type's values from explicit to directory, and a new kind needs a row at its place.
    const char* const expected[] = {
        "n0 [label=\"pkg (exp)\\n1.0\",shape=box,color=black]; // EXPLICIT\n",
        "n1 [label=\"pkg (imp)\\n1.0\",shape=box,color=\"#aa5500\"]; // IMPLICIT\n",
        "n2 [label=\"pkg (avl)\\n1.0\",shape=ellipse,color=\"#cccccc\"]; // AVAILABLE\n",
        "n3 [label=\"pkg (not)\\n1.0\",shape=box,color=\"#cccccc\"]; // NOT INSTALLED\n",
        "n4 [label=\"pkg (ins)\\n1.0\",shape=box,color=black]; // INSTALLED\n",
        "n5 [label=\"pkg (upk)\\n1.0\",shape=ellipse,color=red]; // UNPACKED\n",
        "n6 [label=\"pkg (cfg)\\n1.0\",shape=box,color=purple]; // CONFIGURE\n",
        "n7 [label=\"pkg (upg)\\n1.0\",shape=box,color=blue]; // UPGRADE\n",
        "n8 [label=\"pkg (iup)\\n1.0\",shape=box,color=blue]; // UPGRADE IMPLICIT\n",
        "n9 [label=\"pkg (dwn)\\n1.0\",shape=box,color=orange]; // DOWNGRADE\n",
        "n10 [label=\"pkg (inv)\\n1.0\",shape=ellipse,color=red]; // INVALID\n",
        "n11 [label=\"pkg (same)\\n1.0\",shape=ellipse,color=black]; // SAME\n",
        "n12 [label=\"pkg (old)\\n1.0\",shape=ellipse,color=black]; // OLDER\n",
        "n13 [label=\"pkg (dir)\\n1.0\",shape=ellipse,color=\"#aa5500\"]; // DIRECTORY\n",
    };
    install_list_t tree;
    std::string nodes;
    for (int type = package_type_explicit; type <= package_type_directory; ++type) {
        // The items are made without a Depends field, so the output is nodes alone, without edges.
        tree.push_back(item("pkg", "1.0", static_cast<package_type_t>(type)));
        nodes += expected[type];
    }
    f_install.output_tree(0, tree, "tree with repositories");
    EXPECT_EQ(graph_after_date("install-graph-0.dot"),
              "digraph {\nrankdir=BT;\nlabel=\"Packager Dependency Graph (tree with repositories)\";\n" + nodes +
                  "}\n");
    expect_dot_accepts("install-graph-0.dot");
}

} // namespace
