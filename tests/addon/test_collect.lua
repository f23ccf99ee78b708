-- Character collectors against fixture data, on a modern and on an older client.
local T = ...
local test, eq, ok = T.test, T.eq, T.ok

local function collect(opts)
  local game, ns = T.start(opts)
  return ns.Collect, game, ns
end

test("character, xp, money, bind and zone", function()
  local C, game = collect()
  eq(C.character(), { name = "Aelwen", realm = "Silver Hand", faction = "Alliance", race = "NightElf",
    class = "DRUID", spec = "Balance", level = 42 })
  eq(C.xp(), { current = 1200, max = 50000, rested = 3000 })
  eq(C.money(), 123456)
  eq(C.bind(), "Astranaar")
  eq(C.zone(), { zone = "Ashenvale", subZone = "Astranaar", mapId = 63, x = 0.4512, y = 0.6635 })
  game.data.player.rested = nil
  game.data.bind = ""
  game.data.zone = { text = nil, sub = "", mapId = 1234 }
  eq(C.xp().rested, 0)
  eq(C.bind(), nil)
  eq(C.zone(), { zone = "", mapId = 1234 }, "inside an instance")
end)

test("secret values are never recorded", function()
  local C, game = collect()
  game.data.player.xp = { secret = true }
  game.data.zone.mapId = { secret = true }
  eq(C.xp().current, 0)
  eq(C.zone(), { zone = "Ashenvale", subZone = "Astranaar" })
end)

test("a character without specialisations has no spec", function()
  local C, game = collect({ profile = "classic" })
  eq(C.character().spec, nil)
  eq(C.spec(), nil)
end)

test("completed quests ascending, empty when none, from either client", function()
  local C, game = collect()
  eq(C.completedQuests(), { 7, 55, 101 })
  game.data.completed = {}
  eq(C.completedQuests(), {})
  C = collect({ profile = "classic" })
  eq(C.completedQuests(), { 7, 55, 101 })
end)

test("quest log on a modern client: headers and hidden entries skipped, extras added", function()
  local C = collect()
  eq(C.questLog(), {
    { id = 1001, title = "The Ruins of Stardust", level = 40, complete = false,
      objectives = { { text = "Wolves slain: 3/10", type = "monster", have = 3, need = 10, finished = false } },
      mapId = 63, zone = "Map 63",
      waypoint = { mapId = 63, zone = "Map 63", x = 50, y = 25, turnIn = false, text = "Go to the ruins" },
      excerpt = "A long story about stars." },
    { id = 1003, title = "Back to Astranaar", level = 41, complete = true, objectives = {}, excerpt = nil },
  })
end)

test("a quest without a waypoint has none; a failing waypoint call keeps the quest", function()
  local C, game = collect()
  game.data.quests[2].waypoint = nil
  eq(C.questLog()[1].waypoint, nil)
  game.data.quests[2].waypointError = true
  local q = C.questLog()[1]
  eq({ q.id, q.mapId, q.waypoint, q.excerpt }, { 1001, 63, nil, "A long story about stars." })
end)

test("the excerpt is one line of at most 160 bytes", function()
  local C, game = collect()
  game.data.quests[2].description = string.rep("word\n\n  ", 100)
  local excerpt = C.questLog()[1].excerpt
  eq(#excerpt, 160)
  ok(not excerpt:find("[\n\t]") and not excerpt:find("  "), "white space collapsed")
end)

test("quest log on an older client: leader boards with their progress", function()
  local C = collect({ profile = "classic" })
  eq(C.questLog(), {
    { id = 1001, title = "The Ruins of Stardust", level = 40, complete = false,
      objectives = { { text = "Wolves slain: 3/10", type = "monster", have = 3, need = 10, finished = false } } },
    { id = 1002, title = "Hidden", level = 40, complete = false, objectives = {} },
    { id = 1003, title = "Back to Astranaar", level = 41, complete = true, objectives = {} },
  })
end)

test("professions from the profession functions and from the skill lines", function()
  local C = collect()
  eq(C.professions(), {
    { name = "Herbalism", rank = 150, max = 225, category = "Professions", isProfession = true },
    { name = "Alchemy", rank = 140, max = 225, category = "Professions", isProfession = true },
    { name = "Fishing", rank = 75, max = 150, category = "Secondary", isProfession = true },
    { name = "Cooking", rank = 1, max = 75, category = "Secondary", isProfession = true },
  })
  C = collect({ profile = "classic" })
  eq(C.professions(), {
    { name = "Herbalism", rank = 150, max = 225, category = "Professions", isProfession = true },
    { name = "Fishing", rank = 75, max = 150, category = "Secondary Skills", isProfession = true },
    { name = "Staves", rank = 200, max = 210, category = "Weapon Skills", isProfession = false },
  })
end)

test("reputations: rows and headers with their own reputation", function()
  local expected = {
    { id = 69, name = "Darnassus", standing = 6, value = 4200, min = 3000, max = 9000 },
    { id = 1134, name = "Gilneas", standing = 4, value = 10, min = 0, max = 3000 },
  }
  eq(collect().reputations(), expected)
  eq(collect({ profile = "classic" }).reputations(), expected)
end)

test("bags: stacks of one item summed over bags, sorted, a missing count counts one", function()
  local C = collect()
  eq(C.bags(), { { itemId = 2589, count = 25 }, { itemId = 4306, count = 1 }, { itemId = 6948, count = 1 } })
  eq(collect({ profile = "classic" }).bags(), C.bags())
end)

test("gear: enchant, name, item level, empty slots left out", function()
  local C = collect()
  local gear = C.gear()
  for _, g in ipairs(gear) do g.link = nil end
  eq(gear, {
    { slot = "HEAD", itemId = 16866, name = "Helm of Nature", quality = 4, ilvl = 66 },
    { slot = "CHEST", itemId = 16833, name = "Cenarion Vestments", quality = 4, ilvl = 66, enchantId = 1891 },
    { slot = "MAIN_HAND", itemId = 122353, name = "Dignified Headmaster's Charge", quality = 7, ilvl = 45 },
  })
  eq(C.averageItemLevel(), 60.3)
end)

test("gear: an item level of 0 gives no ilvl", function()
  local C, game = collect()
  game.data.gear[1].ilvl = 0
  game.data.gear[5].baseIlvl = 0
  local gear = C.gear()
  eq({ gear[1].ilvl, gear[2].ilvl }, { nil, nil })
end)

test("flight paths: current and reachable nodes, sorted by name", function()
  local C, game, ns = collect()
  eq(ns.Taxi.Capture(), 2)
  eq(C.flightPaths(), { { id = 26, name = "Astranaar" }, { id = 27, name = "Auberdine" } })
  eq(ns.Taxi.Capture(), 0, "nothing new")
end)

test("flight paths: names without numbers on an older client, numbers filled in later", function()
  local C, game, ns = collect({ profile = "classic" })
  eq(ns.Taxi.Capture(), 2)
  eq(C.flightPaths(), { { name = "Astranaar" }, { name = "Auberdine" } })
  -- The character carries the memory into a modern session through its stored snapshot.
  game:advance(1)
  local saved = game:logout()
  local modern = T.Wow.new({ saved = saved })
  local ns2 = modern:login(T.addon)
  eq(ns2.Collect.flightPaths(), { { name = "Astranaar" }, { name = "Auberdine" } })
  eq(ns2.Taxi.Capture(), 0)
  eq(ns2.Collect.flightPaths(), { { id = 26, name = "Astranaar" }, { id = 27, name = "Auberdine" } })
end)

test("the flight map opening marks flight paths after capturing", function()
  local game, ns = T.start()
  game:advance(1)
  eq(game.env.BrimvaleDB.chars["Aelwen-Silver Hand"].flightPaths, {})
  game:fire("TAXIMAP_OPENED")
  game:advance(10)
  eq(#game.env.BrimvaleDB.chars["Aelwen-Silver Hand"].flightPaths, 2)
end)
