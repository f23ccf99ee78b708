/*
 * Turns a JSON text compiled into the program into a hash map from specialisation id to class
 * token, name and role, and looks single ids up in it. The first lookup, or the first request for
 * the whole table, has the embedded text parsed; later calls go straight to the finished map. The
 * reader takes other texts as well, and it answers bad input by leaving rows or fields out, so a
 * caller sees a smaller table and gets no error.
 */
#include "roster/spec_table.h"

#include "base/number.h"
#include "json/parse.h"
#include "json/value.h"

#include <utility>

namespace brimvale::roster {

namespace {

// One line per class, CR LF line ends, as the table has always been laid out.
constexpr std::string_view k_spec_json =
    "{\r\n"
    "  \"_source\": \"Specialisation ids as GetSpecializationInfo returns them and COMBATANT_INFO writes them\",\r\n"
    "  \"specs\": {\r\n"
    "    \"62\": [\"MAGE\", \"Arcane\", \"DAMAGER\"], \"63\": [\"MAGE\", \"Fire\", \"DAMAGER\"], "
    "\"64\": [\"MAGE\", \"Frost\", \"DAMAGER\"],\r\n"
    "    \"65\": [\"PALADIN\", \"Holy\", \"HEALER\"], \"66\": [\"PALADIN\", \"Protection\", \"TANK\"], "
    "\"70\": [\"PALADIN\", \"Retribution\", \"DAMAGER\"],\r\n"
    "    \"71\": [\"WARRIOR\", \"Arms\", \"DAMAGER\"], \"72\": [\"WARRIOR\", \"Fury\", \"DAMAGER\"], "
    "\"73\": [\"WARRIOR\", \"Protection\", \"TANK\"],\r\n"
    "    \"102\": [\"DRUID\", \"Balance\", \"DAMAGER\"], \"103\": [\"DRUID\", \"Feral\", \"DAMAGER\"], "
    "\"104\": [\"DRUID\", \"Guardian\", \"TANK\"], \"105\": [\"DRUID\", \"Restoration\", \"HEALER\"],\r\n"
    "    \"250\": [\"DEATHKNIGHT\", \"Blood\", \"TANK\"], \"251\": [\"DEATHKNIGHT\", \"Frost\", \"DAMAGER\"], "
    "\"252\": [\"DEATHKNIGHT\", \"Unholy\", \"DAMAGER\"],\r\n"
    "    \"253\": [\"HUNTER\", \"Beast Mastery\", \"DAMAGER\"], \"254\": [\"HUNTER\", \"Marksmanship\", \"DAMAGER\"], "
    "\"255\": [\"HUNTER\", \"Survival\", \"DAMAGER\"],\r\n"
    "    \"256\": [\"PRIEST\", \"Discipline\", \"HEALER\"], \"257\": [\"PRIEST\", \"Holy\", \"HEALER\"], "
    "\"258\": [\"PRIEST\", \"Shadow\", \"DAMAGER\"],\r\n"
    "    \"259\": [\"ROGUE\", \"Assassination\", \"DAMAGER\"], \"260\": [\"ROGUE\", \"Outlaw\", \"DAMAGER\"], "
    "\"261\": [\"ROGUE\", \"Subtlety\", \"DAMAGER\"],\r\n"
    "    \"262\": [\"SHAMAN\", \"Elemental\", \"DAMAGER\"], \"263\": [\"SHAMAN\", \"Enhancement\", \"DAMAGER\"], "
    "\"264\": [\"SHAMAN\", \"Restoration\", \"HEALER\"],\r\n"
    "    \"265\": [\"WARLOCK\", \"Affliction\", \"DAMAGER\"], \"266\": [\"WARLOCK\", \"Demonology\", \"DAMAGER\"], "
    "\"267\": [\"WARLOCK\", \"Destruction\", \"DAMAGER\"],\r\n"
    "    \"268\": [\"MONK\", \"Brewmaster\", \"TANK\"], \"269\": [\"MONK\", \"Windwalker\", \"DAMAGER\"], "
    "\"270\": [\"MONK\", \"Mistweaver\", \"HEALER\"],\r\n"
    "    \"577\": [\"DEMONHUNTER\", \"Havoc\", \"DAMAGER\"], \"581\": [\"DEMONHUNTER\", \"Vengeance\", \"TANK\"],\r\n"
    "    \"1467\": [\"EVOKER\", \"Devastation\", \"DAMAGER\"], \"1468\": [\"EVOKER\", \"Preservation\", \"HEALER\"], "
    "\"1473\": [\"EVOKER\", \"Augmentation\", \"DAMAGER\"]\r\n"
    "  }\r\n"
    "}\r\n";

// Element `index` of a row when the row is an array holding a text there, else the empty text.
std::string row_text(const json::Value& row, std::size_t index) {
    // The size is checked before the access, so a row of two texts gives an empty text for index
    // 2, and a row that is no array gives one for every index.
    if (!row.is_array() || index >= row.as_array().size()) return {};
    const json::Value& element = row.as_array()[index];
    // The text is copied because the parsed value it belongs to ends with the reader, while the
    // row lives on in the table.
    return element.is_string() ? std::string(element.as_string()) : std::string{};
}

}  // namespace

// The view covers a constant with static storage, so it stays valid for the whole run of the
// program.
std::string_view embedded_spec_json() { return k_spec_json; }

SpecTable read_spec_table(std::string_view text) {
    SpecTable table;
    const auto value = json::parse(text);
    if (!value) return table;
    const json::Value* specs = value->find("specs");
    if (specs == nullptr || !specs->is_object()) return table;
    for (const auto& [name, row] : specs->as_object()) {
        // Names in the object are texts while lookups use numbers, so "1467" becomes 1467 here. A
        // bad name costs its own row and not the rest of the table.
        const auto id = base::parse_int64(name);
        if (!id) continue;
        // When two names give the same number, the row met later replaces the earlier one. A row
        // of the wrong shape is still entered, with three empty texts, so finding an id does not
        // promise filled fields.
        table.insert_or_assign(*id, SpecInfo{row_text(row, 0), row_text(row, 1), row_text(row, 2)});
    }
    return table;
}

// The table is const once built, so references to it and pointers to its rows stay valid until the
// program's static objects are destroyed.
const SpecTable& spec_table() {
    // A table that does not read stays empty: members then simply carry no specialisation.
    static const SpecTable table = read_spec_table(k_spec_json);
    return table;
}

// The pointer leads into the shared table, and the caller must not delete it. For example, 105
// gives DRUID, Restoration, HEALER, while 106 has no row and gives nullptr.
const SpecInfo* spec_info(std::int64_t spec_id) {
    const SpecTable& table = spec_table();
    const auto found = table.find(spec_id);
    return found == table.end() ? nullptr : &found->second;
}

}  // namespace brimvale::roster
