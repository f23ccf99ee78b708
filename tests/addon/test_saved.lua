-- The saved table as the companion reads it: every character written by a game session,
-- saved in the game's file layout, passes the companion's record shapes and limits.
local T = ...
local test, eq, ok = T.test, T.eq, T.ok

-- A character whose texts are long and not ASCII, and whose lists exceed every cap.
local function crowded()
  local d = T.Wow.fixture()
  d.player.name, d.player.realm = "Ælwën", "Zul'jin Ü"
  -- One ASCII byte first, so that a cut at an even byte count falls inside a character.
  local function long(ch, n) return "a" .. string.rep(ch, n) end
  d.mapNames = { [63] = long("日本", 40) }
  d.quests = {}
  for i = 1, 60 do
    local objectives = {}
    for j = 1, 25 do objectives[j] = { text = long("€", 90) .. " 1/2", type = "item", numFulfilled = 1, numRequired = 2, finished = false } end
    d.quests[i] = { questID = 2000 + i, title = long("ü", 150), level = 40, objectives = objectives, mapId = 63,
      waypoint = { mapId = 63, x = 0.123, y = 0.456, text = long("ß", 80) }, description = long("ö\n", 200) }
  end
  d.completed = {}
  for i = 1, 31000 do d.completed[i] = i end
  d.factions = {}
  for i = 1, 350 do d.factions[i] = { factionID = i, name = long("ñ", 30), reaction = 4, currentStanding = 0,
    currentReactionThreshold = 0, nextReactionThreshold = 3000 } end
  d.bags = { [0] = { slots = 700, items = {} } }
  for i = 1, 700 do d.bags[0].items[i] = { id = 10000 + i, count = 1 } end
  d.taxi.nodes = {}
  for i = 1, 350 do d.taxi.nodes[i] = { nodeID = i, name = string.format("Näst %03d", i), state = 1 } end
  for _, g in pairs(d.gear) do g.name = long("é", 150) end
  -- Every bar shown and full, with long names and key names.
  for name in pairs(d.barsShown) do d.barsShown[name] = true end
  d.actions, d.bindings = {}, {}
  for slot = 1, 180 do d.actions[slot] = { type = "spell", id = 70000 + slot } end
  for i = 1, 12 do d.bindings["ACTIONBUTTON" .. i] = { long("Ö", 20), long("Ö", 20) } end
  for i = 1, 351 do d.spellNames[70000 + i] = string.format("%03d", i) .. long("ç", 60) end
  local items = {}
  for i = 1, 351 do items[i] = { itemType = i <= 320 and 1 or 2, spellID = 70000 + i } end
  for i = 1, 120 do items[#items + 1] = { itemType = 2, spellID = 80000 + i, name = "Future " .. i } end
  d.spellLines = { { name = "General", items = items } }
  d.spec.name = long("ä", 30)
  d.talents.name, d.talents.heroName = long("ő", 40), long("ő", 40)
  d.assisted.reason, d.assisted.available = long("ø", 80), false
  d.assisted.rotation = {}
  for i = 1, 50 do d.assisted.rotation[i] = 70000 + i end
  return d
end

local function session(data, saved)
  local game = T.Wow.new({ data = data, saved = saved })
  local ns = game:login(T.addon)
  game:fire("TAXIMAP_OPENED")
  for i = 1, 70 do ns.Collect.AssistedCast(game:now() - 70 * 60 + i * 60) end
  game:advance(1)
  return game
end

test("two characters played in turn are saved and pass every check", function()
  local first = session(T.Wow.fixture())
  local saved = first:logout()
  local second = session(crowded(), saved)
  local path = T.out .. "/Brimvale.lua"
  local read, text = T.roundTrip(second, path)
  ok(text:find("\r\nBrimvaleDB = {\r\n\t%[\"chars\"%] = {\r\n") ~= nil, "the game's layout")
  ok(not text:find("[^\r]\n"), "CR LF line ends")
  local chars = read.BrimvaleDB.chars
  ok(chars["Aelwen-Silver Hand"] and chars["Ælwën-Zul'jin Ü"], "both characters")
  eq(T.Records.CheckAll(read.BrimvaleDB), {})
end)

test("long non-ASCII texts are cut on a character boundary within the byte limits", function()
  local read = T.roundTrip(session(crowded()))
  local snap = read.BrimvaleDB.chars["Ælwën-Zul'jin Ü"]
  local q = snap.questLog[1]
  eq({ #snap.questLog, #q.objectives }, { 50, 20 })
  eq({ #q.title, #q.objectives[1].text, #q.excerpt, #q.zone, #q.waypoint.zone, #q.waypoint.text },
    { 199, 199, 160, 100, 100, 99 })
  eq(#snap.gear[1].name, 199)
  eq({ #snap.completedQuests, snap.completedQuests[1], #snap.reputations, #snap.bags, #snap.flightPaths },
    { 30000, 1001, 300, 600, 300 })
  local bars, book, assisted = snap.actionBars, snap.spellbook, snap.assisted
  eq({ #bars.slots, #bars.slots[1].name, #bars.slots[1].key, #bars.slots[1].key2 }, { 96, 100, 31, 31 })
  eq({ #book.known, #book.future, #book.specName, #book.talents.loadout, #book.talents.heroTree, #book.known[1].name },
    { 300, 100, 39, 59, 59, 100 })
  eq({ #snap.spells, #assisted.rotation, #assisted.usage, #assisted.reason, #assisted.rotation[1].name }, { 300, 40, 60, 119, 100 })
  for _, text in ipairs({ q.title, q.objectives[1].text, q.excerpt, q.zone, q.waypoint.text, snap.gear[1].name,
    bars.slots[1].name, bars.slots[1].key, book.specName, book.talents.loadout, assisted.reason }) do
    ok(T.Records.validUtf8(text), "valid UTF-8: " .. text)
  end
end)

test("the checker itself catches what the companion refuses", function()
  local read = T.roundTrip(session(T.Wow.fixture()))
  local snap = read.BrimvaleDB.chars["Aelwen-Silver Hand"]
  local cases = {
    { function(s) s.questLog[1].title = string.rep("x", 201) end, "quest, gear, action bar or spell text too long" },
    { function(s) s.questLog[1].title = "a\195" end, "snapshot.questLog[1].title: invalid UTF-8" },
    { function(s) s.character.level = 0 end, "level 0 out of range" },
    { function(s) s.gear[1].quality = 1.5 end, "snapshot.gear[1].quality: not an integer: 1.5" },
    { function(s) s.flavor = nil end, "snapshot: missing field `flavor`" },
  }
  for _, c in ipairs(cases) do
    local s = T.Wow.copy(snap)
    c[1](s)
    eq(T.Records.Check(s), c[2])
  end
  eq(T.Records.Check(snap), nil)
end)
