#include "generate.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <random>
#include <string_view>

namespace brimvale::luatable::bench {
namespace {

constexpr std::array<std::string_view, 8> k_classes{"WARRIOR", "MAGE", "PRIEST", "ROGUE",
                                                    "DRUID", "HUNTER", "WARLOCK", "PALADIN"};
constexpr std::array<std::string_view, 6> k_zones{"Elwynn Forest", "Westfall", "Duskwood",
                                                  "Stranglethorn Vale", "The Barrens", "Tanaris"};

// Writes nested tables the way the game does: one entry a line, tabs for depth, a comma
// after every entry and an index comment after positional ones.
class LayoutWriter {
public:
    explicit LayoutWriter(std::size_t bytes) : m_random(20261216) { m_out.reserve(bytes + (1 << 20)); }

    std::string& out() { return m_out; }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // Four decimals, as map positions and rates are kept.
    double fraction() { return pick(0, 9999) / 10000.0; }

    void open(std::string_view key) {
        line_start();
        fmt::format_to(std::back_inserter(m_out), "[\"{}\"] = {{\n", key);
        ++m_depth;
    }
    void open_item() {
        line_start();
        m_out += "{\n";
        ++m_depth;
    }
    void close() {
        --m_depth;
        line_start();
        m_out += "},\n";
    }
    void close_item() {
        --m_depth;
        line_start();
        fmt::format_to(std::back_inserter(m_out), "}}, -- [{}]\n", ++m_items.at(m_depth));
    }
    void begin_list() { m_items.at(m_depth) = 0; }

    template <typename T>
    void field(std::string_view key, const T& value) {
        line_start();
        fmt::format_to(std::back_inserter(m_out), "[\"{}\"] = {},\n", key, value);
    }
    void text(std::string_view key, std::string_view value) {
        line_start();
        fmt::format_to(std::back_inserter(m_out), "[\"{}\"] = \"{}\",\n", key, value);
    }
    void real(std::string_view key, double value) {
        line_start();
        fmt::format_to(std::back_inserter(m_out), "[\"{}\"] = {},\n", key, value);
    }
    // An entry whose key and value are written as given: "[-1] = x".
    void raw(std::string_view key, std::string_view value) {
        line_start();
        fmt::format_to(std::back_inserter(m_out), "[{}] = {},\n", key, value);
    }
    template <typename T>
    void item(const T& value) {
        line_start();
        fmt::format_to(std::back_inserter(m_out), "{}, -- [{}]\n", value, ++m_items.at(m_depth - 1));
    }

private:
    std::string m_out;
    std::mt19937_64 m_random;
    int m_depth = 0;
    std::array<int, 16> m_items{};

    void line_start() { m_out.append(static_cast<std::size_t>(m_depth), '\t'); }
};

void write_quests(LayoutWriter& w) {
    w.open("quests");
    w.begin_list();
    for (int q = w.pick(10, 25); q > 0; --q) {
        w.open_item();
        w.field("id", w.pick(1, 70000));
        w.text("title", fmt::format("The {} of {}", q % 2 ? "Lost Letter" : "Missing Ring", k_zones[q % 6]));
        w.field("level", w.pick(1, 60));
        w.field("complete", q % 3 == 0 ? "true" : "false");
        w.open("objectives");
        w.begin_list();
        for (int o = w.pick(1, 4); o > 0; --o) {
            w.open_item();
            w.text("text", fmt::format("Boar Ribs slain: {}/8", w.pick(0, 8)));
            w.field("done", o % 2 ? "true" : "false");
            w.close_item();
        }
        w.close();
        w.open("waypoint");
        w.field("mapId", w.pick(1400, 1460));
        w.real("x", w.fraction());
        w.real("y", w.fraction());
        w.close();
        // Quest texts from the game hold Lua source, long brackets and comment dashes.
        w.text("excerpt", "if t[[1]] then -- say \\\"hi\\\" end");
        w.close_item();
    }
    w.close();
}

void write_bags(LayoutWriter& w) {
    w.open("bags");
    w.begin_list();
    for (int slot = 1; slot <= 80; ++slot) {
        w.open_item();
        const int id = w.pick(1, 30000);
        w.field("bag", slot / 20);
        w.field("slot", slot % 20 + 1);
        w.field("itemId", id);
        w.field("count", w.pick(1, 20));
        w.text("link", fmt::format("|cff0070dd|Hitem:{}::::::::60:::::|h[Item {}]|h|r", id, id));
        w.close_item();
    }
    w.close();
}

void write_gear(LayoutWriter& w) {
    w.open("gear");
    for (int slot = 1; slot <= 18; ++slot) {
        w.open(fmt::format("{}", slot));
        w.field("itemId", w.pick(1, 30000));
        w.field("itemLevel", w.pick(200, 280));
        w.open("bonusIds");
        w.begin_list();
        for (int b = w.pick(0, 4); b > 0; --b) w.item(w.pick(1, 9000));
        // The game leaves holes in lists it clears.
        if (slot == 7) w.item("nil");
        w.item(w.pick(1, 9000));
        w.close();
        w.close();
    }
    w.close();
}

void write_character(LayoutWriter& w, int index) {
    const std::string name = fmt::format("Char{}", index);
    w.open(fmt::format("retail/Realm{}/{}", index % 40, name));
    w.field("schemaVersion", 3);
    w.field("capturedAt", 1734300000 + index * 37);
    w.open("character");
    w.text("name", name);
    w.text("realm", fmt::format("Realm{}", index % 40));
    w.text("class", k_classes[static_cast<std::size_t>(index) % k_classes.size()]);
    w.field("level", w.pick(1, 60));
    w.real("averageItemLevel", w.pick(2000, 2800) / 10.0);
    w.close();
    w.open("zone");
    w.text("zone", k_zones[static_cast<std::size_t>(index) % k_zones.size()]);
    w.real("x", w.fraction());
    w.real("y", w.fraction());
    w.close();
    w.open("completedQuests");
    w.begin_list();
    for (int q = w.pick(800, 2000); q > 0; --q) w.item(w.pick(1, 70000));
    w.close();
    write_quests(w);
    write_bags(w);
    write_gear(w);
    w.open("xpSamples");
    w.begin_list();
    for (int s = 0; s < 100; ++s) {
        w.open_item();
        w.field("t", 1734300000 + index * 1000 + s * 60);
        w.field("xp", w.pick(0, 200000));
        w.real("rate", w.fraction());
        w.close_item();
    }
    w.close();
    w.raw("-1", "\"negative\"");
    w.raw("0.5", "1e-3");
    w.text("blob", "\\000\\001\\255\\128binary");
    w.close();
}

}  // namespace

std::string generate_saved_variables(std::size_t bytes) {
    LayoutWriter w(bytes);
    w.out() += "\nBrimvaleDB = {\n";
    w.open("chars");
    for (int index = 0; w.out().size() < bytes; ++index) write_character(w, index);
    w.close();
    w.field("version", "\"0.4.0\"");
    w.out() += "}\nThistlemarCompanionDB = nil\n";
    return std::move(w.out());
}

}  // namespace brimvale::luatable::bench
