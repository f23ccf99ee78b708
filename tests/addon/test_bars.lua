-- Action bars, key bindings, spells, spellbook, talents and the assistant's runs.
local T = ...
local test, eq, ok = T.test, T.eq, T.ok

test("action bars: visible bars, slot kinds, key bindings and the click estimate", function()
  local game, ns = T.start()
  eq(ns.Collect.actionBars(), {
    slots = {
      { slot = 1, bar = "main", button = 1, type = "spell", id = 8921, spellId = 8921, name = "Moonfire", key = "1" },
      { slot = 2, bar = "main", button = 2, type = "macro", id = 5, spellId = 8936, name = "Heal me", key = "2", key2 = "SHIFT-2" },
      { slot = 3, bar = "main", button = 3, type = "item", id = 6948, name = "Hearthstone" },
      { slot = 4, bar = "main", button = 4, type = "flyout", id = 11 },
      { slot = 61, bar = "bottomLeft", button = 1, type = "spell", id = 5176, spellId = 5176, name = "Wrath", key = "F" },
    },
    barAddons = {},
    clickCast = { unboundUsed = 2, filled = 5, likely = false, clique = false },
  })
end)

test("action bars: a form bar on page 1 reads slots 73 to 84", function()
  local game, ns = T.start()
  game.data.bonusOffset = 1
  local bars = ns.Collect.actionBars()
  eq({ bars.slots[1].slot, bars.slots[1].name, bars.slots[1].bar, bars.slots[1].button }, { 73, "Healing Touch", "main", 1 })
  game.data.bonusOffset, game.data.actionPage = 0, 2
  eq(ns.Collect.actionBars().slots[1].slot, 61, "page 2 starts at 13, then the bottom-left bar")
end)

test("action bars: likely click-casting without a bar addon, not with ElvUI", function()
  local game, ns = T.start()
  game.data.actions = {}
  game.data.bindings = { ACTIONBUTTON1 = { "1" }, ACTIONBUTTON2 = { "2" }, ACTIONBUTTON3 = { "3" } }
  for slot = 1, 6 do game.data.actions[slot] = { type = "spell", id = 8921 } end
  game.data.loadedAddons.Clique = true
  eq(ns.Collect.actionBars().clickCast, { unboundUsed = 3, filled = 6, likely = true, clique = true })
  game.data.loadedAddons.ElvUI = true
  local bars = ns.Collect.actionBars()
  eq({ bars.barAddons, bars.clickCast.likely }, { { "ElvUI" }, false })
end)

test("action bars: without a bar's frame the client's bar toggles decide", function()
  local game, ns = T.start({ profile = "classic" })
  game.env.MultiBarBottomLeft, game.env.MultiBarBottomRight = nil, nil
  game.data.barToggles = { false, true, false, false }
  local bars = {}
  for _, s in ipairs(ns.Collect.actionBars().slots) do bars[s.bar] = true end
  eq(bars, { main = true, bottomRight = true })
end)

test("spellbook on a modern client: skill lines, passives, guild and off-specialisation left out", function()
  local game, ns = T.start()
  eq(ns.Collect.spellbook(), {
    known = { { id = 6603, name = "Auto Attack", general = true }, { id = 8921, name = "Moonfire" } },
    future = { { id = 24858, name = "Moonkin Form", level = 44 } },
    specId = 102, specName = "Balance",
    talents = { loadout = "Starfall build", heroTree = "Elune's Chosen" },
  })
  eq(ns.Collect.spells(), { { id = 6603, name = "Auto Attack" }, { id = 8921, name = "Moonfire" } })
end)

test("spellbook on an older client: one entry per name at its highest rank", function()
  local game, ns = T.start({ profile = "classic" })
  eq(ns.Collect.spellbook(), {
    known = { { id = 6603, name = "Attack", general = true }, { id = 8924, name = "Moonfire", rank = 2 } },
    future = { { id = 8925, name = "Moonfire", rank = nil } },
  })
end)

test("spellbook: at most 300 known spells; spells reuse the scan of the same refresh", function()
  local game, ns = T.start()
  local items = {}
  for i = 1, 301 do items[i] = { itemType = 1, spellID = 50000 + i, name = "Spell " .. i } end
  game.data.spellLines = { { name = "General", items = items } }
  local scan = ns.Collect.spellbook()
  eq(#scan.known, 300)
  eq(scan.known[300].id, 50300)
  game.data.spellLines = {}
  eq(#ns.Collect.spells(), 300, "same game time: the scan is reused")
  game:advance(1)
  eq(#ns.Collect.spells(), 0, "a later refresh scans again")
end)

test("spellbook texts are cut to their byte limits", function()
  local game, ns = T.start()
  game.data.spec.name = string.rep("ä", 30)
  game.data.talents.name = string.rep("ö", 40)
  game.data.spellLines = { { name = "General", items = { { itemType = 1, spellID = 1, name = "x" .. string.rep("€", 40) } } } }
  local scan = ns.Collect.spellbook()
  eq({ #scan.specName, #scan.talents.loadout, #scan.known[1].name }, { 40, 60, 100 })
end)

test("assisted combat: availability, rotation, highlight and runs of presses", function()
  local game, ns = T.start()
  game.cvars.assistedCombatHighlight = "1"
  local C = ns.Collect
  local t0 = game:now()
  C.AssistedCast(t0)
  C.AssistedCast(t0 + 8)
  C.AssistedCast(t0 + 30)
  eq(C.assisted(), {
    available = true, actionSpellId = 8921, highlight = true,
    rotation = { { id = 8921, name = "Moonfire" }, { id = 5176, name = "Wrath" } },
    usage = { { from = t0, to = t0 + 8, casts = 2 }, { from = t0 + 30, to = t0 + 30, casts = 1 } },
  })
  C.AssistedCast(t0 + 604800 + 20)
  eq(C.assisted().usage, { { from = t0 + 30, to = t0 + 30, casts = 1 }, { from = t0 + 604820, to = t0 + 604820, casts = 1 } },
    "runs older than 7 days are dropped")
  for i = 1, 70 do C.AssistedCast(t0 + 700000 + 20 * i) end
  eq(#C.assisted().usage, 60)
end)

test("assisted combat: absent on clients without it; a press in combat is stored after combat", function()
  local _, classic = T.start({ profile = "classic" })
  eq(classic.Collect.assisted(), nil)
  local game, ns = T.start()
  game:advance(1)
  game:enterCombat()
  game:fire("ASSISTED_COMBAT_ACTION_SPELL_CAST")
  game:advance(20)
  eq(#game.env.BrimvaleDB.chars["Aelwen-Silver Hand"].assisted.usage, 0, "not stored in combat")
  game:leaveCombat()
  game:advance(1)
  eq(#game.env.BrimvaleDB.chars["Aelwen-Silver Hand"].assisted.usage, 1)
end)

test("assisted runs continue from the stored snapshot after a reload", function()
  local game, ns = T.start()
  ns.Collect.AssistedCast(game:now())
  game:advance(1)
  local saved = game:logout()
  local next = T.Wow.new({ saved = saved })
  next.clock = 5
  local ns2 = next:login(T.addon)
  ns2.Collect.AssistedCast(next:now())
  eq(ns2.Collect.assisted().usage, { { from = T.Wow.SERVER_EPOCH, to = T.Wow.SERVER_EPOCH + 5, casts = 2 } })
end)
