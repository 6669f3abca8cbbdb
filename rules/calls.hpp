// The rule functions that rules call by name, in one list. Each caller of the
// rules supplies them: the strategy module by name in its namespace (a
// rebound name is what gets called), the rules alone in plain ints.
#pragma once

namespace tolvane {

// name: the rule function, also the module's function of that name.
#define TOLVANE_RULE_CALLS(X)    \
    X(get_dozen)                 \
    X(get_column)                \
    X(get_number_splits)         \
    X(winning_numbers)           \
    X(amount_per_dozen)          \
    X(amount_per_split)          \
    X(bet_amount_per_step)       \
    X(profit_on_step)            \
    X(min_profit_net_on_step)    \
    X(conservative_step)

enum class Rule : int {
#define TOLVANE_X(name) name,
    TOLVANE_RULE_CALLS(TOLVANE_X)
#undef TOLVANE_X
    COUNT
};

}  // namespace tolvane
