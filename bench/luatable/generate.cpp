/*
 * Generates Lua saved-variables texts of about a requested size, in the shapes that shapes() lists
 * with a function pointer each. Most generators create a LayoutWriter, which owns the output
 * string, the random engine and the nesting depth, and hand it by reference to helpers that append
 * to it or draw from it. The braces of the global table are written straight to the string and not
 * counted as depth, so its entries stand without a tab. Loops compare the string's size with the
 * request between entries and then close what is open, so these texts run somewhat over;
 * generate_numbers counts ahead instead.
 */
#include "generate.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>

namespace brimvale::luatable::bench {
namespace {

constexpr std::array<std::string_view, 8> k_classes{"WARRIOR", "MAGE", "PRIEST", "ROGUE",
                                                    "DRUID", "HUNTER", "WARLOCK", "PALADIN"};
// Callers index this with fixed bounds (q % 6, pick(0, 5)), so its length and those bounds must
// change together.
constexpr std::array<std::string_view, 6> k_zones{"Elwynn Forest", "Westfall", "Duskwood",
                                                  "Stranglethorn Vale", "The Barrens", "Tanaris"};

// Writes nested tables the way the game does: one entry a line, tabs for depth, a comma
// after every entry and an index comment after positional ones.
class LayoutWriter {
public:
    // The fixed seed repeats the same draws on each run, but the standard leaves
    // uniform_int_distribution's algorithm open, so another standard library may give another
    // text. The extra 1 MiB is room for the entry that crosses the asked size.
    explicit LayoutWriter(std::size_t bytes) : m_random(20261216) { m_out.reserve(bytes + (1 << 20)); }

    // Used for text outside the depth tracking, for size checks and for moving the result out.
    std::string& out() { return m_out; }
    // Both ends are included, so indexing n items takes pick(0, n - 1).
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // Four decimals, as map positions and rates are kept.
    double fraction() { return pick(0, 9999) / 10000.0; }

    // Indents at the current depth, then moves one level in. Each open needs its close, and each
    // open_item its close_item: one too many would make the depth negative, and line_start would
    // cast that to an enormous tab count.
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
    // The depth drops first, so the brace lines up with the line that opened the table.
    void close() {
        --m_depth;
        line_start();
        m_out += "},\n";
    }
    // After the decrement m_depth is the list's own level again, whose counter begin_list had set
    // to 0, so the first table closed is marked [1].
    void close_item() {
        --m_depth;
        line_start();
        fmt::format_to(std::back_inserter(m_out), "}}, -- [{}]\n", ++m_items.at(m_depth));
    }
    // Call it right after opening the list's table. The counter belongs to the current depth, so a
    // list inside an item, such as a quest's objectives, counts separately from the list around
    // it.
    void begin_list() { m_items.at(m_depth) = 0; }

    // Writes the value without quotes. Booleans are passed as the words true and false, and a
    // caller that wants a Lua string must bring the delimiters itself.
    template <typename T>
    void field(std::string_view key, const T& value) {
        line_start();
        fmt::format_to(std::back_inserter(m_out), "[\"{}\"] = {},\n", key, value);
    }
    // Adds quotes but no escapes, so the value must already be valid between Lua quotes; a bare
    // quote in it would end the string early.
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
    // One counter per depth; at() throws for a list at depth 16 or more.
    std::array<int, 16> m_items{};

    void line_start() { m_out.append(static_cast<std::size_t>(m_depth), '\t'); }
};

void write_quests(LayoutWriter& w) {
    w.open("quests");
    w.begin_list();
    // q also varies the fixed parts: q = 9 gives "The Lost Letter of Stranglethorn Vale", marked
    // complete because 9 divides by 3.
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
        // Kept because the link below must name the same item as itemId.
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
        // Going through open makes the slot a text key, ["7"], and not an integer.
        w.open(fmt::format("{}", slot));
        w.field("itemId", w.pick(1, 30000));
        w.field("itemLevel", w.pick(200, 280));
        w.open("bonusIds");
        w.begin_list();
        for (int b = w.pick(0, 4); b > 0; --b) w.item(w.pick(1, 9000));
        // The game leaves holes in lists it clears.
        if (slot == 7) w.item("nil");
        // This last id keeps the list from being empty and, in slot 7, puts a value after the nil,
        // so the hole lies inside the list and not at its end.
        w.item(w.pick(1, 9000));
        w.close();
        w.close();
    }
    w.close();
}

// Writes one character's whole record. Name, realm, class and zone follow from the index and not
// from a draw: 45 gives retail/Realm5/Char45, a HUNTER in Stranglethorn Vale. Realms repeat every
// 40 characters, but the index in the name keeps the keys distinct.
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
    // A negative and a fractional key, the latter with a number in exponent form, add forms that
    // the other entries lack.
    w.raw("-1", "\"negative\"");
    w.raw("0.5", "1e-3");
    // The doubled backslashes put decimal escapes in the text: \255 is written as four characters
    // and becomes one byte only when Lua reads it.
    w.text("blob", "\\000\\001\\255\\128binary");
    w.close();
}


constexpr std::array<std::string_view, 16> k_option_keys{
    "enabled", "scale", "alpha", "anchor", "point", "font", "fontSize", "outline",
    "width", "height", "locked", "showTooltip", "sound", "texture", "spacing", "growth"};
constexpr std::array<std::string_view, 8> k_module_names{"unitframes", "actionbars", "nameplates", "chat",
                                                          "bags", "tooltip", "minimap", "auras"};
constexpr std::array<std::string_view, 12> k_item_names{
    "Linen Cloth", "Copper Ore", "Peacebloom", "Runecloth", "Thorium Bar", "Elixir of the Mongoose",
    "Savage Claw", "Arcane Crystal", "Mageweave Bandage", "Black Lotus", "Heavy Leather", "Star Ruby"};

// A value as option tables hold them: a flag, a size, a rate, a name or a colour.
void write_option_value(LayoutWriter& w, std::string_view key) {
    switch (w.pick(0, 4)) {
    case 0: w.field(key, w.pick(0, 1) ? "true" : "false"); break;
    case 1: w.field(key, w.pick(0, 400)); break;
    case 2: w.real(key, w.fraction()); break;
    case 3: w.text(key, k_zones[static_cast<std::size_t>(w.pick(0, 5))]); break;
    // A draw of 4 ends here and writes a colour as a table, one level deeper than its key.
    default:
        w.open(key);
        w.real("r", w.fraction());
        w.real("g", w.fraction());
        w.real("b", w.fraction());
        w.field("a", 1);
        w.close();
    }
}

// Nested option tables as configuration addons keep them, `depth` more levels down.
void write_options(LayoutWriter& w, int depth) {
    // Each key is tried once and kept one time in three, so a table never repeats an option key.
    for (const std::string_view key : k_option_keys) {
        if (w.pick(0, 2) == 0) write_option_value(w, key);
    }
    if (depth == 0) return;
    for (int child = w.pick(1, 3); child > 0; --child) {
        // The child number keeps siblings apart when the same module name is drawn twice, as in
        // chat2 and chat1.
        w.open(fmt::format("{}{}", k_module_names[static_cast<std::size_t>(w.pick(0, 7))], child));
        write_options(w, depth - 1);
        w.close();
    }
}

std::string generate_options(std::size_t bytes) {
    LayoutWriter w(bytes);
    w.out() += "\nBrimvaleDB = {\n";
    w.open("profiles");
    // The size is tested only between profiles, and a started profile is written in full. With two
    // children a table on average, a depth of 8 means about 2^8 = 256 tables on the lowest level.
    for (int profile = 0; w.out().size() < bytes; ++profile) {
        w.open(fmt::format("Char{} - Realm{}", profile, profile % 40));
        write_options(w, w.pick(4, 8));
        w.close();
    }
    w.close();
    w.out() += "}\n";
    // out() returns a reference to a member, so a plain return would copy the whole text. The
    // writer is not used afterwards.
    return std::move(w.out());
}

std::string generate_records(std::size_t bytes) {
    LayoutWriter w(bytes);
    w.out() += "\nBrimvaleDB = {\n";
    w.open("lootHistory");
    w.begin_list();
    // Each pass adds one whole record with the same six keys in the same order.
    while (w.out().size() < bytes) {
        w.open_item();
        w.text("name", k_item_names[static_cast<std::size_t>(w.pick(0, 11))]);
        w.field("id", w.pick(1, 60000));
        w.field("count", w.pick(1, 20));
        w.field("time", 1734300000 + w.pick(0, 60000));
        w.text("zone", k_zones[static_cast<std::size_t>(w.pick(0, 5))]);
        w.field("looted", w.pick(0, 1) ? "true" : "false");
        w.close_item();
    }
    w.close();
    w.out() += "}\n";
    return std::move(w.out());
}

std::string generate_prices(std::size_t bytes) {
    LayoutWriter w(bytes);
    w.out() += "\nBrimvaleDB = {\n";
    w.open("prices");
    for (int realm = 0; w.out().size() < bytes; ++realm) {
        w.open(fmt::format("Realm{}", realm));
        // Ids rise by 1 to 8, so they are sorted and unique within a realm, and a full realm has
        // about 80000 / 4.5, or 17800, entries. This loop tests the size too, so a text can end in
        // mid-realm, with its table still closed.
        for (int id = w.pick(1, 40); id < 80000 && w.out().size() < bytes; id += w.pick(1, 8)) {
            w.raw(fmt::format("{}", id), fmt::format("{}", w.pick(1, 5000) * 100));
        }
        w.close();
    }
    w.close();
    w.out() += "}\n";
    return std::move(w.out());
}

// Room for another "1," and the two-byte end is checked before each append. For 20 bytes, the
// 14-byte head, two entries and the end make exactly 20. Requests below 16 still give the 16-byte
// empty table.
std::string generate_numbers(std::size_t bytes) {
    std::string out = "BrimvaleDB = {";
    const std::string_view end = "}\n";
    out.reserve(bytes);
    while (out.size() + 2 + end.size() <= bytes) out += "1,";
    out += end;
    return out;
}

// Chat and note texts: quotes, backslashes and line breaks escaped, decimal escapes, UTF-8
// from several scripts, and now and then a long-bracket string.
std::string generate_strings(std::size_t bytes) {
    // Doubled backslashes become Lua escapes in the text, while the \x bytes are UTF-8 put in
    // directly. The first piece is split into two literals because \x9F would otherwise take the e
    // after it as a further hex digit.
    constexpr std::array<std::string_view, 12> pieces{
        "Gr\xC3\xBC\xC3\x9F" "e aus ", "\\\"Sturmwind\\\" ", "line\\nbreak ", "back\\\\slash ", "\\195\\169t\\195\\169 ",
        "\xE5\x86\x92\xE9\x99\xA9\xE8\x80\x85 ", "\xF0\x9F\x90\x89 ", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ",
        "tab\\there ", "LFG Molten Core ", "|cffff0000red|r ", "\\9\\10\\13 "};
    LayoutWriter w(bytes);
    w.out() += "\nBrimvaleDB = {\n";
    w.open("messages");
    w.begin_list();
    while (w.out().size() < bytes) {
        w.open_item();
        std::string text;
        for (int i = w.pick(2, 6); i > 0; --i) text += pieces[static_cast<std::size_t>(w.pick(0, 11))];
        w.text("text", text);
        w.text("sender", w.pick(0, 1) ? "\xC3\x86lw\xC3\xABn-Zul'jin" : "Thrall-Durotan");
        // Long brackets are delimiters themselves, so this goes through field, which adds no
        // quotes. A raw line feed is allowed between them.
        if (w.pick(0, 7) == 0) w.field("note", "[[a long note\nover two lines]]");
        w.close_item();
    }
    w.close();
    w.out() += "}\n";
    return std::move(w.out());
}


// Characters of the names that Chinese realms and characters carry, all three bytes in UTF-8.
constexpr std::array<std::string_view, 24> k_cjk{"龙", "听", "雨", "巨", "之", "吼", "影", "月", "风", "暴", "烈", "焰",
                                                 "冰", "川", "金", "色", "平", "原", "血", "牙", "魔", "法", "师", "星"};

// The bounds count characters, so 2 to 4 give 6 to 12 bytes. The writer only supplies draws here;
// nothing is added to its output.
std::string cjk_word(LayoutWriter& w, int low, int high) {
    std::string word;
    for (int i = w.pick(low, high); i > 0; --i) word += k_cjk[static_cast<std::size_t>(w.pick(0, 23))];
    return word;
}

constexpr std::array<std::string_view, 6> k_warning_kinds{"SpecWarn", "Timer", "Warn", "Yell", "Announce", "Icon"};
constexpr std::array<std::string_view, 8> k_warning_suffixes{"dodgeSWSound", "cd", "targetcount", "SWNote",
                                                             "cast", "fades", "stack", "interruptTTS"};

// Per character ("龙听雨-巨龙之吼"), per encounter id as a text, a list of option tables of
// 30 to 80 flags and sound numbers with long generated keys; tab-indented, one entry a line.
std::string generate_cjk_options(std::size_t bytes) {
    LayoutWriter w(bytes);
    w.out() += "\nBrimvaleTimersDB = {\n";
    while (w.out().size() < bytes) {
        w.open(cjk_word(w, 2, 4) + "-" + cjk_word(w, 2, 4));
        for (int encounter = w.pick(3, 12); encounter > 0 && w.out().size() < bytes; --encounter) {
            w.open(fmt::format("{}", w.pick(1000, 2600)));
            w.begin_list();
            // With the size tested at all three levels, the overshoot is about one item of at most
            // 80 entries, plus the closing lines.
            for (int list = w.pick(1, 4); list > 0 && w.out().size() < bytes; --list) {
                w.open_item();
                for (int entry = w.pick(30, 80); entry > 0; --entry) {
                    // Kind, number and suffix are joined, for instance to Timer243500cd.
                    const std::string key =
                        fmt::format("{}{}{}", k_warning_kinds[static_cast<std::size_t>(w.pick(0, 5))], w.pick(200000, 450000),
                                    k_warning_suffixes[static_cast<std::size_t>(w.pick(0, 7))]);
                    if (w.pick(0, 2) == 0) {
                        w.field(key, w.pick(1, 4));
                    } else {
                        w.field(key, w.pick(0, 3) ? "true" : "false");
                    }
                }
                w.close_item();
            }
            w.close();
        }
        w.close();
    }
    w.out() += "}\n";
    return std::move(w.out());
}

constexpr std::array<std::string_view, 5> k_events{"SPELL_CAST_SUCCESS", "SPELL_CAST_START", "SPELL_AURA_APPLIED",
                                                   "SPELL_DAMAGE", "SPELL_SUMMON"};

// Spell records keyed by spell id, written without indents, and long lists of bare ids.
std::string generate_spells(std::size_t bytes) {
    LayoutWriter w(bytes);
    std::string& out = w.out();
    // This opens a spells table, and each round of the loop ends by opening another. The text
    // after the loop closes the last one, so the braces balance even when no round runs or the
    // size is reached early.
    out += "\nBrimvaleSpellsDB = {\n[\"spells\"] = {\n";
    while (out.size() < bytes) {
        for (int spell = w.pick(200, 2000); spell > 0 && out.size() < bytes; --spell) {
            fmt::format_to(std::back_inserter(out),
                           "[{}] = {{\n[\"isChanneled\"] = {},\n[\"source\"] = \"{}\",\n[\"event\"] = \"{}\",\n"
                           "[\"npcID\"] = {},\n}},\n",
                           w.pick(1000, 400000), w.pick(0, 5) == 0 ? "true" : "false", cjk_word(w, 3, 7),
                           k_events[static_cast<std::size_t>(w.pick(0, 4))], w.pick(1000, 200000));
        }
        out += "},\n[\"npcs\"] = {\n";
        for (int npc = w.pick(2000, 8000); npc > 0 && out.size() < bytes; --npc) fmt::format_to(std::back_inserter(out), "{},\n", w.pick(1000, 200000));
        out += "},\n[\"spells\"] = {\n";
    }
    out += "},\n}\n";
    return std::move(out);
}

// A packed binary text as the game writes a string: the NUL byte as "\000", a line feed as a
// backslash and a line feed, quotes and backslashes escaped, every other byte as it is (many
// above 127 and not UTF-8).
std::string packed_text(LayoutWriter& w) {
    std::string text;
    for (int i = w.pick(40, 400); i > 0; --i) {
        const int roll = w.pick(0, 99);
        // The roll gives 55 % printable characters, 15 % NUL, 22 % bytes from 0x80 up and 8 %
        // control bytes. Quotes and backslashes come from the first group, line feeds and carriage
        // returns from the last.
        const int byte = roll < 55 ? w.pick(0x21, 0x7E) : roll < 70 ? 0 : roll < 92 ? w.pick(0x80, 0xFF) : w.pick(1, 0x1F);
        switch (byte) {
        // All three digits are needed, since Lua reads up to three: NUL and then the character 7
        // is \0007, while \07 would be one byte of value 7.
        case 0: text += "\\000"; break;
        // A bare line feed would leave a quoted Lua string unfinished; after a backslash it counts
        // as part of the string.
        case '\n': text += "\\\n"; break;
        case '\r': text += "\\r"; break;
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        default: text += static_cast<char>(byte);
        }
    }
    return text;
}

// Per realm, item keys ("g:190629:239") holding packed price texts.
std::string generate_packed_prices(std::size_t bytes) {
    LayoutWriter w(bytes);
    w.out() += "\nBrimvalePriceDB = {\n";
    for (int realm = 0; w.out().size() < bytes; ++realm) {
        w.open(fmt::format("{} {}", realm % 2 ? "Horde" : "Alliance", cjk_word(w, 2, 4)));
        for (int item = w.pick(500, 3000); item > 0 && w.out().size() < bytes; --item) {
            // Three keys in four take the g form with two numbers, the others the i form with one.
            const std::string key = w.pick(0, 3) ? fmt::format("g:{}:{}", w.pick(1000, 210000), w.pick(1, 1500))
                                                 : fmt::format("i:{}", w.pick(1000, 210000));
            // The value comes back already escaped, as text() requires.
            w.text(key, packed_text(w));
        }
        w.close();
    }
    w.out() += "}\n";
    return std::move(w.out());
}
}  // namespace

std::span<const Shape> shapes() {
    // Static storage outlives the call, so the returned span stays valid. The length must match
    // the entries: a larger one would add shapes with a null generate pointer. Entries that name
    // no size kind get Asked from the struct's default.
    static constexpr std::array<Shape, 9> k_shapes{{
        {"cjk-options", "option tables under long CJK character names and encounter ids, 30 to 80 flags each",
         generate_cjk_options, Shape::Sizes::OfRealFiles},
        {"spells", "spell records keyed by integers, not indented, and long lists of bare integers", generate_spells,
         Shape::Sizes::OfRealFiles},
        {"packed-prices", "item keys holding packed binary texts: decimal escapes, raw bytes above 127, backslashes",
         generate_packed_prices, Shape::Sizes::OfRealFiles},
        {"saved", "the addon's own saved variables: characters with quests, bags, gear and samples",
         generate_saved_variables},
        {"options", "option tables 6 to 10 levels deep of [\"key\"] = value entries", generate_options},
        {"records", "a long list of {[\"name\"] = \"...\", [\"id\"] = 123, ...} records", generate_records},
        {"prices", "price tables of item id -> integer, one per realm", generate_prices},
        {"strings", "texts with escapes and non-ASCII characters", generate_strings},
        {"numbers", "BrimvaleDB = {1,1,1,...}, a flat list of small numbers", generate_numbers},
    }};
    return k_shapes;
}

// Writes whole characters until the size is reached, so a request for 0 bytes leaves chars empty.
// A second global set to nil follows the main table.
std::string generate_saved_variables(std::size_t bytes) {
    LayoutWriter w(bytes);
    w.out() += "\nBrimvaleDB = {\n";
    w.open("chars");
    for (int index = 0; w.out().size() < bytes; ++index) write_character(w, index);
    w.close();
    // The value carries its own quotes because field adds none.
    w.field("version", "\"0.4.0\"");
    w.out() += "}\nThistlemarCompanionDB = nil\n";
    return std::move(w.out());
}

}  // namespace brimvale::luatable::bench
