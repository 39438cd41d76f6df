/*
 * Keeps the depth and step counts of an evaluation: a refused level is not taken, while steps are
 * added before the comparison and stay counted.
 */
#include "package_library/metadata/expr_budget.h"

namespace libexpr {

bool evaluation_budget::enter()
{
    if (f_depth >= max_depth) {
        return false;
    }
    if (f_depth == 0) {
        f_steps = 0;
    }
    ++f_depth;
    return true;
}

void evaluation_budget::leave()
{
    --f_depth;
}

bool evaluation_budget::spend(std::uint64_t steps)
{
    f_steps += steps;
    return f_steps <= max_steps;
}

} // namespace libexpr
