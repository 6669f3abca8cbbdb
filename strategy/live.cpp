// Live play: one session at the casino table, driven through the host. The
// progression from round to round is the rules' (rules/live.hpp); here is
// the host's work around it: its operations, the placing of chips, the
// records and the mail.
#include "entries.hpp"
#include "host.hpp"
#include "py_args.hpp"
#include "py_iter.hpp"
#include "rules/live.hpp"
#include "settings.hpp"
#include "staking.hpp"

#include <cstdint>
#include <utility>

namespace tolvane {

using pyref::append;
using pyref::for_each;
using pyref::integer;
using pyref::item;
using pyref::list_of;
using pyref::repeat_times;
using pyref::take;
using pyref::text;
using pyref::to_int;
using pyref::unpack2;

namespace {

// Every pause of live play, each named after where it falls; time.sleep
// gets them as the rules write them (the light-table pause as the int 7).
namespace pause {
constexpr Pause between_light_table_messages = Pause::whole(7);
constexpr Pause between_centre_clicks = Pause::of(0.01);
constexpr Pause after_repeat = Pause::of(0.1);
constexpr Pause after_dozen_chip = Pause::of(0.05);
constexpr Pause after_newest_pair_chip = Pause::of(0.05);
constexpr Pause after_pair_chip = Pause::of(0.1);
constexpr Pause before_double_at_stake_us = Pause::of(0.5);
constexpr Pause after_double = Pause::of(0.5);
}  // namespace pause

Num dozen(const OwnedRef& d) { return Num::from(d.get()); }

// The rule calls of live play, by name in the module, with the settings as
// the host gave them.
struct LiveCalls {
    const Namespace& ns;

    Num amount_per_dozen(const Num& step) const { return call_amount_per_dozen(ns, step); }
    Num bet_amount_per_step(const Num& step) const { return call_bet_amount_per_step(ns, step); }
    Num min_profit_net_on_step(const Num& step) const { return call_min_profit_net_on_step(ns, step); }
    Num conservative_step(const Num& base_unit, const Num& delta) const {
        return call_conservative_step(ns, base_unit, delta);
    }
    bool dozen_won(const Num& result, const OwnedRef& first, const OwnedRef& second) const {
        const Num got = call_get_dozen(ns, result);
        return eq(got, dozen(first)) || eq(got, dozen(second));
    }
    Num profit_on_step(const Num& result, const OwnedRef& first, const OwnedRef& second, const Covered& covered,
                       const Num& step) const {
        return call_profit_on_step(ns, result, dozen(first), dozen(second), covered, step);
    }
    bool conservative(const OwnedRef& mode) const {
        OwnedRef conservative = text("Conservative");
        return py_eq(mode.get(), conservative.get());
    }
    // `switch_after != 0 and cons_losses % switch_after == 0`
    bool switch_due(const OwnedRef& switch_after, const Num& losses) const {
        OwnedRef zero = integer(0);
        if (!py_ne(switch_after.get(), zero.get())) return false;
        OwnedRef count = losses.object();
        OwnedRef rest = take(PyNumber_Remainder(count.get(), switch_after.get()));
        return py_eq(rest.get(), zero.get());
    }
    // `[a, b] == [c, d]`
    bool same_pair(const OwnedRef& a, const OwnedRef& b, const OwnedRef& c, const OwnedRef& d) const {
        OwnedRef in_force = list_of({a.get(), b.get()});
        OwnedRef other = list_of({c.get(), d.get()});
        return py_eq(in_force.get(), other.get());
    }
    void cover(const Num& step, const OwnedRef& first, const OwnedRef& second, Covered& covered) const {
        covered = call_winning_numbers(ns, step, dozen(first), dozen(second));
    }
};

using LiveState = tolvane::LiveState<NumKind, Covered, OwnedRef>;

// One session of live play (the simulator's session is another).
class LiveSession {
public:
    LiveSession(PyObject* self, PyObject* casino, PyObject* table, PyObject* currency, PyObject* base_unit,
                PyObject* initial_balance, PyObject* goal, PyObject* max_loss, PyObject* number,
                PyObject* to_addr, PyObject* version, PyObject* live_stats)
        : ns_(self),
          host_(ns_, casino, table, currency, version),
          base_unit_obj_(base_unit),
          base_unit_(Num::from(base_unit)),
          initial_balance_in_(initial_balance),
          goal_in_(goal),
          max_loss_in_(max_loss),
          settings_(OwnedRef::dup(number)),
          to_addr_(to_addr),
          live_stats_(live_stats) {}

    OwnedRef play() {
        // A base unit that stakes nothing would play, or search the
        // conservative step, for ever: refused before the settings are used.
        require_positive_base_unit("Tolvane_Strategy", base_unit_);
        set_up();
        pyref::Interruptible<> rounds;
        while (loop_test()) {
            rounds.tick();
            play_round();
        }
        return finish();
    }

private:
    // ---- set-up ----------------------------------------------------------------------

    void set_up() {
        OwnedRef zero = integer(0);
        if (py_eq(settings_.get(), zero.get())) settings_ = settings_from_saved_form(ns_);
        PlaySettings<OwnedRef> settings;
        settings.first_before = item(settings_.get(), 0);
        settings.second_before = item(settings_.get(), 1);
        settings.switch_after = item(settings_.get(), 2);
        settings.first_after = item(settings_.get(), 3);
        settings.second_after = item(settings_.get(), 4);
        settings.mode = item(settings_.get(), 5);

        start_ = clock();
        {
            OwnedRef pyautogui = ns_.bound(B_pyautogui);
            OwnedRef size = call_attr(pyautogui.get(), Id::size);
            auto [width, height] = unpack2(size.get());
            screen_width_ = std::move(width);
            screen_height_ = std::move(height);
        }

        spins_ = take(PyList_New(0));
        balances_ = take(PyList_New(0));
        s_ = live::live_start<NumKind, Covered>(calls(), base_unit_, Num::from(initial_balance_in_),
                                                Num::from(goal_in_), Num::from(max_loss_in_), settings, [&] {
                                                    OwnedRef max_bets = host_.max_bets();
                                                    return Num::from(item(max_bets.get(), 5));
                                                });

        light_table_wait();
        if (pyref::truth(live_stats_)) open_graph();
    }

    OwnedRef clock() const {
        OwnedRef time = ns_.bound(B_time);
        return call_attr(time.get(), Id::time);
    }

    Num stake(const Num& units) const { return live::stake<NumKind>(s_, units); }

    void light_table_wait() {
        bool mute_called = false;
        bool message_told = false;
        pyref::Interruptible<> polling;
        while (host_.is_light()) {
            polling.tick();
            if (!mute_called) {
                host_.mute();
                mute_called = true;
            }
            if (!message_told) {
                host_.speak_message();
                host_.sleep(pause::between_light_table_messages);
                host_.speak_message();
                message_told = true;
            }
        }
    }

    void open_graph() {
        {
            OwnedRef module = ns_.bound(B_Live_Graph);
            OwnedRef cls = attr(module.get(), Id::LiveGraph);
            OwnedRef title = text("Live Stats");
            OwnedRef strategy = text("Tolvane");
            OwnedRef icon = text("assets/Ostrel_logo.ico");
            OwnedRef balance = s_.initial_balance.object();
            live_graph_ = pyref::call(cls.get(), title.get(), strategy.get(), icon.get(), balance.get());
        }
        OwnedRef update = attr(live_graph_.get(), Id::update_graph);
        OwnedRef strategy = text("Tolvane");
        OwnedRef zero = integer(0);
        OwnedRef xs = list_of({zero.get()});
        OwnedRef balance = s_.initial_balance.object();
        OwnedRef ys = list_of({balance.get()});
        pyref::call(update.get(), strategy.get(), xs.get(), ys.get(), zero.get());
        call_attr(live_graph_.get(), Id::keep_alive);
    }

    // ---- the rounds ------------------------------------------------------------------

    LiveCalls calls() const { return LiveCalls{ns_}; }

    bool loop_test() { return live::playing<NumKind>(s_, calls()); }

    // The graph object, as the local variable it is in the loop.
    PyObject* graph() const {
        if (!live_graph_) {
            pyref::raise(PyExc_UnboundLocalError,
                         "cannot access local variable 'live_graph' where it is not associated with a value");
        }
        return live_graph_.get();
    }

    void update_graph(const Num& stake) {
        PyObject* g = graph();
        OwnedRef update = attr(g, Id::update_graph);
        OwnedRef strategy = text("Tolvane");
        OwnedRef amount = stake.object();
        pyref::call(update.get(), strategy.get(), spins_.get(), balances_.get(), amount.get());
        call_attr(g, Id::keep_alive);
    }

    void click_centre() {
        host_.click_at([&] {
            OwnedRef two = integer(2);
            OwnedRef x = take(PyNumber_TrueDivide(screen_width_.get(), two.get()));
            OwnedRef y = take(PyNumber_TrueDivide(screen_height_.get(), two.get()));
            return std::pair{std::move(x), std::move(y)};
        });
    }

    void play_round() {
        if (host_.can_I_bet()) {
            append(spins_.get(), sub(spin_, Num::of(1)).object());
            append(balances_.get(), s_.balance.object());
            if (pyref::truth(live_stats_)) update_graph(s_.bet_amount);
            click_centre();
            host_.sleep(pause::between_centre_clicks);
            click_centre();
            place_bets();
        }
        live::pay<NumKind>(s_, calls());
        if (!host_.bet_time_closed()) return;
        if (!host_.can_I_bet()) return;
        spin_ = iadd(spin_, Num::of(1));
        OwnedRef result = host_.result_check();
        live::settle<NumKind>(s_, calls(), Num::from(result.get()));
    }

    // ---- placing the bets ------------------------------------------------------------

    // A repeat of the last bets adds what the plan's own rules (never a
    // replaced function) add from the step before: the rise on each dozen,
    // and either the pairs the step adds, or, where it adds none, the rise
    // on every pair.
    void place_bets() {
        const Num& step = s_.step;
        if (s_.repeat_after_win) {
            host_.click_at_repeat(s_.initial_balance.object().get());
            return;
        }
        if (eq(step, Num::of(1))) {
            place_on_dozens([&] { return stake(amount_per_dozen(Num::of(1))); });
            return;
        }
        if (s_.repeat) {
            host_.click_at_repeat(s_.initial_balance.object().get());
            host_.sleep(pause::after_repeat);
            place_on_dozens([&] { return stake(rules::dozen_rise<NumKind>(step)); });
            if (rules::adds_pairs<NumKind>(step)) {
                place_on_newest_pairs([&] { return stake(rules::amount_per_split<NumKind>(step)); });
            } else {
                place_on_every_pair([&] { return stake(rules::pair_rise<NumKind>(step)); });
            }
            return;
        }
        place_fresh();
    }

    // `Ostrel.find_best_combination(casino, table, currency, amount, version).items()`
    template <class Amount>
    OwnedRef chip_breakdown(Amount&& amount) {
        OwnedRef counts = host_.find_best_combination([&] { return amount().object(); });
        return call_attr(counts.get(), Id::items);
    }

    // For each (base_unit_1, count) of a breakdown: select the chip, then body(count).
    template <class Amount, class Body>
    void with_each_chip(Amount&& amount, Body&& body) {
        OwnedRef entries = chip_breakdown(amount);
        for_each(entries.get(), [&](PyObject* entry) {
            auto [chip, count] = unpack2(entry);
            select_chip([&] { return chip; });
            body(count.get());
        });
    }

    template <class Chip>
    void select_chip(Chip&& chip) {
        OwnedRef balance = s_.balance.object();
        OwnedRef initial = s_.initial_balance.object();
        host_.click_at_base_unit(chip, balance.get(), initial.get());
    }

    template <class Amount>
    void place_on_dozens(Amount&& amount) {
        with_each_chip(amount, [&](PyObject* count) {
            repeat_times(count, [&] {
                host_.click_on_twelve(s_.first_dozen.get());
                host_.sleep(pause::after_dozen_chip);
            });
            repeat_times(count, [&] {
                host_.click_on_twelve(s_.second_dozen.get());
                host_.sleep(pause::after_dozen_chip);
            });
        });
    }

    OwnedRef pairs() {
        return call_winning_pairs(ns_, s_.step, dozen(s_.first_dozen), dozen(s_.second_dozen));
    }

    // A pair is a split bet on two adjacent numbers, a cheval in the host's
    // words (click_on_cheval).
    template <class Amount>
    void place_on_every_pair(Amount&& amount) {
        with_each_chip(amount, [&](PyObject* count) {
            OwnedRef all = pairs();
            for_each(all.get(), [&](PyObject* split) {
                repeat_times(count, [&] {
                    host_.click_on_cheval(split);
                    host_.sleep(pause::after_pair_chip);
                });
            });
        });
    }

    template <class Amount>
    void place_on_newest_pairs(Amount&& amount) {
        with_each_chip(amount, [&](PyObject* count) {
            OwnedRef split1 = item(pairs().get(), -1);
            OwnedRef split2 = item(pairs().get(), -2);
            repeat_times(count, [&] {
                host_.click_on_cheval(split1.get());
                host_.sleep(pause::after_newest_pair_chip);
            });
            repeat_times(count, [&] {
                host_.click_on_cheval(split2.get());
                host_.sleep(pause::after_newest_pair_chip);
            });
        });
    }

    OwnedRef placement_plan() {
        return host_.optimize_bet_placement([&] {
            OwnedRef n = call_get_number_splits(ns_, s_.step).object();
            const Num splits = call_get_number_splits(ns_, s_.step);
            OwnedRef total = mul(splits, stake(call_amount_per_split(ns_, s_.step))).object();
            return std::pair{std::move(n), std::move(total)};
        });
    }

    void place_fresh() {
        OwnedRef answer = placement_plan();
        OwnedRef old_way = text("Old way");
        if (py_eq(answer.get(), old_way.get())) {
            place_on_every_pair([&] { return stake(call_amount_per_split(ns_, s_.step)); });
        } else {
            answer = placement_plan();
            auto [bets, doubles] = unpack2(answer.get());
            place_plan(bets.get(), doubles.get());
        }
        place_on_dozens([&] { return stake(call_amount_per_dozen(ns_, s_.step)); });
    }

    void place_plan(PyObject* bets, PyObject* doubles) {
        const Py_ssize_t n = PyObject_Size(bets);
        if (n < 0) pyref::raise();
        OwnedRef zero = integer(0);
        OwnedRef stake_us = text("Stake_us");
        pyref::Interruptible<> loop;
        for (Py_ssize_t i = 0; i < n; ++i) {
            loop.tick();
            if (py_ne(item(bets, i).get(), zero.get())) {
                select_chip([&] { return item(bets, i); });
                OwnedRef all = pairs();
                for_each(all.get(), [&](PyObject* split) {
                    host_.click_on_cheval(split);
                    host_.sleep(pause::after_pair_chip);
                });
            }
            if (py_ne(item(doubles, i).get(), zero.get())) {
                repeat_times(item(doubles, i).get(), [&] {
                    if (py_eq(host_.casino(), stake_us.get())) host_.sleep(pause::before_double_at_stake_us);
                    host_.click_at_double(s_.initial_balance.object().get());
                    host_.sleep(pause::after_double);
                });
            }
        }
    }

    // ---- the end ---------------------------------------------------------------------

    OwnedRef finish() {
        append(spins_.get(), spin_.object());
        append(balances_.get(), s_.balance.object());
        if (pyref::truth(live_stats_)) update_graph(Num::of(0));
        OwnedRef result = text(outcome_name(live::outcome<NumKind>(s_)));

        OwnedRef end = clock();
        OwnedRef total_time = host_.format_time([&] {
            OwnedRef elapsed = take(PyNumber_Subtract(end.get(), start_.get()));
            return to_int(elapsed.get());
        });
        OwnedRef formatted_date;
        {
            OwnedRef datetime = ns_.bound(B_datetime);
            OwnedRef current_date = call_attr(datetime.get(), Id::now);
            OwnedRef pattern = text("%d/%m/%Y");
            formatted_date = call_attr(current_date.get(), Id::strftime, pattern.get());
        }

        host_.save_balance(spins_.get());
        host_.save_balance(balances_.get());

        OwnedRef strategy = text("Tolvane");
        OwnedRef initial = s_.initial_balance.object();
        OwnedRef goal = s_.goal.object();
        OwnedRef balance = s_.balance.object();
        {
            OwnedRef record = list_of({formatted_date.get(), host_.casino(), strategy.get(), base_unit_obj_,
                                       initial.get(), goal.get(), balance.get(), result.get(), total_time.get()});
            host_.save_data(record.get());
        }
        OwnedRef sender = text(TOLVANE_SENDER_ADDRESS);
        host_.send_email(to_addr_, result.get(), base_unit_obj_, initial.get(), balance.get(), goal.get(),
                         total_time.get(), strategy.get(), sender.get());
        if (pyref::truth(live_stats_)) call_attr(graph(), Id::run);
        return OwnedRef::dup(Py_None);
    }

    Namespace ns_;
    Host host_;
    PyObject* base_unit_obj_;
    Num base_unit_;
    PyObject* initial_balance_in_;
    PyObject* goal_in_;
    PyObject* max_loss_in_;
    OwnedRef settings_;  // the six settings, passed as `number` or read from the saved form
    PyObject* to_addr_;
    PyObject* live_stats_;

    OwnedRef start_, screen_width_, screen_height_;
    LiveState s_{};
    Num spin_ = Num::of(1);
    OwnedRef spins_, balances_;
    OwnedRef live_graph_;
};

}  // namespace

PyObject* py_Tolvane_Strategy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        const auto [casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr,
                    version, live_stats] = pyref::bind(params::Tolvane_Strategy, args, nargs, kwnames);
        LiveSession session(self, casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
                            to_addr, version, live_stats);
        return session.play();
    });
}

}  // namespace tolvane
