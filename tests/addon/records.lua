-- What the companion accepts of one "chars" entry, checked on the Lua table the game saves:
-- the record shapes (required keys, integer ranges, texts, booleans, lists) and the
-- validation limits, counted in UTF-8 bytes. Returns nil, or the first problem found.
local Records = {}

local function int(min, max) return { kind = "int", min = min, max = max } end
local U8, U32, I32, I64 = int(0, 255), int(0, 4294967295), int(-2147483648, 2147483647), int(-2 ^ 63, 2 ^ 63)
local FLOAT, TEXT, BOOL, JSON = { kind = "float" }, { kind = "text" }, { kind = "bool" }, { kind = "json" }
local function list(of) return { kind = "list", of = of } end
local function record(name, fields) return { kind = "record", name = name, fields = fields } end

-- Field rows: key, type, required.
local R = true
local Objective = record("Objective", { { "text", TEXT, R }, { "type", TEXT }, { "have", I64 }, { "need", I64 }, { "finished", BOOL } })
local Waypoint = record("QuestWaypoint", { { "mapId", U32, R }, { "zone", TEXT }, { "x", FLOAT, R }, { "y", FLOAT, R }, { "turnIn", BOOL }, { "text", TEXT } })
local Quest = record("Quest", { { "id", U32, R }, { "title", TEXT, R }, { "level", I32 }, { "complete", BOOL },
  { "objectives", list(Objective) }, { "mapId", U32 }, { "zone", TEXT }, { "waypoint", Waypoint }, { "excerpt", TEXT } })
local BookSpell = record("BookSpell", { { "id", I64, R }, { "name", TEXT }, { "rank", U32 }, { "level", U32 }, { "general", BOOL } })
local Snapshot = record("Snapshot", {
  { "schemaVersion", U32 }, { "capturedAt", I64, R }, { "addonVersion", TEXT }, { "interface", U32 },
  { "flavor", TEXT, R }, { "region", TEXT },
  { "character", record("Character", { { "name", TEXT, R }, { "realm", TEXT, R }, { "faction", TEXT }, { "race", TEXT },
    { "class", TEXT }, { "spec", TEXT }, { "level", U32, R } }), R },
  { "xp", record("Xp", { { "current", I64, R }, { "max", I64, R }, { "rested", I64, R } }) },
  { "money", I64 },
  { "zone", record("Zone", { { "zone", TEXT, R }, { "subZone", TEXT }, { "mapId", U32 }, { "x", FLOAT }, { "y", FLOAT } }) },
  { "bind", TEXT },
  { "completedQuests", list(U32) },
  { "questLog", list(Quest) },
  { "professions", list(record("Profession", { { "name", TEXT, R }, { "rank", I64, R }, { "max", I64, R }, { "category", TEXT }, { "isProfession", BOOL } })) },
  { "reputations", list(record("Reputation", { { "id", U32 }, { "name", TEXT, R }, { "standing", I32, R }, { "value", I64, R }, { "min", I64, R }, { "max", I64, R } })) },
  { "bags", list(record("BagItem", { { "itemId", U32, R }, { "count", U32, R } })) },
  { "flightPaths", list(record("FlightPath", { { "id", U32 }, { "name", TEXT, R } })) },
  { "gear", list(record("GearItem", { { "slot", TEXT, R }, { "itemId", U32, R }, { "name", TEXT }, { "ilvl", U32 }, { "quality", U8 }, { "enchantId", U32 } })) },
  { "averageItemLevel", FLOAT },
  { "actionBars", record("ActionBars", {
    { "slots", list(record("ActionSlot", { { "slot", U32, R }, { "bar", TEXT }, { "button", U32 }, { "type", TEXT, R }, { "id", I64 },
      { "spellId", I64 }, { "name", TEXT }, { "key", TEXT }, { "key2", TEXT } })) },
    { "barAddons", list(TEXT) },
    { "clickCast", record("ClickCast", { { "unboundUsed", U32 }, { "filled", U32 }, { "likely", BOOL }, { "clique", BOOL } }) },
  }) },
  { "spells", list(record("Spell", { { "id", I64, R }, { "name", TEXT } })) },
  { "leveling", record("Leveling", {
    { "restedXp", I64 }, { "resting", BOOL }, { "maxLevel", U32 }, { "xpDisabled", BOOL }, { "restState", JSON }, { "warMode", JSON },
    { "chromieTime", JSON }, { "partySync", JSON }, { "zoneLevels", JSON }, { "lfg", JSON },
    { "heirlooms", list(record("Heirloom", { { "slot", TEXT, R }, { "itemId", I64, R }, { "bonusIds", list(I64) }, { "upgradeLevel", I64 } })) },
  }) },
  { "xpHistory", list(record("XpSample", { { "t", I64, R }, { "l", U32, R }, { "x", I64, R }, { "m", I64, R }, { "r", I64 } })) },
  { "spellbook", record("Spellbook", { { "known", list(BookSpell) }, { "future", list(BookSpell) }, { "specId", U32 }, { "specName", TEXT },
    { "talents", record("Talents", { { "loadout", TEXT }, { "heroTree", TEXT } }) } }) },
  { "assisted", record("Assisted", { { "available", BOOL }, { "reason", TEXT }, { "actionSpellId", I64 }, { "highlight", BOOL },
    { "rotation", list(BookSpell) }, { "usage", list(record("AssistRun", { { "from", I64, R }, { "to", I64, R }, { "casts", U32 } })) } }) },
})

-- Valid UTF-8: the companion replaces broken sequences, which lengthens and changes a text.
function Records.validUtf8(s)
  local i, n = 1, #s
  while i <= n do
    local c = s:byte(i)
    local len = c < 0x80 and 1 or (c >= 0xC2 and c < 0xE0) and 2 or (c >= 0xE0 and c < 0xF0) and 3
      or (c >= 0xF0 and c < 0xF5) and 4 or nil
    if not len or i + len - 1 > n then return false end
    for j = i + 1, i + len - 1 do
      local b = s:byte(j)
      if b < 0x80 or b > 0xBF then return false end
    end
    i = i + len
  end
  return true
end

local function entries(t)
  local keys = {}
  for k in pairs(t) do
    if type(k) ~= "number" then return nil, "list with a key that is not a number: " .. tostring(k) end
    keys[#keys + 1] = k
  end
  table.sort(keys)
  local out = {}
  for i, k in ipairs(keys) do out[i] = t[k] end
  return out
end

local check

local function checkRecord(t, spec, path)
  if type(t) ~= "table" then return path .. ": expected struct " .. spec.name .. ", got " .. type(t) end
  for _, f in ipairs(spec.fields) do
    local key, ftype, required = f[1], f[2], f[3]
    local v = t[key]
    if v == nil then
      if required then return path .. ": missing field `" .. key .. "`" end
    else
      local err = check(v, ftype, path .. "." .. key)
      if err then return err end
    end
  end
end

function check(v, spec, path)
  local k = spec.kind
  if k == "int" then
    if type(v) ~= "number" or v ~= math.floor(v) then return path .. ": not an integer: " .. tostring(v) end
    if v < spec.min or v > spec.max then return path .. ": out of range: " .. tostring(v) end
  elseif k == "float" then
    if type(v) ~= "number" or v ~= v or v == math.huge or v == -math.huge then return path .. ": not a finite number" end
  elseif k == "text" then
    if type(v) ~= "string" then return path .. ": not a text: " .. tostring(v) end
    if not Records.validUtf8(v) then return path .. ": invalid UTF-8" end
  elseif k == "bool" then
    if type(v) ~= "boolean" then return path .. ": not a boolean: " .. tostring(v) end
  elseif k == "list" then
    if type(v) ~= "table" then return path .. ": expected a list" end
    local items, err = entries(v)
    if not items then return path .. ": " .. err end
    for i, x in ipairs(items) do
      local e = check(x, spec.of, path .. "[" .. i .. "]")
      if e then return e end
    end
  elseif k == "record" then
    return checkRecord(v, spec, path)
  end
end

local function n(t) return type(t) == "table" and #(entries(t) or {}) or 0 end
local function over(s, limit) return type(s) == "string" and #s > limit end

-- The limits of the companion's validation, in its order; the message is the first failure.
local function limits(s)
  local c = s.character
  if c.name == "" or c.realm == "" then return "character name and realm are required" end
  if #c.name > 64 or #c.realm > 64 or #s.flavor > 32 then return "character name, realm or flavor too long" end
  if c.level < 1 or c.level > 100 then return "level " .. c.level .. " out of range" end
  local ab, lv, sb, as = s.actionBars or {}, s.leveling or {}, s.spellbook, s.assisted
  local counts = {
    { "completedQuests", s.completedQuests, 30000 }, { "questLog", s.questLog, 50 }, { "professions", s.professions, 40 },
    { "reputations", s.reputations, 300 }, { "bags", s.bags, 600 }, { "flightPaths", s.flightPaths, 300 },
    { "gear", s.gear, 19 }, { "actionBars.slots", ab.slots, 96 }, { "spells", s.spells, 300 },
    { "xpHistory", s.xpHistory, 120 }, { "leveling.heirlooms", lv.heirlooms, 19 },
  }
  for _, row in ipairs(counts) do
    if n(row[2]) > row[3] then return row[1] .. " has " .. n(row[2]) .. " entries (max " .. row[3] .. ")" end
  end
  local textFail = "quest, gear, action bar or spell text too long"
  for _, q in ipairs(entries(s.questLog or {}) or {}) do
    if over(q.title, 200) or n(q.objectives) > 20 or over(q.excerpt, 200) or over(q.zone, 100) then return textFail end
    for _, o in ipairs(entries(q.objectives or {}) or {}) do if over(o.text, 200) then return textFail end end
    if q.waypoint and (over(q.waypoint.zone, 100) or over(q.waypoint.text, 100)) then return textFail end
  end
  for _, g in ipairs(entries(s.gear or {}) or {}) do
    if over(g.slot, 16) or over(g.name, 200) then return textFail end
  end
  if s.actionBars and n(ab.barAddons) > 8 then return textFail end
  for _, a in ipairs(entries(ab.slots or {}) or {}) do
    if over(a.bar, 16) or over(a.type, 16) or over(a.name, 100) or over(a.key, 32) or over(a.key2, 32) then return textFail end
  end
  for _, sp in ipairs(entries(s.spells or {}) or {}) do if over(sp.name, 100) then return textFail end end
  if sb then
    if n(sb.known) > 300 or n(sb.future) > 100 then
      return string.format("spellbook has %d/%d entries (max 300/100)", n(sb.known), n(sb.future))
    end
    local t = sb.talents or {}
    if over(t.loadout, 60) or over(t.heroTree, 60) or over(sb.specName, 40) then return "spellbook text too long" end
    for _, l in ipairs({ sb.known or {}, sb.future or {} }) do
      for _, b in ipairs(entries(l) or {}) do if over(b.name, 100) then return "spellbook text too long" end end
    end
  end
  if as then
    if n(as.rotation) > 40 or n(as.usage) > 60 then
      return string.format("assisted has %d rotation spells / %d runs (max 40/60)", n(as.rotation), n(as.usage))
    end
    if over(as.reason, 120) then return "assisted text too long" end
    for _, b in ipairs(entries(as.rotation or {}) or {}) do if over(b.name, 100) then return "assisted text too long" end end
  end
end

function Records.Check(snapshot)
  local err = checkRecord(snapshot, Snapshot, "snapshot")
  if err then return err end
  return limits(snapshot)
end

-- Every character of a saved BrimvaleDB: list of "key: problem" lines, empty when all pass.
function Records.CheckAll(db)
  local problems = {}
  for key, snap in pairs(type(db) == "table" and type(db.chars) == "table" and db.chars or {}) do
    local err = Records.Check(snap)
    if err then problems[#problems + 1] = tostring(key) .. ": " .. err end
  end
  table.sort(problems)
  return problems
end

return Records
