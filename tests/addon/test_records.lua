-- Leveling context, experience history, group record and auction notes.
local T = ...
local test, eq, ok = T.test, T.eq, T.ok

test("leveling context on a modern client", function()
  local game, ns = T.start()
  ns.Snapshot.Refresh({ "gear" })
  eq(ns.Collect.leveling(), {
    restedXp = 3000, resting = true, maxLevel = 80, xpDisabled = false,
    restState = { id = 1, name = "Rested" },
    warMode = { desired = false, active = false },
    chromieTime = { active = false, eligible = true },
    partySync = { exists = false, joined = false },
    zoneLevels = { mapId = 63, min = 18, max = 30 },
    lfg = { eligible = true, queued = false },
    heirlooms = { { slot = "MAIN_HAND", itemId = 122353, bonusIds = { 6654, 1700, 3 }, upgradeLevel = 2 } },
  })
end)

test("leveling context: Chromie Time and a queued dungeon finder", function()
  local game, ns = T.start()
  game.data.chromie = { inChromie = false, canEnter = true, id = 9, name = string.rep("é", 40) }
  game.data.lfg = { canUse = true, mode = "queued" }
  local lv = ns.Collect.leveling()
  eq({ lv.chromieTime.active, lv.chromieTime.id, #lv.chromieTime.name }, { true, 9, 60 })
  eq(lv.lfg, { eligible = true, mode = "queued", queued = true })
end)

test("leveling context on an older client", function()
  local game, ns = T.start({ profile = "classic" })
  eq(ns.Collect.leveling(), {
    restedXp = 3000, resting = true, maxLevel = 60, restState = { id = 1, name = "Rested" }, heirlooms = {},
  })
end)

test("bonus numbers of an item link: the count field and at most 16", function()
  local _, ns = T.start()
  local link = function(bonus) return T.Wow.itemLink(5, { name = "x", bonus = bonus }) end
  eq(ns.Collect.bonusIds(link({ 1, 2, 3 })), { 1, 2, 3 })
  local many = {}
  for i = 1, 20 do many[i] = 100 + i end
  eq(#ns.Collect.bonusIds(link(many)), 16)
  eq(ns.Collect.bonusIds("|Hitem:5::::::::1:2::::|h[x]|h"), {})
  eq(ns.Collect.bonusIds(nil), {})
end)

test("experience history: same level and xp unchanged, close samples replace, level-ups append", function()
  local game, ns = T.start()
  local function sample()
    local list = ns.Collect.xpHistory()
    ns.Snapshot.cache.xpHistory = list
    return list
  end
  local t0 = game:now()
  eq(sample(), { { t = t0, l = 42, x = 1200, m = 50000, r = 3000 } })
  game:advance(20)
  game.data.player.xp = 1300
  eq(#sample(), 2, "a list of one sample is appended to")
  game:advance(20)
  game.data.player.xp = 1400
  local list = sample()
  eq(#list, 2, "20 s later with two samples: replaced")
  eq(list[2].x, 1400)
  game:advance(5)
  eq(#sample(), 2, "nothing changed")
  game.data.player.level, game.data.player.xp = 43, 10
  game:advance(1)
  eq(#sample(), 3, "a level-up appends")
  for i = 1, 130 do
    game:advance(60)
    game.data.player.xp = 10 + i
    sample()
  end
  list = sample()
  eq(#list, 120)
  eq(list[120].x, 140)
end)

test("experience history continues from the stored snapshot after a reload", function()
  local game = T.start()
  game:advance(1)
  local saved = game:logout()
  local next = T.Wow.new({ saved = saved })
  next.clock = 120
  next.data.player.xp = 2000
  local ns = next:login(T.addon)
  local list = ns.Collect.xpHistory()
  eq(#list, 2)
  eq({ list[1].x, list[2].x }, { 1200, 2000 })
end)

local function party(n)
  local units = {}
  for i = 1, n do
    units[i] = { unit = "party" .. i, name = "Friend" .. i, realmPart = i == 1 and "Argent Dawn" or nil,
      class = { "Priest", "PRIEST" }, level = 40, role = i == 1 and "HEALER" or "NONE", online = i ~= 2 }
  end
  return units
end

test("group record: a five-player party", function()
  local game, ns = T.start()
  game.data.group = { raid = false, size = 5, units = party(4) }
  eq(ns.Group.Units(), { "player", "party1", "party2", "party3", "party4" })
  local g = ns.Group.Snapshot()
  eq({ g.kind, g.size, #g.members, g.character, g.instance }, { "party", 5, 5, "Aelwen-Silver Hand", nil })
  eq(g.members[1], { name = "Aelwen", realm = "Silver Hand", class = "DRUID", level = 42, online = true,
    spec = "Balance", role = "DAMAGER" })
  eq(g.members[2], { name = "Friend1", realm = "Argent Dawn", class = "PRIEST", level = 40, role = "HEALER", online = true })
  eq({ g.members[3].realm, g.members[3].online, g.members[3].role }, { "Silver Hand", false, nil })
end)

test("group record: raid units and an instance", function()
  local game, ns = T.start()
  game.data.group = { raid = true, size = 25, units = {} }
  local units = ns.Group.Units()
  eq({ #units, units[1], units[25] }, { 25, "raid1", "raid25" })
  game.data.instance = { "Blackrock Depths", "party", 1, "Normal", 5, false, 0, 230 }
  game.data.journalId, game.data.journalName = 228, "Blackrock Depths"
  eq(ns.Group.Snapshot().instance, { name = "Blackrock Depths", instanceType = "party", difficultyID = 1,
    difficultyName = "Normal", maxPlayers = 5, instanceID = 230, journalName = "Blackrock Depths" })
  game.data.group = { raid = false, size = 0, units = {} }
  local g = ns.Group.Snapshot()
  eq({ g.kind, g.size }, { "solo", 1 })
end)

test("group record: stored 5 s after a roster change, deferred in combat, never while paused", function()
  local game, ns = T.start()
  game:advance(4.9)
  eq(game.env.BrimvaleDB.group, nil)
  game:advance(0.1)
  ok(game.env.BrimvaleDB.group, "stored after 5 s")
  game.env.BrimvaleDB.group = nil
  game:enterCombat()
  game:fire("GROUP_ROSTER_UPDATE")
  game:advance(10)
  eq(game.env.BrimvaleDB.group, nil, "not in combat")
  game:leaveCombat()
  game:advance(5)
  ok(game.env.BrimvaleDB.group, "after combat")
  game.env.BrimvaleDB.group = nil
  game.env.BrimvaleDB.settings.paused = true
  game:fire("GROUP_ROSTER_UPDATE")
  game:advance(10)
  eq(game.env.BrimvaleDB.group, nil, "paused")
end)

local function auctionGame()
  local game, ns = T.start()
  ns.Command("auction", "on")
  return game, ns
end

test("auction notes are off until the player opts in", function()
  local game, ns = T.start()
  game:fire("AUCTION_HOUSE_SHOW")
  ok(not ns.Auction.IsOpen())
  eq(game.env.BrimvaleDB.auction, nil)
  local mark = #game.chat
  ns.Slash("auction maybe")
  ns.Slash("AUCTION on")
  ns.Slash("auction off")
  local text = " recent visits saved). Only results of your own searches are noted; nothing is ever searched or bought for you."
  eq(T.said(game, mark), {
    "Auction House price notes are off (0" .. text,
    "Auction House price notes are on (0" .. text,
    "Auction House price notes are off (0" .. text,
  })
end)

test("auction notes: lowest price and largest quantity per item, a visit without results is dropped", function()
  local game, ns = auctionGame()
  game:fire("AUCTION_HOUSE_SHOW")
  game:fire("AUCTION_HOUSE_CLOSED")
  eq(game.env.BrimvaleDB.auction.scans, {}, "nothing searched, nothing kept")
  game:fire("AUCTION_HOUSE_SHOW")
  game.data.auction.browse = {
    { itemKey = { itemID = 2589 }, minPrice = 1000, totalQuantity = 20 },
    { itemKey = { itemID = 2589 }, minPrice = 1200, totalQuantity = 5 },
    { itemKey = { itemID = 4306 }, minPrice = 0, totalQuantity = 3 },
  }
  game:fire("BROWSE_RESULTS_UPDATED")
  game:advance(3)
  game.data.auction.commodity[2589] = { { unitPrice = 900, quantity = 5 } }
  game:fire("COMMODITY_SEARCH_RESULTS_UPDATED", 2589)
  game.data.auction.items[16866] = { { buyoutAmount = 50001, quantity = 2 }, { quantity = 1 } }
  game:fire("ITEM_SEARCH_RESULTS_UPDATED", { itemID = 16866 })
  game:fire("AUCTION_HOUSE_CLOSED")
  local scans = game.env.BrimvaleDB.auction.scans
  eq(#scans, 1)
  local visit = scans[1]
  eq({ visit.t, visit.realm, visit.faction, visit.region, visit.flavor, visit.n },
    { game:now() - 3, "Silver Hand", "Alliance", "EU", "retail", 2 })
  eq(visit.items[2589], { p = 900, q = 25, s = game:now() })
  eq(visit.items[16866], { p = 25001, q = 2, s = game:now() })
  eq(visit.items[4306], nil)
end)

test("auction notes: at most 40 visits, none older than 7 days, at most 250 items a visit", function()
  local game, ns = auctionGame()
  local scans = {}
  for i = 1, 45 do scans[i] = { t = game:now() - 10 * i, n = 1, items = {} } end
  scans[1].t = game:now() - 604801
  game.env.BrimvaleDB.auction = { v = 1, scans = scans }
  game:fire("AUCTION_HOUSE_SHOW")
  scans = game.env.BrimvaleDB.auction.scans
  eq(#scans, 40)
  eq(scans[40].n, 0, "the new visit is last")
  local rows = {}
  for i = 1, 100 do rows[i] = { i, 10, 1 } end
  for round = 0, 2 do
    local batch = {}
    for i = 1, 100 do batch[i] = { round * 100 + i, 10, 1 } end
    ns.Auction.Observe(batch)
  end
  eq(scans[40].n, 250)
end)

test("auction notes: older clients' list page, bid-only auctions skipped", function()
  local game, ns = T.start({ profile = "classic" })
  ns.Command("auction", "on")
  game.env.GetNumAuctionItems = function() return 2 end
  game.env.GetAuctionItemInfo = function(_, i)
    local buyout = i == 1 and 3000 or 0
    return "Item", 1, 3, 1, true, 1, "", 10, 1, buyout, 0, false, nil, "x", nil, 0, 100 + i
  end
  game:fire("AUCTION_HOUSE_SHOW")
  game:fire("AUCTION_ITEM_LIST_UPDATE")
  local visit = game.env.BrimvaleDB.auction.scans[1]
  eq(visit.items, { [101] = { p = 1000, q = 3, s = game:now() } })
end)
