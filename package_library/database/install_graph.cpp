// The Graphviz output of an install list or a candidate tree, for debugging the dependency search.
#include "package_library/database/didize_install.h"

#include <ctime>

#include "package_library/database/dependency_matching.h"
#include "package_library/database/package_database.h"

using memfile::memory_file;
using zodu_filename::uri_filename;

namespace {

// The node line of each kind, by its value; %d the entry's index, then its name and version.
const char* const node_formats[] = {
    "n%d [label=\"%s (exp)\\n%s\",shape=box,color=black]; // EXPLICIT\n",
    "n%d [label=\"%s (imp)\\n%s\",shape=box,color=\"#aa5500\"]; // IMPLICIT\n",
    "n%d [label=\"%s (avl)\\n%s\",shape=ellipse,color=\"#cccccc\"]; // AVAILABLE\n",
    "n%d [label=\"%s (not)\\n%s\",shape=box,color=\"#cccccc\"]; // NOT INSTALLED\n",
    "n%d [label=\"%s (ins)\\n%s\",shape=box,color=black]; // INSTALLED\n",
    "n%d [label=\"%s (upk)\\n%s\",shape=ellipse,color=red]; // UNPACKED\n",
    "n%d [label=\"%s (cfg)\\n%s\",shape=box,color=purple]; // CONFIGURE\n",
    "n%d [label=\"%s (upg)\\n%s\",shape=box,color=blue]; // UPGRADE\n",
    "n%d [label=\"%s (iup)\\n%s\",shape=box,color=blue]; // UPGRADE IMPLICIT\n",
    "n%d [label=\"%s (dwn)\\n%s\",shape=box,color=orange]; // DOWNGRADE\n",
    "n%d [label=\"%s (inv)\\n%s\",shape=ellipse,color=red]; // INVALID\n",
    "n%d [label=\"%s (same)\\n%s\",shape=ellipse,color=black]; // SAME\n",
    "n%d [label=\"%s (old)\\n%s\",shape=ellipse,color=black]; // OLDER\n",
    "n%d [label=\"%s (dir)\\n%s\",shape=ellipse,color=\"#aa5500\"]; // DIRECTORY\n",
};

void write_node(memory_file& graph, int index, install_item_t& item)
{
    const auto type = static_cast<std::size_t>(item.get_type());
    if (type < std::size(node_formats)) {
        graph.printf(node_formats[type], index, item.get_name().c_str(), item.get_version().c_str());
    }
}

// A directory item the caller named: no control data, and no package to load.
bool is_folder_item(const install_item_t& item)
{
    return item.get_type() == package_type_directory && !item.has_control_data();
}

} // namespace

// Every kind is drawn and followed, invalid and available entries included, so that a graph shows all
// candidates and all the dependencies they could meet.
void didize_install::output_tree(std::int32_t number, install_list_t& tree, const std::string& label)
{
    memory_file graph;
    graph.create(memfile::format_other);
    const std::time_t now = std::time(nullptr);
    graph.printf("// created by zodu on %s\ndigraph {\nrankdir=BT;\nlabel=\"Packager Dependency Graph (%s)\";\n",
                 std::ctime(&now), label.c_str());
    for (std::size_t i = 0; i < tree.size(); ++i) {
        f_manager->check_interrupt();
        // A named directory is no package (loading it would fail): its node has no name, version or edge.
        if (is_folder_item(tree[i])) {
            graph.printf(node_formats[package_type_directory], static_cast<int>(i), "", "");
            continue;
        }
        tree[i].load(true);
        write_node(graph, static_cast<int>(i), tree[i]);
        for (const std::string& field : f_dependency_fields) {
            if (!tree[i].has_field(field)) {
                continue;
            }
            const zodu_dependencies::dependency_list dependencies =
                zodu_dependencies::parse_dependency_list(tree[i].get_field(field));
            for (std::int32_t d = 0; d < dependencies.entry_count(); ++d) {
                const zodu_dependencies::dependency_entry& dependency = dependencies.entry_at(d);
                for (std::size_t k = 0; k < tree.size(); ++k) {
                    if (!is_folder_item(tree[k]) && tree[k].get_name() == dependency.package_name() &&
                        match_dependency_version(dependency, tree[k]) == 1) {
                        graph.printf("n%d -> n%d;\n", static_cast<int>(i), static_cast<int>(k));
                    }
                }
            }
        }
    }
    graph.printf("}\n");
    graph.save_file(uri_filename("install-graph-" + std::to_string(number) + ".dot"), false, true);
}
