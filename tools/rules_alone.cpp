// The rules built and played on their own, with no interpreter: `make test`
// compiles this with no Python include path, so a rules header that pulled
// in Python.h would fail it. Plays live rounds and simulated spins over the
// fast kind with the rules alone, on a fixed run of numbers: the same round
// in both sessions' plays.
#include "rules/live.hpp"
#include "rules/number_groups.hpp"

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

// Every pair's groups at every step that covers something new: together all
// 37 numbers, each once, and each number settling as its group's number does.
bool groups_settle_alike() {
    const LiveRulesAloneCalls<FastMoney> calls{};
    for (std::int64_t first = 1; first <= 3; ++first) {
        for (std::int64_t second = 1; second <= 3; ++second) {
            for (std::int64_t step = 1; step <= 10; ++step) {
                Rows covered;
                calls.cover(step, first, second, covered);
                const NumberGroups g = number_groups(first, second, covered);
                std::uint64_t seen = 0;
                for (int i = 0; i < g.size; ++i) {
                    const auto settled = [&](std::int64_t n) {
                        const bool won = calls.dozen_won(n, first, second);
                        return won ? calls.profit_on_step(n, first, second, covered, step) : -1;
                    };
                    const std::uint64_t numbers = g.items[i].numbers;
                    if ((seen & numbers) != 0 || !((numbers >> g.items[i].number) & 1u)) return false;
                    seen |= numbers;
                    for (int n = 0; n <= 36; ++n) {
                        if (((g.items[i].numbers >> n) & 1u) && settled(n) != settled(g.items[i].number)) {
                            std::printf("number %d settles unlike its group's %d: pair %lld, %lld, step %lld\n", n,
                                        g.items[i].number, static_cast<long long>(first),
                                        static_cast<long long>(second), static_cast<long long>(step));
                            return false;
                        }
                    }
                }
                if (seen != (std::uint64_t{1} << 37) - 1) return false;
            }
        }
    }
    return true;
}

}  // namespace

int main() {
    if (!conservative_steps_match() || !groups_settle_alike()) return 1;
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
