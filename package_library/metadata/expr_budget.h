// The work allowed to one evaluation: nesting depth, steps and text size, shared by the
// evaluations and field expansions nested in one another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace libexpr {

// Counts the levels and steps taken since the outermost level was entered; the caller that finds
// the budget spent throws its own exception.
class evaluation_budget {
public:
    // Levels of parsing and expanding open at once, whichever evaluator or field file opened them;
    // a level takes at most about 4.5 KB of stack (a level of parentheses).
    static constexpr int max_depth = 150;
    // Steps of one outermost evaluation: a token or a byte handled is one step.
    static constexpr std::uint64_t max_steps = 16u * 1024 * 1024;
    // Bytes of one text made while evaluating or expanding.
    static constexpr std::size_t max_text_size = 1024 * 1024;

    // Takes one level; false (nothing taken) when max_depth levels are open. Entering the
    // outermost level starts a new count of steps.
    bool enter();
    // Gives back a level taken by enter().
    void leave();
    // Counts steps; false once the total since the outermost level passes max_steps.
    bool spend(std::uint64_t steps);

    int depth() const { return f_depth; }

private:
    int f_depth = 0;
    std::uint64_t f_steps = 0;
};

// Gives back one level of the budget when it goes out of scope; made after a successful enter().
class budget_level {
public:
    explicit budget_level(evaluation_budget& budget) : f_budget(budget) {}
    ~budget_level() { f_budget.leave(); }
    budget_level(const budget_level&) = delete;
    budget_level& operator=(const budget_level&) = delete;

private:
    evaluation_budget& f_budget;
};

} // namespace libexpr
