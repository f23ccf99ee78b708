/*
 * Builds a synthetic combat log as one string, driven by a clock and a random generator that both
 * live in LogWriter. The event methods of Scenario each stamp a line with the current time, append
 * their fields and close it with a line feed; fight_step and idle choose among them and move the
 * clock on. generate_log alternates idle stretches and fights until the text is long enough. One
 * generator feeds every choice, so adding, dropping or moving a draw can change everything after
 * it.
 */
#include "generate.h"

#include "common/combat_log.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace brimvale::combat::bench {

namespace {

using Unit = brimvale::bench::LogUnit;

class LogWriter {
public:
    // The fixed seed repeats the same draws on every run. The reserve spares regrowth while the
    // text fills; a last segment that runs past the slack still makes the string grow.
    explicit LogWriter(std::size_t bytes) : m_random(20261216) { m_out.reserve(bytes + 4096); }

    std::string& out() { return m_out; }
    std::int64_t now() const { return m_now; }
    void advance(std::int64_t ms) { m_now += ms; }
    std::mt19937_64& random() { return m_random; }

    // Both ends are included and `low` must not exceed `high`, so an index is picked with the size
    // less one.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    void begin_line() { brimvale::bench::append_log_time(m_out, m_now); }
    void unit_pair(const Unit& source, const Unit& dest) { brimvale::bench::append_unit_pair(m_out, source, dest); }

    // The advanced block for `unit`: 19 fields, so that amounts sit where the accumulators read them.
    void advanced(const Unit& unit, const Unit& owner, std::int64_t hp, std::int64_t max_hp) {
        fmt::format_to(std::back_inserter(m_out),
                       ",{},{},{},{},{},{},{},{},0,{},{},0,-{}.{:02},{}.{:02},2649,{}.{:04},80,0",
                       unit.guid, owner.guid, hp, max_hp, pick(10000, 90000), pick(10000, 90000),
                       pick(1000, 50000), pick(0, 5000), pick(0, 3), pick(1000, 250000), pick(1000, 250000),
                       pick(100, 3000), pick(0, 99), pick(100, 3000), pick(0, 99), pick(0, 6), pick(0, 9999));
    }

private:
    std::string m_out;
    // Starts at 20:00:00 of the first day, as append_log_time counts.
    std::int64_t m_now = 20 * 3'600'000;
    std::mt19937_64 m_random;
};

// Fills the owner's place in advanced blocks and the source's in UNIT_DIED.
const Unit k_nobody{"0000000000000000", "nil", "0x80000000"};

struct Spell {
    std::string_view id;
    std::string_view name;
};

// The last name holds a comma and backslash-escaped quotes, which reach the log as they are inside
// the quoted field, so a reader that splits at every comma gets too many fields. Callers pick with
// the literal bounds 0 to 7, which must change along with the array's size.
constexpr std::array<Spell, 8> k_damage_spells = {{{"133", "Fireball"},
                                                   {"11366", "Pyroblast"},
                                                   {"108853", "Fire Blast"},
                                                   {"2948", "Scorch"},
                                                   {"257541", "Phoenix Flames"},
                                                   {"153561", "Meteor"},
                                                   {"12654", "Ignite"},
                                                   {"450716", "Frostfire Bolt, \\\"Empowered\\\""}}};
constexpr std::array<Spell, 4> k_heals = {{{"139", "Renew"}, {"2061", "Flash Heal"}, {"596", "Prayer of Healing"},
                                           {"17", "Power Word: Shield"}}};
constexpr std::array<Spell, 4> k_enemy_spells = {{{"434697", "Brutal Crush"},
                                                  {"435136", "Venomous Lash"},
                                                  {"434803", "Carnivorous Contest"},
                                                  {"445052", "Hulking Crash"}}};

// Keeps the log by reference, so the LogWriter must outlive it. The group needs its five members
// before any event is drawn: fight_step picks indexes 0 to 4 and has group[4] do the healing, and
// combatant_info reads the first four.
struct Scenario {
    LogWriter& log;
    std::vector<Unit> group;  // group[0] is the player
    Unit pet;

    // Serves for any range, not hit points alone: combatant_info draws stats and item numbers with
    // it.
    int hp(int low, int high) { return log.pick(low, high); }

    void damage(const Unit& source, const Unit& owner, const Unit& target, const Spell& spell, bool periodic,
                std::int64_t amount) {
        log.begin_line();
        auto& out = log.out();
        out += periodic ? "SPELL_PERIODIC_DAMAGE," : "SPELL_DAMAGE,";
        log.unit_pair(source, target);
        fmt::format_to(std::back_inserter(out), ",{},\"{}\",0x4", spell.id, spell.name);
        log.advanced(target, k_nobody, hp(1'000'000, 40'000'000), 40'000'000);
        // The second amount is 17 below the first and stays positive because callers draw at least
        // 2000. The flag is 1 in about one line of five.
        fmt::format_to(std::back_inserter(out), ",{},{},-1,4,0,0,0,{},nil,nil\n", amount, amount - 17,
                       log.pick(0, 4) == 0 ? "1" : "nil");
        (void)owner;
    }

    void swing(const Unit& source, const Unit& target, std::int64_t amount) {
        log.begin_line();
        auto& out = log.out();
        out += "SWING_DAMAGE,";
        log.unit_pair(source, target);
        // The block describes the attacker here, while damage and heal describe the target.
        log.advanced(source, k_nobody, hp(100'000, 900'000), 900'000);
        fmt::format_to(std::back_inserter(out), ",{},{},-1,1,0,0,0,nil,nil,nil\n", amount, amount + 3);
    }

    void heal(const Unit& healer, const Unit& target, const Spell& spell) {
        log.begin_line();
        auto& out = log.out();
        out += log.pick(0, 2) == 0 ? "SPELL_PERIODIC_HEAL," : "SPELL_HEAL,";
        log.unit_pair(healer, target);
        fmt::format_to(std::back_inserter(out), ",{},\"{}\",0x2", spell.id, spell.name);
        log.advanced(target, k_nobody, hp(100'000, 900'000), 900'000);
        const int amount = log.pick(1000, 90000);
        fmt::format_to(std::back_inserter(out), ",0,{},{},{},0,nil\n", amount, log.pick(0, amount), 0);
    }

    void aura(const Unit& source, const Unit& target, const Spell& spell, bool applied) {
        log.begin_line();
        auto& out = log.out();
        out += applied ? "SPELL_AURA_APPLIED," : "SPELL_AURA_REMOVED,";
        log.unit_pair(source, target);
        fmt::format_to(std::back_inserter(out), ",{},\"{}\",0x2,BUFF\n", spell.id, spell.name);
    }

    void cast_success(const Unit& caster, const Unit& target, const Spell& spell) {
        log.begin_line();
        auto& out = log.out();
        out += "SPELL_CAST_SUCCESS,";
        log.unit_pair(caster, target);
        fmt::format_to(std::back_inserter(out), ",{},\"{}\",0x4", spell.id, spell.name);
        log.advanced(caster, k_nobody, hp(100'000, 900'000), 900'000);
        out += '\n';
    }

    void died(const Unit& unit) {
        log.begin_line();
        auto& out = log.out();
        out += "UNIT_DIED,";
        log.unit_pair(k_nobody, unit);
        out += ",0\n";
    }

    // The lists nest, as in [(212345,600,(),(6500,1200,1550),()),...]. Both loops write the comma
    // ahead of each element but the first, so none is left before the closing bracket.
    void combatant_info(const Unit& player) {
        log.begin_line();
        auto& out = log.out();
        fmt::format_to(std::back_inserter(out), "COMBATANT_INFO,{},1,{},{},{},{},{},0,0,0,{},{},{},0,0,{},{},{},",
                       player.guid, hp(1000, 9000), hp(1000, 9000), hp(1000, 9000), hp(1000, 9000), hp(0, 9000),
                       hp(100, 900), hp(100, 900), hp(100, 900), hp(1000, 9000), hp(1000, 9000), hp(60, 63));
        out += "[(62090,80141,1),(62099,80151,2),(62100,80152,1),(62102,80154,1),(62105,80158,2)],";
        out += "(0,0,0,0),[";
        for (int slot = 0; slot < 16; ++slot) {
            if (slot != 0) out += ',';
            fmt::format_to(std::back_inserter(out), "({},{},(),({},{},{}),())", 212000 + hp(0, 999), hp(580, 639),
                           hp(6000, 12000), hp(1000, 9999), hp(1500, 1600));
        }
        out += "],[";
        for (int aura = 0; aura < 4; ++aura) {
            if (aura != 0) out += ',';
            fmt::format_to(std::back_inserter(out), "{},{}", group[static_cast<std::size_t>(aura)].guid,
                           1459 + aura);
        }
        out += "],0,0,(0,0,0,0)\n";
    }

    // Leaves the clock alone, so the next line carries the same time unless the caller advances in
    // between.
    void boundary(std::string_view text) {
        log.begin_line();
        log.out() += text;
        log.out() += '\n';
    }

    // One member of the group (or the pet) acting against `enemies` for a moment.
    void fight_step(const std::vector<Unit>& enemies) {
        // Needs at least one enemy: with none the upper bound would be -1, below the lower one.
        const Unit& enemy = enemies[static_cast<std::size_t>(log.pick(0, static_cast<int>(enemies.size()) - 1))];
        const int who = log.pick(0, 5);
        const Unit& member = who == 5 ? pet : group[static_cast<std::size_t>(who)];
        // The limits below are cumulative and must keep rising: a roll of 65 fails 40, 52 and 62
        // and becomes an enemy spell. Out of 100 rolls, 40 are spell damage (0 to 7 periodic), 12
        // swings by the member, 10 swings by the enemy, 8 enemy spells, 14 heals, 10 casts and 6
        // auras.
        const int roll = log.pick(0, 99);
        if (roll < 40) {
            const Spell& spell = k_damage_spells[static_cast<std::size_t>(log.pick(0, 7))];
            damage(member, member, enemy, spell, roll < 8, log.pick(2000, 400000));
        } else if (roll < 52) {
            swing(member, enemy, log.pick(500, 30000));
        } else if (roll < 62) {
            swing(enemy, group[static_cast<std::size_t>(log.pick(0, 4))], log.pick(500, 30000));
        } else if (roll < 70) {
            damage(enemy, enemy, group[static_cast<std::size_t>(log.pick(0, 4))],
                   k_enemy_spells[static_cast<std::size_t>(log.pick(0, 3))], false, log.pick(5000, 200000));
        } else if (roll < 84) {
            heal(group[4], group[static_cast<std::size_t>(log.pick(0, 4))], k_heals[static_cast<std::size_t>(log.pick(0, 3))]);
        } else if (roll < 94) {
            cast_success(member, enemy, k_damage_spells[static_cast<std::size_t>(log.pick(0, 7))]);
        } else {
            // Rolls 94 to 96 apply and 97 to 99 remove, each with its own spell draw, so a removal
            // need not match an earlier application.
            aura(member, member, k_heals[static_cast<std::size_t>(log.pick(0, 3))], roll < 97);
        }
        // At least 3 ms pass in each step, without which the loop in fight would not end.
        log.advance(log.pick(3, 40));
    }

    void fight(const std::vector<Unit>& enemies, std::int64_t duration_ms, bool kill) {
        // The time is checked before a step, so the last one may pass `end` by up to 39 ms.
        const std::int64_t end = log.now() + duration_ms;
        while (log.now() < end) fight_step(enemies);
        if (!kill) return;
        for (const Unit& enemy : enemies) {
            died(enemy);
            log.advance(log.pick(10, 300));
        }
    }

    // Writes only aura lines on group[0], 200 to 3000 ms apart, which leaves a lull without damage
    // between fights.
    void idle(std::int64_t duration_ms) {
        const std::int64_t end = log.now() + duration_ms;
        while (log.now() < end) {
            aura(group[static_cast<std::size_t>(log.pick(0, 4))], group[0], k_heals[0], log.pick(0, 1) == 0);
            log.advance(log.pick(200, 3000));
        }
    }
};

// The random parts tell apart units that share an `npc_id`. The last is padded to ten hex digits:
// a draw of 1,000,000,000 gives 003B9ACA00.
Unit creature(LogWriter& log, std::string_view name, int npc_id) {
    return {fmt::format("Creature-0-3770-2649-{}-{}-{:010X}", log.pick(1000, 9999), npc_id,
                        static_cast<std::uint64_t>(log.pick(0, 1'000'000'000))),
            std::string(name), "0xa48"};
}

}  // namespace

std::string generate_log(std::size_t bytes) {
    LogWriter log(bytes);
    Scenario scenario{log, {}, {}};
    scenario.group = {
        {"Player-1403-0A1B2C3D", "Brimstone-Draenor", "0x511"},
        {"Player-1403-0A1B2C3E", "Vaelis-Draenor", "0x512"},
        {"Player-1096-0B2C3D4E", "O'Malley, Jr-Kazzak", "0x512"},
        {"Player-1403-0C3D4E5F", "Thundertusk-Draenor", "0x512"},
        {"Player-3674-0D4E5F60", "Ælfwyn-TwistingNether", "0x512"},
    };
    scenario.pet = {"Pet-0-3770-2649-1234-165189-0105ABCDEF", "Grimtooth", "0x1111"};
    scenario.boundary("COMBAT_LOG_VERSION,21,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,11.0.7,PROJECT_ID,1");
    scenario.boundary("ZONE_CHANGE,2649,\"The Stonevault\",8");

    const std::array<std::string_view, 4> trash = {"Earth Infused Golem", "Ghastly Voidsoul, the \\\"Hungry\\\"",
                                                   "Cursedheart Invader", "Turned Speaker"};
    // The size is checked between segments only, so the log ends with a whole segment and may
    // exceed `bytes`; with 0 it holds just the two lines above.
    for (int segment = 0; log.out().size() < bytes; ++segment) {
        scenario.idle(log.pick(8000, 30000));
        // Segments 3, 13 and 23 are kills, 8 and 18 wipes. This test comes before the one for the
        // dummy, so segment 13, which satisfies both, is an encounter.
        if (segment % 5 == 3) {
            const bool kill = segment % 10 == 3;
            scenario.boundary(R"(ENCOUNTER_START,2854,"E.D.N.A.",8,5,2652)");
            for (const Unit& member : scenario.group) scenario.combatant_info(member);
            // The clock has not moved since ENCOUNTER_START, so the length in ENCOUNTER_END counts
            // from that line; after a kill it includes the pause following each death.
            const std::int64_t started = log.now();
            scenario.fight({creature(log, "E.D.N.A.", 210108)}, log.pick(90000, 180000), kill);
            scenario.boundary(fmt::format(R"(ENCOUNTER_END,2854,"E.D.N.A.",8,5,{},{})", kill ? 1 : 0,
                                          log.now() - started));
        } else if (segment % 7 == 6) {
            scenario.fight({creature(log, "Training Dummy", 225983)}, log.pick(20000, 60000), false);
        } else {
            std::vector<Unit> enemies;
            const int count = log.pick(2, 5);
            for (int i = 0; i < count; ++i) {
                // The name is drawn apart from the id, while `i` keeps ids distinct within a pull:
                // 213338 to 213342 for five enemies.
                enemies.push_back(creature(log, trash[static_cast<std::size_t>(log.pick(0, 3))], 213338 + i));
            }
            scenario.fight(enemies, log.pick(12000, 45000), true);
        }
    }
    // out() returns a reference, from which a plain return would copy the whole log; the writer is
    // not used again.
    return std::move(log.out());
}

}  // namespace brimvale::combat::bench
