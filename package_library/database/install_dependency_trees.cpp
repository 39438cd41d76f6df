// The dependency trees of the install validation: trimming the candidates (conflicts, the walk from the
// explicit packages), verifying a tree, and the choice of the best tree among the combinations.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "package_library/database/dependency_matching.h"
#include "package_library/database/didize_install.h"
#include "package_library/database/install_dependency_cursor.h"
#include "package_library/database/install_messages.h"
#include "package_library/database/package_database.h"
#include "package_library/database/tree_generator.h"

using zodu_dependencies::dependency_entry;
using zodu_dependencies::dependency_list;
using zodu_filename::uri_filename;
using namespace install_messages;

namespace {

// Kinds a clash can leave in place: it reports them (firm), or kinds it drops (soft).
bool is_firm(package_type_t type)
{
    // Kinds in neither this set nor that of is_soft(), such as invalid, are passed over when
    // trim_packages() looks for clashes.
    switch (type) {
    case package_type_explicit:
    case package_type_installed:
    case package_type_unpacked:
    case package_type_configure:
    case package_type_upgrade:
    case package_type_downgrade:
        return true;
    default:
        return false;
    }
}

// Shares no kind with is_firm(). trim_conflicts() relies on this: each side of a clash has to be
// one or the other, or it throws.
bool is_soft(package_type_t type)
{
    return type == package_type_implicit || type == package_type_available || type == package_type_upgrade_implicit;
}

// The database kinds that decide a dependency in the walk's second phase.
bool is_database_choice(package_type_t type)
{
    // These are the firm kinds without explicit, which the walk has looked up before it comes to
    // the database.
    return type == package_type_installed || type == package_type_unpacked || type == package_type_configure ||
           type == package_type_upgrade || type == package_type_downgrade;
}

// The kinds that satisfy a dependency in a verified tree.
bool satisfies_in_tree(package_type_t type)
{
    // available is left out since a candidate first has to be promoted to implicit, and unpacked
    // because verify_item_dependencies() treats it as a fallback of its own.
    return type == package_type_explicit || type == package_type_implicit || type == package_type_installed ||
           type == package_type_configure || type == package_type_upgrade || type == package_type_upgrade_implicit ||
           type == package_type_downgrade;
}

dependency_list parse_field(install_item_t& item, const std::string& field)
{
    return zodu_dependencies::parse_dependency_list(item.get_field(field));
}

std::string text_of(const dependency_entry& dependency)
{
    return dependency.dependency_text(true);
}

// One level of the walk: the item, where its dependencies stand, and the candidate search of one.
struct walk_frame {
    explicit walk_frame(std::size_t item) : entry(item) {}
    // The item's index in f_packages, and so in f_walked and on_path too.
    std::size_t entry;
    dependency_cursor cursor;
    // The third phase, resumed after each candidate's walk.
    bool searching = false;
    // The next place to look at in the list from positions_of(), not an index in f_packages.
    std::size_t candidate = 0;
    // Candidates taken so far for the current dependency; two or more mean that there is a choice
    // between trees.
    int taken = 0;
    // Set when an installed or upgrade item of the name was passed; it silences the message for a
    // dependency that took no candidate.
    bool noted = false;
    // The database entry whose version did not match, or SIZE_MAX for none.
    std::size_t incompatible = SIZE_MAX;
};

// One level of the verification: the item and where its dependencies stand; resumed after the
// verification of the candidate it promoted, which satisfied its current dependency.
struct verify_frame {
    explicit verify_frame(std::size_t item) : entry(item) {}
    // The item's index in the tree under verification.
    std::size_t entry;
    // Worked out once when the frame is made, so that settle() can tell whether build fields are
    // legal here.
    bool source = false;
    dependency_cursor cursor;
    // Set before the promoted candidate's frame goes on top, and read once this frame is on top
    // again.
    bool resumed = false;
};

} // namespace

// Gives the positions of the items of one name, in ascending order, from an index that is rebuilt
// when the number of items differs from that of the last build. Types may change in between, as
// callers read them from the list, but new names at an unchanged size would go unnoticed. The
// reference holds until the next rebuild. The tree functions apply these positions to the trees as
// well, so a tree must keep each item at the index it has in f_packages.
const std::vector<std::size_t>& didize_install::positions_of(const std::string& name)
{
    if (f_positions_size != f_packages.size()) {
        f_positions_by_name.clear();
        for (std::size_t i = 0; i < f_packages.size(); ++i) {
            if (f_packages[i].get_type() != package_type_directory) {
                f_positions_by_name[f_packages[i].get_name()].push_back(i);
            }
        }
        f_positions_size = f_packages.size();
    }
    // Static, so that a reference to it can be returned for an unknown name.
    static const std::vector<std::size_t> none;
    const auto found = f_positions_by_name.find(name);
    return found == f_positions_by_name.end() ? none : found->second;
}

// First tries to do without the repositories; they are read only when a dependency is still open.
// What the walk in trim_packages() finds then decides between verifying the one list in place and
// trying combinations.
void didize_install::validate_dependencies()
{
    const bool graphs = (zodu_output::registered_debug_mask() & debug_graphs) != 0;
    // Both 0 and 1 end here: after 0 the explicit items need nothing more, after 1 an error has
    // been reported. The trimming still runs, for the conflicts and the walk through the
    // dependencies.
    if (find_explicit_dependencies() != 2) {
        if (graphs) {
            output_tree(1, f_packages, "no implied packages");
        }
        trim_packages();
        return;
    }
    // Comes before trim_packages(), because the walk can take only candidates that are in the list
    // by then.
    read_repository_packages();
    if (graphs) {
        output_tree(0, f_packages, "tree with repositories");
    }
    trim_packages();
    // No dependency took more than one candidate, so f_packages is the only tree. verify_tree()
    // works on it directly, and the candidates it promotes to implicit stay so in the final list.
    if (!f_tree_has_choices) {
        missing_list_t missing;
        if (!verify_tree(f_packages, missing)) {
            validation_message(
                zodu_output::log("could not create a complete tree, some dependencies are missing, or in "
                                 "conflict, or have incompatible versions (see --debug 4)"),
                zodu_output::level_error);
        }
        if (graphs) {
            output_tree(1, f_packages, "no choices");
        }
        return;
    }
    enumerate_trees();
}

// Only the names the walk took as candidates vary between the trees: trees that differ elsewhere keep
// the same packages and never change the choice, and grouping every name with candidates makes the
// number of trees practically endless for repositories that keep several versions. Too many trees is
// an error.
void didize_install::enumerate_trees()
{
    const bool graphs = (zodu_output::registered_debug_mask() & debug_graphs) != 0;
    tree_generator generator(f_packages, &f_candidate_names);
    if (generator.total() > tree_limit) {
        // A total of UINT64_MAX, 18446744073709551615, is not printed as an exact count: the text
        // says more than the number just below it, which holds for that value and for anything
        // larger.
        validation_message(zodu_output::log("the dependencies leave %1 combinations of candidate packages to examine, "
                                            "more than the limit of %2;; add the packages you want to your command "
                                            "line to narrow the choice."),
                           zodu_output::level_error)
            .add_argument(generator.total() == UINT64_MAX ? std::string("more than 18446744073709551614")
                                                          : std::to_string(generator.total()))
            .add_argument(std::to_string(tree_limit));
        return;
    }
    install_list_t best;
    install_list_t tree;
    for (;;) {
        generator.next_tree(tree);
        // An empty tree marks the end of the combinations.
        if (tree.empty()) {
            break;
        }
        // A fresh list for each tree, so that what one combination lacks does not weigh on the
        // next.
        missing_list_t missing;
        // This changes types in tree, so a tree copied to best below already has its promoted
        // packages marked as implicit.
        const bool verified = verify_tree(tree, missing);
        if (graphs) {
            output_tree(static_cast<std::int32_t>(generator.counter()), tree,
                        verified ? "verified tree" : "failed tree");
        }
        if (!verified) {
            continue;
        }
        // The first verified tree becomes the best. A later one that keeps the same packages is
        // dropped without a comparison, so it cannot raise the error for similar trees.
        if (best.empty()) {
            best = tree;
        } else if (!trees_are_equivalent(tree, best)) {
            // 1 means that tree is the better one, 0 that neither is; other results leave best as
            // it is. The error for 0 does not end the loop, and the earlier tree stays the best.
            const int order = compare_trees(tree, best);
            if (order == 1) {
                best = tree;
            } else if (order == 0) {
                validation_message(zodu_output::log("found two trees that are considered similar. This means the "
                                                    "computer cannot choose between two implicit dependencies. You "
                                                    "will have to add dependencies to your command line to resolve "
                                                    "the issue."),
                                   zodu_output::level_error);
            }
        }
    }
    // Kept apart from the case below: here not even one tree came out, whereas an empty best after
    // that means that trees were tried and none was verified.
    if (generator.counter() == 0) {
        throw std::logic_error("somehow the very first tree cannot be built properly!?");
    }
    if (best.empty()) {
        validation_message(zodu_output::log("could not create a complete tree, some dependencies are missing"),
                           zodu_output::level_error);
        return;
    }
    // Done after the loop, because verify_tree() takes its positions from f_packages while the
    // trees are tried.
    f_packages = std::move(best);
}

// Resets what the walk gathers, then trims in two passes. Conflicts are settled for the whole list
// before the first walk, so that a candidate dropped by a conflict is no longer available when the
// walk looks for one. The walks share f_walked, so an item reached from two explicit packages is
// gone through once.
void didize_install::trim_packages()
{
    f_tree_has_choices = false;
    f_tree_max_depth = 0;
    f_candidate_names.clear();
    f_walked.assign(f_packages.size(), false);
    for (std::size_t i = 0; i < f_packages.size(); ++i) {
        const package_type_t type = f_packages[i].get_type();
        if (type == package_type_explicit) {
            // An explicit package is checked against the other kinds too, the remaining items only
            // against explicit ones. Two candidates that conflict with each other therefore both
            // stay, and the clash is left to the verification of a tree that promotes both.
            trim_conflicts(f_packages, i, false);
        } else if (is_firm(type) || is_soft(type)) {
            trim_conflicts(f_packages, i, true);
        }
    }
    for (std::size_t i = 0; i < f_packages.size(); ++i) {
        if (f_packages[i].get_type() == package_type_explicit) {
            trim_available(i);
        }
    }
}

// Settles the Conflicts and Breaks of one item against the items of the packages they name. A soft
// item in a clash becomes invalid; two firm ones stay and are reported. An explicit package in
// conflict with an available one thus drops it without a message, while a conflict with an
// installed one gives a message.
void didize_install::trim_conflicts(install_list_t& tree, std::size_t index, bool only_explicit)
{
    install_item_t& a = tree[index];
    // Taken before the loops: once a clash has made the item invalid, its remaining entries are
    // still judged by the kind it had at the start.
    const package_type_t role = a.get_type();
    struct relation {
        const char* field;
        const char* message;
        // The number passed to get_option(), whose value sets the level of the message for two
        // firm items.
        std::int32_t option;
        // Also tells the two relations apart: the one without interrupt checks is Breaks.
        bool interrupt;
        const char* tag;
    };
    static const relation relations[] = {
        {"Conflicts", "package %1 is in conflict with %2.", 3, true, "[Conflicts]"},
        {"Breaks", "package %1 breaks %2.", 1, false, "[Breaks]"},
    };
    for (const relation& r : relations) {
        if (!a.has_field(r.field)) {
            continue;
        }
        const bool breaks = !r.interrupt;
        const dependency_list dependencies = parse_field(a, r.field);
        for (std::int32_t d = 0; d < dependencies.entry_count(); ++d) {
            const dependency_entry& dependency = dependencies.entry_at(d);
            for (std::size_t j : positions_of(dependency.package_name())) {
                if (r.interrupt) {
                    f_manager->check_interrupt();
                }
                install_item_t& other = tree[j];
                const package_type_t type = other.get_type();
                // An item does not clash with itself, even if it names its own package.
                if (j == index || (only_explicit && type != package_type_explicit)) {
                    continue;
                }
                // An available item counts only against a firm role, so a promoted candidate does
                // not rule out one that is merely available. An unpacked item can be in conflict
                // but is not considered for Breaks.
                const bool considered = (satisfies_in_tree(type) || type == package_type_unpacked ||
                                         (type == package_type_available && is_firm(role))) &&
                                        !(breaks && type == package_type_unpacked);
                if (!considered || match_dependency_version(dependency, other) != 1) {
                    continue;
                }
                // These two tests guard the sets above: a kind added to satisfies_in_tree() but to
                // neither is_firm() nor is_soft() would otherwise clash without any effect.
                if (!is_firm(type) && !is_soft(type)) {
                    throw std::logic_error(std::string("invalid packages type in trim_conflicts() ") + r.tag);
                }
                if (!is_firm(role) && !is_soft(role)) {
                    throw std::logic_error(std::string("trim_conflicts() called with an unexpected package type ") +
                                           r.tag);
                }
                // Both sides can be dropped: when one implicit item conflicts with another, the
                // two become invalid.
                if (is_soft(type)) {
                    other.set_type(package_type_invalid);
                }
                if (is_soft(role)) {
                    a.set_type(package_type_invalid);
                }
                if (is_firm(type) && is_firm(role)) {
                    validation_message(zodu_output::log(r.message), error_unless(get_option(r.option, 0) != 0),
                                       a.get_filename())
                        .add_quoted_argument(a.get_filename())
                        .add_quoted_argument(other.get_filename());
                }
            }
        }
    }
}

// The walk remembers the items it has finished, so each item is walked once (a walk per path would
// take 2^30 walks for 30 layers of two alternatives), and keeps its path on a stack of its own, so it
// reaches any depth.
void didize_install::trim_available(std::size_t start)
{
    // trim_packages() has sized this already; the test covers a list whose size has changed since.
    if (f_walked.size() != f_packages.size()) {
        f_walked.assign(f_packages.size(), false);
    }
    std::vector<walk_frame> stack;
    std::vector<bool> on_path(f_packages.size(), false);
    // Starts the walk of entry below the current stack (its path): the depth, the circle, the memory.
    auto begin_walk = [&](std::size_t entry) {
        // The start item has depth 0. The maximum only grows between two resets in
        // trim_packages(), so the warning at 1,000 comes at most once for each.
        const std::size_t depth = stack.size();
        if (depth > f_tree_max_depth) {
            f_tree_max_depth = static_cast<std::uint32_t>(depth);
            if (depth == 1000) {
                validation_message(zodu_output::log("tree depth is now 1,000, since we use the processor stack for "
                                                    "validation purposes, it may end up crashing."),
                                   zodu_output::level_warning, f_packages[entry].get_filename());
            }
        }
        // Returning without a new frame is what ends a circle: if a needs b and b needs a, the
        // second arrival at a reports the error, and b goes on with its next dependency.
        if (on_path[entry]) {
            validation_message(zodu_output::log("package %1 depends on itself (circular dependency)."),
                               zodu_output::level_error, f_packages[entry].get_filename())
                .add_quoted_argument(f_packages[entry].get_filename());
            return;
        }
        if (f_walked[entry]) {
            return;
        }
        on_path[entry] = true;
        // Adding a frame can move the stack's storage, so a reference to a frame must not be used
        // after begin_walk(). The loop therefore updates its frame first and fetches it anew on
        // the next round.
        stack.emplace_back(entry);
    };
    begin_walk(start);
    while (!stack.empty()) {
        walk_frame& frame = stack.back();
        install_item_t& x = f_packages[frame.entry];
        const uri_filename& package = x.get_filename();
        const dependency_entry* current = frame.cursor.current(x, f_dependency_fields);
        if (current == nullptr) {
            // Off the path again, the item can be reached by another one without being taken for a
            // circle; f_walked then spares the second walk.
            f_walked[frame.entry] = true;
            on_path[frame.entry] = false;
            stack.pop_back();
            continue;
        }
        // A copy, as the entry itself is valid only until advance(), which some branches call
        // before they are done with the dependency.
        const dependency_entry dependency = *current;
        const std::string& name = dependency.package_name();
        const std::vector<std::size_t>& positions = positions_of(name);
        // On the return from a candidate's walk the first two phases are skipped: they have run
        // for this dependency, and the cursor still stands on it.
        if (!frame.searching) {
            // Explicit packages first: the first of that name decides.
            std::size_t decided = SIZE_MAX;
            for (std::size_t e : positions) {
                f_manager->check_interrupt();
                if (f_packages[e].get_type() == package_type_explicit) {
                    decided = e;
                    break;
                }
            }
            if (decided != SIZE_MAX) {
                // Has to come before begin_walk(), after which frame may be gone. field() keeps
                // its value until the next current(), so the message below still names the field
                // of this dependency.
                frame.cursor.advance();
                install_item_t& e = f_packages[decided];
                if (match_dependency_version(dependency, e) == 1) {
                    begin_walk(decided);
                    continue;
                }
                // The explicit package stays the choice either way; option 5 decides between a
                // warning and an error.
                if (get_option(5, 0) != 0) {
                    validation_message(zodu_output::log("use package %1 which has an incompatible version for "
                                                        "dependency %2 found in field %3."),
                                       zodu_output::level_warning, package)
                        .add_quoted_argument(e.get_filename())
                        .add_quoted_argument(text_of(dependency))
                        .add_argument(f_dependency_fields[frame.cursor.field()]);
                } else {
                    validation_message(zodu_output::log("package %1 depends on %2 with an incompatible version "
                                                        "constraint (%3)."),
                                       zodu_output::level_error, package)
                        .add_quoted_argument(package)
                        .add_quoted_argument(e.get_filename())
                        .add_argument(text_of(dependency));
                }
                // The explicit package decides for this name, so the candidates of that name are
                // ruled out, even one whose version would fit.
                for (std::size_t c : positions) {
                    if (f_packages[c].get_type() == package_type_available) {
                        f_packages[c].set_type(package_type_invalid);
                    }
                }
                continue;
            }
            // Then the database: the first installed, unpacked, configured, upgraded or downgraded entry.
            bool satisfied = false;
            for (std::size_t e : positions) {
                f_manager->check_interrupt();
                install_item_t& entry = f_packages[e];
                if (!is_database_choice(entry.get_type())) {
                    continue;
                }
                if (entry.get_type() == package_type_unpacked) {
                    validation_debug(zodu_output::log("unpacked version of %1 checked for dependency %2, if selected "
                                                      "later, it will fail."),
                                     debug_choices, package)
                        .add_quoted_argument(entry.get_name())
                        .add_quoted_argument(text_of(dependency));
                }
                // A match settles the dependency without a walk of the entry's own dependencies. A
                // mismatch is kept for the message, and the candidates are tried next. Either way
                // the first entry of a database kind ends the loop.
                if (match_dependency_version(dependency, entry) == 1) {
                    satisfied = true;
                } else {
                    frame.incompatible = e;
                }
                break;
            }
            if (satisfied) {
                frame.cursor.advance();
                continue;
            }
            frame.searching = true;
            frame.candidate = 0;
        }
        // Then the candidates, each walked as it is taken.
        bool walking = false;
        while (frame.candidate < positions.size()) {
            // The index moves on before the walk, so the search resumes behind the candidate just
            // walked.
            const std::size_t c = positions[frame.candidate++];
            f_manager->check_interrupt();
            install_item_t& candidate = f_packages[c];
            const package_type_t type = candidate.get_type();
            if (type == package_type_installed || type == package_type_upgrade) {
                frame.noted = true;
                continue;
            }
            if (type != package_type_available) {
                continue;
            }
            // Only the dependencies of an explicit package rule out a candidate by its version
            // here. For another x, a candidate of the wrong version is still taken and walked;
            // verify_item_dependencies() compares the version before it promotes one.
            if (x.get_type() == package_type_explicit && match_dependency_version(dependency, candidate) != 1) {
                validation_debug(zodu_output::log("file %1 does not satisfy dependency %2 because of its version."),
                                 debug_choices, package)
                    .add_quoted_argument(candidate.get_filename())
                    .add_quoted_argument(text_of(dependency));
                candidate.set_type(package_type_invalid);
                continue;
            }
            // Counts even when begin_walk() adds no frame because the candidate was walked before.
            ++frame.taken;
            f_candidate_names.insert(name);
            begin_walk(c);
            walking = true;
            break;
        }
        if (walking) {
            continue;
        }
        // If versions 1.0 and 1.1 of one package are both taken, the count is 2 and
        // enumerate_trees() has to choose between them; with a single candidate this dependency
        // leaves no choice.
        if (frame.taken >= 2) {
            f_tree_has_choices = true;
        } else if (frame.taken == 0 && !frame.noted) {
            // Option 4 changes the wording and the level; the walk goes on with the next
            // dependency in both cases.
            const bool forced = get_option(4, 0) != 0;
            if (frame.incompatible != SIZE_MAX) {
                validation_message(zodu_output::log(forced ? "package %1 depends on %2 which is an installed package "
                                                             "with an incompatible version constraint (%3); it may "
                                                             "still get installed using this tree."
                                                           : "package %1 depends on %2 which is an installed package "
                                                             "with an incompatible version constraint (%3)."),
                                   error_unless(forced), package)
                    .add_quoted_argument(package)
                    .add_quoted_argument(f_packages[frame.incompatible].get_filename())
                    .add_argument(text_of(dependency));
            } else {
                validation_message(zodu_output::log(forced ? "no explicit or implicit package satisfy dependency %1 of "
                                                             "package %2;; it may still get installed using this tree."
                                                           : "no explicit or implicit package satisfy dependency %1 of "
                                                             "package %2."),
                                   error_unless(forced), package)
                    .add_quoted_argument(text_of(dependency))
                    .add_quoted_argument(x.get_name());
            }
        }
        // The search state belongs to one dependency and must be cleared before the cursor moves
        // on, or the next one would skip its first two phases.
        frame.searching = false;
        frame.taken = 0;
        frame.noted = false;
        frame.incompatible = SIZE_MAX;
        frame.cursor.advance();
    }
    if (!stack.empty()) {
        throw std::logic_error("the parents vector is not empty after returning from trim_available()");
    }
}

// Succeeds if the verification of the explicit items adds nothing to missing; entries that were in
// it before do not count. It starts only at explicit items, as candidates are verified when they
// are promoted, and it changes types in tree on the way.
bool didize_install::verify_tree(install_list_t& tree, missing_list_t& missing)
{
    const std::size_t before = missing.size();
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (tree[i].get_type() == package_type_explicit) {
            verify_item_dependencies(tree, i, missing);
        }
    }
    return missing.size() == before;
}

// The verification of a promoted candidate runs at once, before the dependency that promoted it is
// settled; it keeps its levels on a stack of its own so that any chain of promotions fits.
void didize_install::verify_item_dependencies(install_list_t& tree, std::size_t index, missing_list_t& missing)
{
    std::vector<verify_frame> stack;
    auto begin_verify = [&](std::size_t entry) {
        // Conflicts come first, so that an item ruled out by the new one is already invalid when
        // dependencies are matched.
        trim_conflicts(tree, entry, false);
        verify_frame frame(entry);
        frame.source = is_source_package(tree[entry]);
        stack.push_back(std::move(frame));
    };
    // Steps 4 and 5 for the current dependency of frame: reports it or adds it to the missing list.
    auto settle = [&](verify_frame& frame, const dependency_entry& dependency, bool satisfied, bool unpacked_only) {
        // Index 0 is the field open to all packages; the ones behind it are build fields.
        const bool build_field = !frame.source && frame.cursor.field() != 0;
        if (build_field) {
            if (satisfied) {
                validation_message(zodu_output::log("%1 is a binary package and yet it includes build dependencies."),
                                   zodu_output::level_error, uri_filename(tree[frame.entry].get_name()))
                    .add_quoted_argument(tree[frame.entry].get_filename());
            }
            // In a binary package even a satisfied build dependency goes to the missing list,
            // which makes verify_tree() fail the tree.
            if (!unpacked_only) {
                missing.push_back(dependency);
            }
        } else if (!satisfied && !unpacked_only) {
            missing.push_back(dependency);
        }
        // Comes last, because dependency refers to the cursor's current entry, valid only until
        // this call.
        frame.cursor.advance();
    };
    begin_verify(index);
    while (!stack.empty()) {
        verify_frame& frame = stack.back();
        install_item_t& a = tree[frame.entry];
        const dependency_entry* current = frame.cursor.current(a, f_dependency_fields);
        if (current == nullptr) {
            stack.pop_back();
            continue;
        }
        const dependency_entry& dependency = *current;
        // The promoted candidate has been gone through completely. Whatever it lacks is in missing
        // already, so the dependency on it counts as satisfied.
        if (frame.resumed) {
            frame.resumed = false;
            settle(frame, dependency, true, false);
            continue;
        }
        std::size_t unpacked = SIZE_MAX;
        bool satisfied = false;
        std::size_t promoted = SIZE_MAX;
        for (std::size_t j : positions_of(dependency.package_name())) {
            f_manager->check_interrupt();
            install_item_t& entry = tree[j];
            const package_type_t type = entry.get_type();
            // In this switch, continue goes to the next position and break to the test behind the
            // switch, which ends the search on a success.
            switch (type) {
            case package_type_not_installed:
            case package_type_invalid:
            case package_type_same:
            case package_type_older:
            case package_type_directory:
                continue;
            case package_type_unpacked:
                // The first unpacked match is only remembered; an item at a later position that
                // satisfies the dependency outright is preferred.
                if (unpacked == SIZE_MAX && match_dependency_version(dependency, entry) == 1) {
                    unpacked = j;
                }
                continue;
            case package_type_available:
                if (match_dependency_version(dependency, entry) == 1 && accept_implicit_package(tree, j)) {
                    // Set before the candidate's own dependencies are verified: if they lead back
                    // to it, it is found as implicit and can satisfy them, so a circle does not
                    // promote it again.
                    entry.set_type(package_type_implicit);
                    promoted = j;
                }
                break;
            default:
                if (!satisfies_in_tree(type)) {
                    throw std::logic_error("code must have changed because all types that are accepted were handled!");
                }
                // A wrong version does not end the search, as a later position may still match.
                satisfied = match_dependency_version(dependency, entry) == 1;
                break;
            }
            if (satisfied || promoted != SIZE_MAX) {
                break;
            }
        }
        if (promoted != SIZE_MAX) {
            // Written before begin_verify(), which can move the stack's storage and leave frame
            // dangling.
            frame.resumed = true;
            begin_verify(promoted);
            continue;
        }
        bool unpacked_only = false;
        if (!satisfied && unpacked != SIZE_MAX) {
            // With option 2 the unpacked package is marked for configuration and satisfies the
            // dependency. Without it, unpacked_only makes settle() leave the dependency out of the
            // missing list.
            if (get_option(2, 0) != 0) {
                tree[unpacked].set_type(package_type_configure);
                satisfied = true;
            } else {
                unpacked_only = true;
            }
        }
        settle(frame, dependency, satisfied, unpacked_only);
    }
}

// Compares the packages that is_kept_type() accepts, whatever their order. The equal count is
// needed because the lookup runs in one direction: with a and b in tree and a, b and c in best,
// each item of tree is found, but 2 against 3 shows the difference.
bool didize_install::trees_are_equivalent(install_list_t& tree, install_list_t& best)
{
    const auto kept = [](const install_item_t& item) { return is_kept_type(item.get_type()); };
    if (std::count_if(tree.begin(), tree.end(), kept) != std::count_if(best.begin(), best.end(), kept)) {
        return false;
    }
    for (install_item_t& item : tree) {
        if (kept(item) && find_same_package(best.begin(), best.end(), item) == best.end()) {
            return false;
        }
    }
    return true;
}
