// The enumerator of dependency trees: groups of available candidates per name, strides and the count.
#include "package_library/database/tree_generator.h"

#include <limits>
#include <map>
#include <string>

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// Part 3.107 multiplies in plain 64-bit arithmetic, so a list with many groups wrapped to a small (or
// zero) total and the enumeration stopped early or never started; the product stops at the largest value.
std::uint64_t saturating_product(std::uint64_t left, std::uint64_t right)
{
    if (left != 0 && right > kLargest / left) {
        return kLargest;
    }
    return left * right;
}

} // namespace

tree_generator::tree_generator(const install_list_t& packages) : f_packages(packages)
{
    // One slot per name in the order the names first appear; a name's slot collects its available items.
    std::map<std::string, std::size_t> slot_of_name;
    std::vector<std::vector<std::size_t>> slots;
    for (std::size_t position = 0; position < f_packages.size(); ++position) {
        install_item_t& item = f_packages[position];
        const auto inserted = slot_of_name.emplace(item.get_name(), slots.size());
        if (inserted.second) {
            slots.emplace_back();
        }
        if (item.get_type() == package_type_available) {
            slots[inserted.first->second].push_back(position);
        }
    }
    for (std::vector<std::size_t>& slot : slots) {
        if (!slot.empty()) {
            f_groups.push_back(std::move(slot));
        }
    }

    f_strides.assign(f_groups.size(), 1);
    for (std::size_t group = f_groups.size(); group > 1; --group) {
        f_strides[group - 2] = saturating_product(f_strides[group - 1], f_groups[group - 1].size());
    }
    f_total = f_groups.empty() ? 1 : saturating_product(f_strides.front(), f_groups.front().size());
}

void tree_generator::next_tree(install_list_t& tree)
{
    if (f_counter >= f_total) {
        tree.clear();
        return;
    }
    tree = f_packages;
    for (std::size_t group = 0; group < f_groups.size(); ++group) {
        const std::vector<std::size_t>& members = f_groups[group];
        const std::uint64_t kept = (f_counter / f_strides[group]) % members.size();
        for (std::size_t member = 0; member < members.size(); ++member) {
            if (member != kept) {
                tree[members[member]].set_type(package_type_invalid);
            }
        }
    }
    ++f_counter;
}
