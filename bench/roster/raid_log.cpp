/*
 * Builds the text of a made-up raid log in memory, driven by a simulated clock in milliseconds and
 * a fixed random seed. `generate_raid_log` loops over segments, each an idle stretch and then a
 * fight, until the text is long enough. `RaidLog` holds the clock, the random source and the
 * output string that its line writers share. A writer opens a line with `begin`, appends its
 * fields and closes it with a line break, while `fight`, `idle` and the segment loop move the
 * clock. Since all draws come from one source, an added or removed draw changes the rest of the
 * log.
 */
#include "raid_log.h"

#include "common/combat_log.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

namespace brimvale::roster::bench {

namespace {

// A log unit with the number that `combatant_info` writes for it. Bosses leave it at 0, as no such
// line is written for them.
struct Unit : brimvale::bench::LogUnit {
    int spec = 0;
};

// Runs parallel to `k_names`: the constructor pairs the two by index, and `member` draws from 0 to
// 19, so a change in the raid's size touches all three places.
constexpr std::array<int, 20> k_specs = {66,  73,  105, 256, 264, 65,  251, 254, 259, 265,
                                         262, 70,  102, 1467, 269, 577, 72,  258, 63,  260};
constexpr std::array<std::string_view, 20> k_names = {
    "Brimstone",  "Vaelis",  "Thundertusk", "Ælfwyn",  "Mistral", "O'Malley", "Lumen",    "Grimjaw", "Sylvara", "Kestrel",
    "Morwen",     "Tidecaller", "Ashbringer", "Fenwick", "Zephyra", "Quillon", "Vexis", "Harrow",  "Nyx",     "Corvin"};
constexpr std::array<std::string_view, 4> k_realms = {"Draenor", "Kazzak", "TwistingNether", "Argent Dawn"};
constexpr std::array<std::string_view, 6> k_raid_spells = {"133,\"Fireball\",0x4", "11366,\"Pyroblast\",0x4",
                                                           "49020,\"Obliterate\",0x10", "19434,\"Aimed Shot\",0x1",
                                                           "1329,\"Mutilate\",0x1", "356995,\"Disintegrate\",0x50"};
// The last entry has a comma and escaped quotes inside its quoted name, so a reader that splits on
// bare commas or stops at the first inner quote gets its fields wrong.
constexpr std::array<std::string_view, 3> k_boss_spells = {"435136,\"Digestive Acid\",0x8",
                                                           "434803,\"Carnivorous Contest\",0x1",
                                                           "445052,\"Hulking Crash, \\\"Heavy\\\"\",0x1"};
constexpr std::array<std::string_view, 3> k_heals = {"774,\"Rejuvenation\",0x8", "2061,\"Flash Heal\",0x2",
                                                     "77472,\"Healing Wave\",0x8"};

// Writes the log; the scenario below drives it.
struct RaidLog {
    // The reserve is a head start, not a limit: length is checked between segments, so the last
    // fight runs past `bytes`. Index 1 becomes `Player-1401-0C001025`, named `Vaelis-Kazzak`; the
    // `i * 37` part keeps the ids distinct.
    explicit RaidLog(std::size_t bytes) : m_random(20261216) {
        m_out.reserve(bytes + 8192);
        for (std::size_t i = 0; i < k_names.size(); ++i) {
            m_raid.push_back({{fmt::format("Player-{}-0C{:06X}", 1400 + i % 4, 0x1000 + i * 37),
                               fmt::format("{}-{}", k_names[i], k_realms[i % k_realms.size()]),
                               i == 0 ? "0x511" : "0x514"},
                              k_specs[i]});
        }
    }

    std::string take() { return std::move(m_out); }
    std::size_t size() const { return m_out.size(); }
    // Both ends are included, so `pick(0, 3) == 0` holds for about one draw in four.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    const Unit& member() { return m_raid[static_cast<std::size_t>(pick(0, 19))]; }

    // Leaves the line open after a comma; the caller must add the remaining fields and the line
    // break.
    void begin(std::string_view event) {
        brimvale::bench::append_log_time(m_out, m_now);
        m_out += event;
        m_out += ',';
    }
    void units(const Unit& source, const Unit& dest) { brimvale::bench::append_unit_pair(m_out, source, dest); }
    // The 19-field advanced block of `unit`.
    void advanced(const Unit& unit, int max_hp) {
        // Starts with its own comma and ends without one, as the writers expect. Coordinates join
        // two separate draws, the second padded with zeros: 1234 and 7 give 1234.07. Health is
        // drawn from 1, so no unit shows zero.
        fmt::format_to(std::back_inserter(m_out), ",{},0000000000000000,{},{},{},{},{},{},0,{},{},0,0,0,-{}.{:02},{}.{:02},2292,{}.{:04},80",
                       unit.guid, pick(1, max_hp), max_hp, pick(1000, 90000), pick(1000, 90000), pick(1000, 50000),
                       pick(0, 5000), pick(0, 250000), 250000, pick(100, 3000), pick(0, 99), pick(100, 3000),
                       pick(0, 99), pick(0, 6), pick(0, 9999));
    }
    // For lines whose whole text is known: it goes in as the event, and the comma that `begin`
    // left is overwritten by the line break.
    void line(std::string_view text) {
        begin(text);
        m_out.back() = '\n';
    }

    // A swing has no spell fields, so what follows sits three fields earlier than in a spell line.
    // The advanced block describes the boss, the one being hit, whereas `heal` and `cast` describe
    // the acting player.
    void raid_hits(const Unit& boss) {
        const Unit& source = member();
        const bool swing = pick(0, 3) == 0;
        begin(swing ? "SWING_DAMAGE" : "SPELL_DAMAGE");
        units(source, boss);
        if (!swing) fmt::format_to(std::back_inserter(m_out), ",{}", k_raid_spells[static_cast<std::size_t>(pick(0, 5))]);
        advanced(boss, 900'000'000);
        const int amount = pick(5000, 900000);
        fmt::format_to(std::back_inserter(m_out), ",{},{},-1,4,0,0,0,{},nil,nil\n", amount, amount - pick(0, 99),
                       pick(0, 3) == 0 ? "1" : "nil");
    }
    void boss_hits(const Unit& boss) {
        const Unit& target = member();
        begin(pick(0, 2) == 0 ? "SPELL_PERIODIC_DAMAGE" : "SPELL_DAMAGE");
        units(boss, target);
        fmt::format_to(std::back_inserter(m_out), ",{}", k_boss_spells[static_cast<std::size_t>(pick(0, 2))]);
        advanced(target, 1'200'000);
        const int amount = pick(5000, 300000);
        fmt::format_to(std::back_inserter(m_out), ",{},{},-1,8,0,0,{},nil,nil,nil\n", amount, amount, pick(0, 9000));
    }
    void heal() {
        // Healers come from raid indices 3 to 6, while the target may be any member, the healer
        // included.
        const Unit& healer = m_raid[static_cast<std::size_t>(pick(3, 6))];
        begin(pick(0, 1) == 0 ? "SPELL_PERIODIC_HEAL" : "SPELL_HEAL");
        units(healer, member());
        fmt::format_to(std::back_inserter(m_out), ",{}", k_heals[static_cast<std::size_t>(pick(0, 2))]);
        advanced(healer, 1'000'000);
        const int amount = pick(1000, 200000);
        // The third number is drawn up to `amount`, so it can't exceed the heal itself.
        fmt::format_to(std::back_inserter(m_out), ",{},{},{},0,nil\n", amount, amount, pick(0, amount));
    }
    // Applied and removed events are drawn independently, so a removal may come without an earlier
    // application.
    void aura(std::string_view event) {
        const Unit& who = member();
        begin(event);
        units(who, who);
        m_out += ",1126,\"Mark of the Wild\",0x8,BUFF\n";
    }
    void cast(const Unit& boss) {
        const Unit& caster = member();
        begin("SPELL_CAST_SUCCESS");
        units(caster, boss);
        fmt::format_to(std::back_inserter(m_out), ",{}", k_raid_spells[static_cast<std::size_t>(pick(0, 5))]);
        advanced(caster, 1'000'000);
        m_out += '\n';
    }
    void combatant_info(const Unit& unit) {
        begin("COMBATANT_INFO");
        fmt::format_to(std::back_inserter(m_out), "{},1", unit.guid);
        // The count of 21 fixes where the spec stands: after the id, the 1 and these numbers it is
        // the 24th field behind the event name.
        for (int stat = 0; stat < 21; ++stat) fmt::format_to(std::back_inserter(m_out), ",{}", pick(0, 9000));
        fmt::format_to(std::back_inserter(m_out), ",{},[(62090,80141,1),(62099,80151,2),(62105,80158,2)],(0,0,0,0),[",
                       unit.spec);
        for (int slot = 0; slot < 16; ++slot) {
            fmt::format_to(std::back_inserter(m_out), "{}({},{},(),({},{}),())", slot == 0 ? "" : ",",
                           212000 + pick(0, 999), pick(580, 639), pick(6000, 12000), pick(1000, 9999));
        }
        m_out += "],[],0,0,(0,0,0,0)\n";
    }
    // Writes an empty source by hand, since `units` needs two real units.
    void died(const Unit& unit) {
        begin("UNIT_DIED");
        fmt::format_to(std::back_inserter(m_out), "0000000000000000,nil,0x80000000,0x80000000,{},\"{}\",{},0x0,0\n",
                       unit.guid, unit.name, unit.flags);
    }

    // Rolls give about 45% raid hits, 17% boss hits, 20% heals, 10% casts and 8% auras. Deaths
    // come after the loop, all at the final clock time, and may name the same member twice.
    void fight(const Unit& boss, std::int64_t duration_ms, int deaths) {
        const std::int64_t end = m_now + duration_ms;
        while (m_now < end) {
            const int roll = pick(0, 99);
            if (roll < 45) {
                raid_hits(boss);
            } else if (roll < 62) {
                boss_hits(boss);
            } else if (roll < 82) {
                heal();
            } else if (roll < 92) {
                cast(boss);
            } else {
                aura(roll < 96 ? "SPELL_AURA_APPLIED" : "SPELL_AURA_REMOVED");
            }
            // A step of at least 1 ms makes the loop end. It can pass `end` by up to 11 ms, which
            // is why the encounter's length is measured from the clock and not taken from the
            // requested duration.
            m_now += pick(1, 12);
        }
        for (int i = 0; i < deaths; ++i) died(member());
    }
    // Writes aura lines alone, up to 2 seconds apart, so fights are separated by stretches without
    // damage, heals or deaths.
    void idle(std::int64_t duration_ms) {
        const std::int64_t end = m_now + duration_ms;
        while (m_now < end) {
            aura(pick(0, 1) == 0 ? "SPELL_AURA_APPLIED" : "SPELL_AURA_REMOVED");
            m_now += pick(100, 2000);
        }
    }

    std::vector<Unit> m_raid;
    std::int64_t m_now = 20 * 3'600'000;
    std::string m_out;
    std::mt19937_64 m_random;
};

}  // namespace

std::string generate_raid_log(std::size_t bytes, int steps_back) {
    constexpr std::int64_t k_step_back_ms = 3'600'000;
    RaidLog log(bytes);
    // Start late enough that no step goes before the log's first day.
    log.m_now += steps_back * k_step_back_ms;
    // `steps_back` must not be negative; adding 1 keeps the divisor above zero and leaves a
    // stretch after the last step. With 128 MiB and 3 steps, they fall due at 32, 64 and 96 MiB.
    const std::size_t step_every = bytes / static_cast<std::size_t>(steps_back + 1);
    std::size_t next_step = step_every;
    log.line("COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,11.0.7,PROJECT_ID,1");
    log.line("ZONE_CHANGE,2657,\"Nerub-ar Palace\",16");
    log.line("MAP_CHANGE,2292,\"Nerub-ar Palace\",-1,1,-1,1");
    for (int segment = 0; log.size() < bytes; ++segment) {
        // Tested once per segment, before the idle stretch, so the clock doesn't turn back in the
        // middle of a fight.
        if (steps_back > 0 && log.size() >= next_step) {
            log.m_now -= k_step_back_ms;
            next_step += step_every;
        }
        log.idle(log.pick(10000, 40000));
        // The segment number in the last part gives each enemy its own id, even when the creature
        // number before it repeats.
        const Unit boss{{fmt::format("Creature-0-3770-2657-11-{}-{:010X}", 215657 + segment % 3, segment),
                         "Ulgrax the Devourer", "0xa48"}};
        // Segments 0, 3, 6 and 9 are encounters, of which 0 and 6 are kills and 3 and 9 wipes; the
        // two segments between encounters are trash.
        if (segment % 3 == 0) {
            const bool kill = segment % 6 == 0;
            log.line("ENCOUNTER_START,2902,\"Ulgrax the Devourer\",16,20,2657");
            for (const Unit& member : log.m_raid) log.combatant_info(member);
            const std::int64_t started = log.m_now;
            // A killed boss gets no death line; the 1 in `ENCOUNTER_END` tells the outcome. Trash
            // has no such line and ends with the enemy's death instead.
            log.fight(boss, log.pick(150000, 300000), kill ? 2 : 12);
            log.line(fmt::format("ENCOUNTER_END,2902,\"Ulgrax the Devourer\",16,20,{},{}", kill ? 1 : 0,
                                 log.m_now - started));
        } else {
            log.fight(boss, log.pick(20000, 50000), 0);
            log.died(boss);
        }
    }
    return log.take();
}

}  // namespace brimvale::roster::bench
