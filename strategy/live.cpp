// Live play: one session at the casino table, driven through the host.
#include "entries.hpp"
#include "host.hpp"
#include "py_args.hpp"
#include "py_iter.hpp"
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

const pyref::Signature<11> kStrategy{
    "Tolvane_Strategy",
    {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number",
     "to_addr", "version", "liveStats"}};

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
          number_(OwnedRef::dup(number)),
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
        if (py_eq(number_.get(), zero.get())) number_ = settings_from_saved_form(ns_);
        first_dozen_before_switch_ = item(number_.get(), 0);
        second_dozen_before_switch_ = item(number_.get(), 1);
        switch_after_ = item(number_.get(), 2);
        first_dozen_after_switch_ = item(number_.get(), 3);
        second_dozen_after_switch_ = item(number_.get(), 4);
        mode_ = item(number_.get(), 5);

        start_ = clock();
        {
            OwnedRef pyautogui = ns_.bound(B_pyautogui);
            OwnedRef size = call_attr(pyautogui.get(), Id::size);
            auto [width, height] = unpack2(size.get());
            screen_width_ = std::move(width);
            screen_height_ = std::move(height);
        }

        initial_balance_ = round2(Num::from(initial_balance_in_));
        // initial_balance_1: the rules' name for the high-water mark, the
        // highest balance so far; a win that reaches it starts over at step 1.
        initial_balance_1_ = round2(initial_balance_);
        balance_ = round2(initial_balance_);
        max_loss_ = round2(Num::from(max_loss_in_));
        goal_ = round2(Num::from(goal_in_));

        first_dozen_ = first_dozen_before_switch_;
        second_dozen_ = second_dozen_before_switch_;
        spins_ = take(PyList_New(0));
        balances_ = take(PyList_New(0));

        OwnedRef max_bets = host_.max_bets();
        max_dozen_ = Num::from(item(max_bets.get(), 5));
        bet_amount_ = stake(call_bet_amount_per_step(ns_, step_));

        light_table_wait();
        if (pyref::truth(live_stats_)) open_graph();
    }

    OwnedRef clock() const {
        OwnedRef time = ns_.bound(B_time);
        return call_attr(time.get(), Id::time);
    }

    // Money of a number of units, as the host rounds it (see staking.hpp).
    Num stake(const Num& units) const { return money(units, base_unit_); }
    Num gain(const Num& units) const { return money(base_unit_, units); }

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
            OwnedRef balance = initial_balance_.object();
            live_graph_ = pyref::call(cls.get(), title.get(), strategy.get(), icon.get(), balance.get());
        }
        OwnedRef update = attr(live_graph_.get(), Id::update_graph);
        OwnedRef strategy = text("Tolvane");
        OwnedRef zero = integer(0);
        OwnedRef xs = list_of({zero.get()});
        OwnedRef balance = initial_balance_.object();
        OwnedRef ys = list_of({balance.get()});
        pyref::call(update.get(), strategy.get(), xs.get(), ys.get(), zero.get());
        call_attr(live_graph_.get(), Id::keep_alive);
    }

    // ---- the rounds ------------------------------------------------------------------

    bool loop_test() {
        if (!ge(balance_, add(sub(initial_balance_, max_loss_), bet_amount_))) return false;
        if (!lt(balance_, add(initial_balance_, goal_))) return false;
        return le(round2(call_amount_per_dozen(ns_, step_)), max_dozen_);
    }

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
            append(balances_.get(), balance_.object());
            if (pyref::truth(live_stats_)) update_graph(bet_amount_);
            click_centre();
            host_.sleep(pause::between_centre_clicks);
            click_centre();
            place_bets();
        }
        bet_amount_ = stake(call_bet_amount_per_step(ns_, step_));
        balance_ = sub(balance_, round2(bet_amount_));
        balance_ = round2(balance_);
        if (!host_.bet_time_closed()) return;
        if (!host_.can_I_bet()) return;
        spin_ = iadd(spin_, Num::of(1));
        OwnedRef result = host_.result_check();
        move_progression(Num::from(result.get()));
        straight_up_numbers_ = call_winning_numbers(ns_, step_, dozen(first_dozen_), dozen(second_dozen_));
    }

    static Num dozen(const OwnedRef& d) { return Num::from(d.get()); }

    void move_progression(const Num& result) {
        const Num got = call_get_dozen(ns_, result);
        if (eq(got, dozen(first_dozen_)) || eq(got, dozen(second_dozen_))) {
            won(result);
        } else {
            lost();
        }
    }

    void won(const Num& result) {
        cons_losses_ = Num::of(0);
        // What profit_on_step gives (the rules' brut_profit): the whole
        // return of the winning bets in units, the stakes on them included.
        const Num gross = call_profit_on_step(ns_, result, dozen(first_dozen_), dozen(second_dozen_),
                                              straight_up_numbers_, step_);
        balance_ = add(balance_, gain(gross));
        balance_ = round2(balance_);
        if (ge(balance_, initial_balance_1_)) {
            initial_balance_1_ = balance_;
            step_ = Num::of(1);
            bet_amount_ = stake(Num::of(10));
            repeat_ = false;
            repeat_after_win_ = false;
            return;
        }
        const Num delta = round2(sub(initial_balance_1_, balance_));
        OwnedRef conservative = text("Conservative");
        if (py_eq(mode_.get(), conservative.get()) &&
            lt(delta, gain(call_min_profit_net_on_step(ns_, step_)))) {
            step_ = call_conservative_step(ns_, base_unit_, delta);
            repeat_ = false;
            repeat_after_win_ = false;
            return;
        }
        repeat_after_win_ = true;
    }

    void lost() {
        cons_losses_ = iadd(cons_losses_, Num::of(1));
        step_ = iadd(step_, Num::of(1));
        bet_amount_ = stake(call_bet_amount_per_step(ns_, step_));
        repeat_after_win_ = false;
        if (switch_due()) {
            repeat_ = false;
            OwnedRef in_force = list_of({first_dozen_.get(), second_dozen_.get()});
            OwnedRef after = list_of({first_dozen_after_switch_.get(), second_dozen_after_switch_.get()});
            if (py_eq(in_force.get(), after.get())) {
                first_dozen_ = first_dozen_before_switch_;
                second_dozen_ = second_dozen_before_switch_;
            } else {
                first_dozen_ = first_dozen_after_switch_;
                second_dozen_ = second_dozen_after_switch_;
            }
            return;
        }
        repeat_ = true;
    }

    bool switch_due() {
        OwnedRef zero = integer(0);
        if (!py_ne(switch_after_.get(), zero.get())) return false;
        OwnedRef losses = cons_losses_.object();
        OwnedRef rest = take(PyNumber_Remainder(losses.get(), switch_after_.get()));
        return py_eq(rest.get(), zero.get());
    }

    // ---- placing the bets ------------------------------------------------------------

    void place_bets() {
        if (repeat_after_win_) {
            host_.click_at_repeat(initial_balance_.object().get());
            return;
        }
        if (eq(step_, Num::of(1))) {
            place_on_dozens([&] { return stake(Num::of(5)); });
            return;
        }
        if (repeat_) {
            host_.click_at_repeat(initial_balance_.object().get());
            host_.sleep(pause::after_repeat);
            if (le(step_, Num::of(9))) {
                place_on_dozens([&] { return stake(Num::of(5)); });
                place_on_newest_pairs();
            } else {
                place_on_dozens([&] { return stake(Num::of(45)); });
                place_on_every_pair([&] { return one_unit(); });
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

    // round(base_unit, 2): one unit's chip amount.
    Num one_unit() const { return round2(base_unit_); }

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
        OwnedRef balance = balance_.object();
        OwnedRef initial = initial_balance_.object();
        host_.click_at_base_unit(chip, balance.get(), initial.get());
    }

    template <class Amount>
    void place_on_dozens(Amount&& amount) {
        with_each_chip(amount, [&](PyObject* count) {
            repeat_times(count, [&] {
                host_.click_on_twelve(first_dozen_.get());
                host_.sleep(pause::after_dozen_chip);
            });
            repeat_times(count, [&] {
                host_.click_on_twelve(second_dozen_.get());
                host_.sleep(pause::after_dozen_chip);
            });
        });
    }

    OwnedRef pairs() { return call_winning_pairs(ns_, step_, dozen(first_dozen_), dozen(second_dozen_)); }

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

    void place_on_newest_pairs() {
        with_each_chip([&] { return one_unit(); }, [&](PyObject* count) {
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
            OwnedRef n = call_get_number_splits(ns_, step_).object();
            const Num splits = call_get_number_splits(ns_, step_);
            OwnedRef total = mul(splits, stake(call_amount_per_split(ns_, step_))).object();
            return std::pair{std::move(n), std::move(total)};
        });
    }

    void place_fresh() {
        OwnedRef answer = placement_plan();
        OwnedRef old_way = text("Old way");
        if (py_eq(answer.get(), old_way.get())) {
            place_on_every_pair([&] { return stake(call_amount_per_split(ns_, step_)); });
        } else {
            answer = placement_plan();
            auto [bets, doubles] = unpack2(answer.get());
            place_plan(bets.get(), doubles.get());
        }
        place_on_dozens([&] { return stake(call_amount_per_dozen(ns_, step_)); });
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
                    host_.click_at_double(initial_balance_.object().get());
                    host_.sleep(pause::after_double);
                });
            }
        }
    }

    // ---- the end ---------------------------------------------------------------------

    const char* outcome() {
        if (ge(balance_, add(initial_balance_, goal_))) return "Won";
        if (lt(balance_, add(sub(initial_balance_, max_loss_), round2(bet_amount_))) &&
            ne(balance_, initial_balance_)) {
            return "Lost";
        }
        if (eq(balance_, initial_balance_)) return "Tied";
        return "Table Limit";
    }

    OwnedRef finish() {
        append(spins_.get(), spin_.object());
        append(balances_.get(), balance_.object());
        if (pyref::truth(live_stats_)) update_graph(Num::of(0));
        OwnedRef result = text(outcome());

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
        OwnedRef initial = initial_balance_.object();
        OwnedRef goal = goal_.object();
        OwnedRef balance = balance_.object();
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
    OwnedRef number_;
    PyObject* to_addr_;
    PyObject* live_stats_;

    OwnedRef first_dozen_before_switch_, second_dozen_before_switch_, switch_after_;
    OwnedRef first_dozen_after_switch_, second_dozen_after_switch_, mode_;
    OwnedRef start_, screen_width_, screen_height_;
    Num initial_balance_, initial_balance_1_, balance_, max_loss_, goal_, max_dozen_, bet_amount_;
    bool repeat_ = false;
    bool repeat_after_win_ = false;
    Num step_ = Num::of(1);
    Covered straight_up_numbers_;
    Num spin_ = Num::of(1);
    Num cons_losses_ = Num::of(0);
    OwnedRef first_dozen_, second_dozen_;
    OwnedRef spins_, balances_;
    OwnedRef live_graph_;
};

}  // namespace

PyObject* py_Tolvane_Strategy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyref::guard([&] {
        const auto [casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr,
                    version, live_stats] = pyref::bind(kStrategy, args, nargs, kwnames);
        LiveSession session(self, casino, table, currency, base_unit, initial_balance, goal, max_loss, number,
                            to_addr, version, live_stats);
        return session.play();
    });
}

}  // namespace tolvane
