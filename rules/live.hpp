// One round of play, written once over a money kind (kinds.hpp): the loop's
// test, the stake paid, and the move after the winning number (a win that
// makes a new high starts over, a conservative win drops to the step that
// wins back the gap, any other win repeats the bets; a loss steps up and may
// switch the pair of dozens), and how the session ended. Two sessions play it:
// live play at the table, which adds the host's work around it (its
// operations, the placing of chips, the records and the mail), and the
// simulated session, live play's round with less of it (SimulatedPlay). Their
// set-up and the stake after a reset are here too.
#pragma once

#include "staking.hpp"

namespace tolvane {

// How a session plays the round. Live play: every rule of it. The simulated
// session: its dozens fixed at 1 and 2, no switch, no table limit, never
// "Conservative", the stake paid as held (its first stake is left unrounded),
// and two results, the goal reached ("Won") or not ("Lost").
struct LivePlay {
    static constexpr bool restakes = true;       // each stake worked out afresh when paid, and charged rounded
    static constexpr bool table_limited = true;  // the loop test heeds the table's limit on a dozen
    static constexpr bool switches = true;       // losses in a row may switch the pair of dozens
    static constexpr bool conservative = true;   // the mode may be "Conservative"
    static constexpr bool four_outcomes = true;  // "Won", "Lost", "Tied" or "Table Limit"
};
struct SimulatedPlay {
    static constexpr bool restakes = false;
    static constexpr bool table_limited = false;
    static constexpr bool switches = false;
    static constexpr bool conservative = false;
    static constexpr bool four_outcomes = false;
};

// `Setting` holds one of the six settings as given (the strategy module: the
// host's objects; the rules alone and the simulated session: plain ints);
// `Covered` the numbers the splits cover: Rows with the rules alone, or
// whatever a replaced winning_numbers returned in the strategy module. A
// field a play never uses keeps its default.
template <class K, class Covered, class Setting, class Play = LivePlay>
struct LiveState {
    using V = typename K::V;
    using play = Play;
    V base_unit;
    V initial_balance;    // never changes: the goal and the loss limit count from it
    V initial_balance_1;  // the high-water mark: a win that reaches it starts over at step 1
    V balance;
    V max_loss;
    V goal;
    V max_dozen;   // the table's limit on one dozen
    V bet_amount;  // the stake of the step in play
    V reset_bet;   // the stake after a reset, where the kind keeps it (K::keeps_reset_stake)
    typename K::Step step;
    typename K::Step cons_losses;  // losses in a row, for the switch of the pair
    Covered straight_up_numbers;   // covered by the splits of the step in play
    // The pair in force, the pairs before and after a switch, the losses
    // between two switches (0: never), the mode ("Conservative" or not).
    Setting first_dozen, second_dozen;
    Setting first_dozen_before_switch, second_dozen_before_switch;
    Setting first_dozen_after_switch, second_dozen_after_switch;
    Setting switch_after, mode;
    bool repeat = false;            // the next bets repeat the last and add the step's rise
    bool repeat_after_win = false;  // the next bets repeat the last as they were
};

// The simulated session's state: live play's, played as SimulatedPlay.
template <class K, class Covered = Rows>
using SimulatedState = LiveState<K, Covered, std::int64_t, SimulatedPlay>;

// Live play's six settings as given, for its set-up.
template <class Setting>
struct PlaySettings {
    Setting first_before, second_before, switch_after, first_after, second_after, mode;
};

enum class Outcome { Won, Lost, Tied, TableLimit };

inline const char* outcome_name(Outcome o) noexcept {
    switch (o) {
        case Outcome::Won: return "Won";
        case Outcome::Lost: return "Lost";
        case Outcome::Tied: return "Tied";
        default: return "Table Limit";
    }
}

namespace live {

// The stake and the gain of a number of units.
template <class K, class S>
typename K::V stake(const S& s, const typename K::V& units) {
    return money<K>(units, s.base_unit);
}
template <class K, class S>
typename K::V gain(const S& s, const typename K::V& units) {
    return money<K>(s.base_unit, units);
}

// The units of the plan's first step (10), with the rules alone: the
// simulated session's first stake and every session's stake after a reset.
inline std::int64_t first_step_units() {
    const rules::IntCalls<rules::RulesAlone> alone{};
    return alone.bet_amount_per_step(1);
}

// The stake after a reset: the first step's units as money. Live play works
// its stake out afresh when it pays, so there this is what the loop test and
// the outcome see of it.
template <class K>
typename K::V reset_stake_of(const typename K::V& base_unit) {
    return money<K>(K::of(first_step_units()), base_unit);
}

// Held in the state by a kind that keeps it; worked out when a reset needs it
// by one whose arithmetic the interpreter could see (NumKind), as it would.
template <class K, class S>
typename K::V reset_stake(const S& s) {
    if constexpr (K::keeps_reset_stake) return s.reset_bet;
    else return reset_stake_of<K>(s.base_unit);
}

// The simulated session's start: the balances and the limits rounded as the
// simulator rounds them, its dozens 1 and 2, and its first stake the first
// step's units times the base unit, left unrounded.
template <class K, class Covered = Rows>
SimulatedState<K, Covered> simulated_start(const typename K::V& base_unit, const typename K::V& initial_balance,
                                           const typename K::V& goal, const typename K::V& max_loss) {
    SimulatedState<K, Covered> s{};
    s.base_unit = base_unit;
    s.initial_balance = K::round2(initial_balance);
    s.initial_balance_1 = s.initial_balance;
    s.balance = K::round2(s.initial_balance);
    s.max_loss = K::round2(max_loss);
    s.goal = K::round2(goal);
    s.bet_amount = K::mul(K::of(first_step_units()), base_unit);
    if constexpr (K::keeps_reset_stake) s.reset_bet = reset_stake_of<K>(base_unit);
    s.step = K::first_step();
    s.cons_losses = K::no_steps();
    s.first_dozen = s.first_dozen_before_switch = s.first_dozen_after_switch = kFirstDozen;
    s.second_dozen = s.second_dozen_before_switch = s.second_dozen_after_switch = kSecondDozen;
    return s;
}

// Live play's start, in live play's order: the settings as given, the
// balances and the limits rounded, then the table's limit on a dozen (asked
// of `table_limit()`, where live play asks the host), then the first stake,
// the plan's money for step 1 through `calls`.
template <class K, class Covered, class Setting, class Calls, class TableLimit>
LiveState<K, Covered, Setting> live_start(const Calls& calls, const typename K::V& base_unit,
                                          const typename K::V& initial_balance, const typename K::V& goal,
                                          const typename K::V& max_loss, const PlaySettings<Setting>& settings,
                                          TableLimit&& table_limit) {
    LiveState<K, Covered, Setting> s{};
    s.first_dozen_before_switch = settings.first_before;
    s.second_dozen_before_switch = settings.second_before;
    s.switch_after = settings.switch_after;
    s.first_dozen_after_switch = settings.first_after;
    s.second_dozen_after_switch = settings.second_after;
    s.mode = settings.mode;
    s.base_unit = base_unit;
    s.initial_balance = K::round2(initial_balance);
    s.initial_balance_1 = K::round2(s.initial_balance);
    s.balance = K::round2(s.initial_balance);
    s.max_loss = K::round2(max_loss);
    s.goal = K::round2(goal);
    if constexpr (K::keeps_reset_stake) s.reset_bet = reset_stake_of<K>(base_unit);
    s.step = K::first_step();
    s.cons_losses = K::no_steps();
    s.first_dozen = s.first_dozen_before_switch;
    s.second_dozen = s.second_dozen_before_switch;
    s.max_dozen = table_limit();
    s.bet_amount = stake<K>(s, K::units(calls.bet_amount_per_step(s.step)));
    return s;
}

// The loop's test: the stake fits into the loss limit, the goal is not
// reached, and, at a table, the step's stake on a dozen stays within its limit.
template <class K, class S, class Calls>
bool playing(const S& s, const Calls& calls) {
    if (!K::ge(s.balance, K::add(K::sub(s.initial_balance, s.max_loss), s.bet_amount))) return false;
    if (!K::lt(s.balance, K::add(s.initial_balance, s.goal))) return false;
    if constexpr (!S::play::table_limited) {
        (void)calls;
        return true;
    } else {
        return K::le(K::round2(K::units(calls.amount_per_dozen(s.step))), s.max_dozen);
    }
}

// The stake is paid when the bets are placed: live play works it out afresh
// from the step and charges it rounded; the simulated session pays it as held.
template <class K, class S, class Calls>
void pay(S& s, const Calls& calls) {
    if constexpr (S::play::restakes) {
        s.bet_amount = stake<K>(s, K::units(calls.bet_amount_per_step(s.step)));
        s.balance = K::round2(K::sub(s.balance, K::round2(s.bet_amount)));
    } else {
        (void)calls;
        s.balance = K::round2(K::sub(s.balance, s.bet_amount));
    }
}

// The rest of a won round from the units the winning bets give back, their
// stakes included. The new balance is worked out before the state changes,
// so that a kind that leaves there leaves the state as it was.
template <class K, class S, class Calls>
void won(S& s, const Calls& calls, const typename K::V& gross) {
    s.balance = K::round2(K::add(s.balance, gain<K>(s, gross)));
    if (K::ge(s.balance, s.initial_balance_1)) {
        s.initial_balance_1 = s.balance;
        s.step = K::first_step();
        s.bet_amount = reset_stake<K>(s);
        s.repeat = false;
        s.repeat_after_win = false;
        return;
    }
    if constexpr (S::play::conservative) {
        const typename K::V delta = K::round2(K::sub(s.initial_balance_1, s.balance));
        if (calls.conservative(s.mode) &&
            K::lt(delta, gain<K>(s, K::units(calls.min_profit_net_on_step(s.step))))) {
            s.step = K::steps(calls.conservative_step(s.base_unit, delta));
            s.repeat = false;
            s.repeat_after_win = false;
            return;
        }
    } else {
        (void)calls;
    }
    s.repeat_after_win = true;
}

// The rest of a lost round from the units of the step it has reached.
template <class K, class S, class Calls>
void lost(S& s, const Calls& calls, const typename K::V& units) {
    s.bet_amount = stake<K>(s, units);
    s.repeat_after_win = false;
    if constexpr (S::play::switches) {
        if (!calls.switch_due(s.switch_after, s.cons_losses)) {
            s.repeat = true;
            return;
        }
        s.repeat = false;
        if (calls.same_pair(s.first_dozen, s.second_dozen, s.first_dozen_after_switch,
                            s.second_dozen_after_switch)) {
            s.first_dozen = s.first_dozen_before_switch;
            s.second_dozen = s.second_dozen_before_switch;
        } else {
            s.first_dozen = s.first_dozen_after_switch;
            s.second_dozen = s.second_dozen_after_switch;
        }
    } else {
        (void)calls;
        s.repeat = true;
    }
}

// The numbers the next step covers.
template <class K, class S, class Calls>
void cover(S& s, const Calls& calls) {
    calls.cover(s.step, s.first_dozen, s.second_dozen, s.straight_up_numbers);
}

// The move after a round's winning number, and the numbers the next step
// covers. After the rule call of each branch the rest goes through
// K::handing_over: a kind that cannot hold the call's answer hands it over,
// and the kind that takes over goes on from there (resume).
template <class K, class S, class Calls, class Result>
void settle(S& s, const Calls& calls, const Result& result) {
    if (calls.dozen_won(result, s.first_dozen, s.second_dozen)) {
        if constexpr (S::play::switches) s.cons_losses = K::no_steps();
        const auto gross =
            calls.profit_on_step(result, s.first_dozen, s.second_dozen, s.straight_up_numbers, s.step);
        K::handing_over(Phase::Won, gross, [&] { won<K>(s, calls, K::units(gross)); });
    } else {
        if constexpr (S::play::switches) s.cons_losses = K::step_up(s.cons_losses);
        s.step = K::step_up(s.step);
        const auto units = calls.bet_amount_per_step(s.step);
        K::handing_over(Phase::Lost, units, [&] { lost<K>(s, calls, K::units(units)); });
    }
    cover<K>(s, calls);
}

// The rest of a round handed over at `phase` with its rule call's answer, in
// the kind that takes over, on the state as the other kind left it.
template <class K, class S, class Calls, class Answer>
void resume(S& s, const Calls& calls, Phase phase, const Answer& answer) {
    if (phase == Phase::Won) won<K>(s, calls, K::units(answer));
    else lost<K>(s, calls, K::units(answer));
    cover<K>(s, calls);
}

// How the session ended, once the loop's test has failed.
template <class K, class S>
Outcome outcome(const S& s) {
    if (K::ge(s.balance, K::add(s.initial_balance, s.goal))) return Outcome::Won;
    if constexpr (!S::play::four_outcomes) {
        return Outcome::Lost;
    } else {
        if (K::lt(s.balance, K::add(K::sub(s.initial_balance, s.max_loss), K::round2(s.bet_amount))) &&
            K::ne(s.balance, s.initial_balance)) {
            return Outcome::Lost;
        }
        if (K::eq(s.balance, s.initial_balance)) return Outcome::Tied;
        return Outcome::TableLimit;
    }
}

}  // namespace live

// The round's rule calls with no namespace, for a solve of sessions on their
// own, live or simulated: winning numbers 0 to 36, steps below
// limits::kModerateStep, the settings as ints (dozens 1 to 3, the mode
// kConservativeMode or another int). Where live play would raise or leave
// those ranges, LeavesKind.
constexpr std::int64_t kConservativeMode = 1;

template <class K>
struct LiveRulesAloneCalls {
    rules::IntCalls<rules::RulesAlone> alone{};

    static std::int64_t moderate(std::int64_t step) {
        if (!IntKind::holds(step)) throw LeavesKind{};
        return step;
    }
    std::int64_t amount_per_dozen(std::int64_t step) const { return alone.amount_per_dozen(moderate(step)); }
    std::int64_t bet_amount_per_step(std::int64_t step) const { return alone.bet_amount_per_step(moderate(step)); }
    std::int64_t min_profit_net_on_step(std::int64_t step) const {
        return alone.min_profit_net_on_step(moderate(step));
    }
    bool dozen_won(std::int64_t result, std::int64_t first, std::int64_t second) const noexcept {
        const std::int64_t got = dozen_of(result);
        return got == first || got == second;
    }
    std::int64_t profit_on_step(std::int64_t result, std::int64_t first, std::int64_t second, const Rows& covered,
                                std::int64_t step) const {
        return rules::profit_on_step<IntKind>(alone, result, first, second, covered, moderate(step));
    }
    std::int64_t conservative_step(const typename K::V& base_unit, const typename K::V& delta) const {
        return rules::conservative_step_alone<K>(base_unit, delta);
    }
    bool conservative(std::int64_t mode) const noexcept { return mode == kConservativeMode; }
    bool switch_due(std::int64_t switch_after, std::int64_t losses) const noexcept {
        return switch_after != 0 && losses % switch_after == 0;
    }
    bool same_pair(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) const noexcept {
        return a == c && b == d;
    }
    void cover(std::int64_t step, std::int64_t first, std::int64_t second, Rows& covered) const {
        if (step == 1) {
            covered.clear();
            return;
        }
        const detail::RowOrder* order = nullptr;
        std::int64_t missing = 0;
        if (!row_order_of(first, second, order, missing)) throw LeavesKind{};
        covered.assign_rows(*order, moderate(step));
    }
};

}  // namespace tolvane
