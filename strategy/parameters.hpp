// Every entry function's parameters, in the order the host passes them: the
// one list that both the argument binding and the text signatures read.
#pragma once

#include "py_args.hpp"

namespace tolvane::params {

using pyref::Signature;

inline constexpr Signature<1> read_data_from_file{"read_data_from_file", {"file_path"}};
inline constexpr Signature<1> process_data{"process_data", {"data"}};
inline constexpr Signature<1> get_dozen{"get_dozen", {"result"}};
inline constexpr Signature<1> get_column{"get_column", {"result"}};
inline constexpr Signature<1> get_number_splits{"get_number_splits", {"step"}};
inline constexpr Signature<3> winning_numbers{"winning_numbers", {"step", "first_dozen", "second_dozen"}};
inline constexpr Signature<3> winning_pairs{"winning_pairs", {"step", "first_dozen", "second_dozen"}};
inline constexpr Signature<1> amount_per_dozen{"amount_per_dozen", {"step"}};
inline constexpr Signature<1> amount_per_split{"amount_per_split", {"step"}};
inline constexpr Signature<1> bet_amount_per_step{"bet_amount_per_step", {"step"}};
inline constexpr Signature<5> profit_on_step{
    "profit_on_step", {"result", "first_dozen", "second_dozen", "winning_numbers", "step"}};
inline constexpr Signature<1> min_profit_net_on_step{"min_profit_net_on_step", {"step"}};
inline constexpr Signature<2> conservative_step{"conservative_step", {"base_unit", "delta"}};
inline constexpr Signature<11> Tolvane_Strategy{
    "Tolvane_Strategy",
    {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number", "to_addr",
     "version", "liveStats"}};
inline constexpr Signature<4> Tolvane_Simulator{"Tolvane_Simulator",
                                                {"base_unit", "initial_balance", "goal", "max_loss"}};
inline constexpr Signature<6> Tolvane_Percentage{
    "Tolvane_Percentage", {"base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked"}};
inline constexpr Signature<7> Tolvane_Optimal_Base_Unit{
    "Tolvane_Optimal_Base_Unit", {"casino", "table", "currency", "initial_balance", "goal", "max_loss", "username"}};

}  // namespace tolvane::params
