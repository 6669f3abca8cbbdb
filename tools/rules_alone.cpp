// The rules built and played on their own, with no interpreter: `make test`
// compiles this with no Python include path, so a rules header that pulled
// in Python.h would fail it. Plays live rounds and simulated spins over the
// fast kind with the rules alone, on a fixed run of numbers.
#include "rules/live.hpp"
#include "rules/session.hpp"

#include <cstdio>
#include <cstring>

using namespace tolvane;

namespace {

int next_number(unsigned& seed) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % 37u);
}

const char* live_session(unsigned seed, std::int64_t mode) {
    using K = FastMoney;
    LiveState<K, Rows, std::int64_t> s{};
    const LiveRulesAloneCalls<K> calls{};
    s.base_unit = {0.5, false};
    s.initial_balance = s.initial_balance_1 = s.balance = K::of(300);
    s.max_loss = K::of(150);
    s.goal = K::of(20);
    s.max_dozen = K::of(500);
    s.reset_bet = money<K>(K::of(10), s.base_unit);
    s.step = K::first_step();
    s.cons_losses = K::no_steps();
    s.first_dozen = s.first_dozen_before_switch = 1;
    s.second_dozen = s.second_dozen_before_switch = 2;
    s.first_dozen_after_switch = 2;
    s.second_dozen_after_switch = 3;
    s.switch_after = 2;
    s.mode = mode;
    s.bet_amount = live::stake<K>(s, K::units(calls.bet_amount_per_step(s.step)));
    while (live::playing<K>(s, calls)) {
        live::pay<K>(s, calls);
        live::settle<K>(s, calls, std::int64_t{next_number(seed)});
    }
    return outcome_name(live::outcome<K>(s));
}

bool simulated_session(unsigned seed) {
    using K = FastMoney;
    SessionState<K> s{};
    s.base_unit = K::of(1);
    s.initial_balance = s.initial_balance_1 = s.balance = K::of(1000);
    s.max_loss = K::of(300);
    s.goal = K::of(40);
    s.reset_bet = money<K>(K::of(10), s.base_unit);
    s.bet_amount = K::mul(K::of(10), s.base_unit);
    s.step = K::first_step();
    while (session::more(s)) session::spin(s, RulesAloneCalls{}, std::int64_t{next_number(seed)});
    return session::reached(s);
}

}  // namespace

int main() {
    // Both ends must be reached, or the run played nothing worth building.
    int won = 0, lost = 0, reached = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const char* name = live_session(seed, seed % 2 ? kConservativeMode : 0);
        won += std::strcmp(name, "Won") == 0;
        lost += std::strcmp(name, "Lost") == 0;
        reached += simulated_session(seed);
    }
    std::printf("rules alone: live sessions %d won, %d lost of 200; simulated %d reached of 200\n", won, lost,
                reached);
    return won > 0 && lost > 0 && reached > 0 && reached < 200 ? 0 : 1;
}
