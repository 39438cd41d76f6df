// The enumerator of dependency trees: every combination of one available candidate per package name.
#pragma once

#include <cstdint>
#include <vector>

#include "package_library/database/install_item.h"

class tree_generator {
public:
    // Copies the list and builds one group per name with available items (positions in list order,
    // groups in the order the names first appear), the strides and the total. Products that do not fit
    // in 64 bits saturate at the largest value instead of wrapping.
    explicit tree_generator(const install_list_t& packages);

    // Fills tree with the next combination (every available item of a group but the kept one invalid)
    // and counts it; empties tree once every combination was produced.
    void next_tree(install_list_t& tree);

    const std::vector<std::vector<std::size_t>>& groups() const { return f_groups; }
    const std::vector<std::uint64_t>& strides() const { return f_strides; }
    // The number of trees produced so far.
    std::uint64_t counter() const { return f_counter; }
    // The number of trees (1 without groups; the largest value when the product does not fit).
    std::uint64_t total() const { return f_total; }

private:
    install_list_t f_packages;
    std::vector<std::vector<std::size_t>> f_groups;
    std::vector<std::uint64_t> f_strides;
    std::uint64_t f_counter = 0;
    std::uint64_t f_total = 1;
};
