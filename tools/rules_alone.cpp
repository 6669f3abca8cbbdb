// The rules built and played on their own, with no interpreter: `make test`
// compiles this with no Python include path, so a rules header that pulled
// in Python.h would fail it. Plays live rounds and simulated spins over the
// fast kind with the rules alone, on a fixed run of numbers: the same round
// in both sessions' plays.
#include "rules/live.hpp"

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
    const LiveRulesAloneCalls<K> calls{};
    const PlaySettings<std::int64_t> settings{1, 2, 2, 2, 3, mode};
    auto s = live::live_start<K, Rows>(calls, {0.5, false}, K::of(300), K::of(20), K::of(150), settings,
                                       [] { return K::of(500); });
    while (live::playing<K>(s, calls)) {
        live::pay<K>(s, calls);
        live::settle<K>(s, calls, std::int64_t{next_number(seed)});
    }
    return outcome_name(live::outcome<K>(s));
}

bool simulated_session(unsigned seed) {
    using K = FastMoney;
    const LiveRulesAloneCalls<K> calls{};
    auto s = live::simulated_start<K>(K::of(1), K::of(1000), K::of(40), K::of(300));
    while (live::playing<K>(s, calls)) {
        live::pay<K>(s, calls);
        live::settle<K>(s, calls, std::int64_t{next_number(seed)});
    }
    return live::outcome<K>(s) == Outcome::Won;
}

// The bisection of the conservative walk against the walk itself, one step
// at a time, for int and float base units and amounts around its answers.
bool conservative_steps_match() {
    using K = FastMoney;
    const rules::IntCalls<rules::RulesAlone> alone{};
    const FastValue base_units[] = {{1, true}, {3, true}, {0.5, false}, {0.07, false}, {2.5, false}};
    for (const FastValue& base_unit : base_units) {
        for (std::int64_t cents = 0; cents <= 3'000'000; cents = cents * 3 / 2 + 7) {
            const FastValue delta{static_cast<double>(cents) / 100, false};
            std::int64_t walked = 1;
            while (K::gt(delta, money<K>(base_unit, K::units(alone.min_profit_net_on_step(walked))))) ++walked;
            if (rules::conservative_step_alone<K>(base_unit, delta) != walked) {
                std::printf("conservative step of %g for %g: bisected %lld, walked %lld\n", delta.v, base_unit.v,
                            static_cast<long long>(rules::conservative_step_alone<K>(base_unit, delta)),
                            static_cast<long long>(walked));
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main() {
    if (!conservative_steps_match()) return 1;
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
