-- Route text, zone names, navigation backends and the direction arrow.
local T = ...
local test, eq, ok = T.test, T.eq, T.ok

local function route()
  local _, ns = T.start()
  return ns.Route, ns
end

test("a route with a version prefix and labels parses into its legs", function()
  local R = route()
  eq(R.Parse(" 1>Ashenvale:45.5,60:Astranaar inn ; #1440:0,100 > Durotar:12,34.5:Razor Hill "), {
    { zone = "Ashenvale", x = 45.5, y = 60, label = "Astranaar inn" },
    { zone = "#1440", x = 0, y = 100 },
    { zone = "Durotar", x = 12, y = 34.5, label = "Razor Hill" },
  })
  eq(R.Format(R.Parse("Ashenvale:45.5,60:Inn>Durotar:1,2")), "1>Ashenvale:45.5,60:Inn>Durotar:1,2")
end)

test("route errors", function()
  local R = route()
  local thirteen = {}
  for i = 1, 13 do thirteen[i] = "Durotar:1,1" end
  local cases = {
    { nil, "empty route" }, { "   ", "empty route" },
    { string.rep("Durotar:1,1>", 21) .. "Durotar:1,1", "route is longer than one chat line (255)" },
    { "Durotar:1,1|Mulgore:2,2", "use > between legs, not |" },
    { "2>Durotar:1,1", "unsupported route format v2" },
    { table.concat(thirteen, ">"), "at most 12 legs" },
    { " > ; ", "no legs" },
    { "1>", "no legs" },
    { "Durotar 1,1", "leg 1: expected Zone:x,y" },
    { "Durotar:1,1>Dur0tar:1,1", "leg 2: bad zone 'Dur0tar'" },
    { "#12a:1,1", "leg 1: bad zone '#12a'" },
    { ":1,1", "leg 1: bad zone ''" },
    { "Durotar:100.5,1", "leg 1: coordinates must be x,y between 0 and 100" },
    { "Durotar:-1,1", "leg 1: coordinates must be x,y between 0 and 100" },
    { "Durotar:1,2,3", "leg 1: coordinates must be x,y between 0 and 100" },
    { "Durotar:1", "leg 1: coordinates must be x,y between 0 and 100" },
    { "Durotar:1,1:" .. string.rep("x", 41), "leg 1: label too long or has > ; : |" },
    { "Durotar:1,1:a:b", "leg 1: label too long or has > ; : |" },
  }
  for _, c in ipairs(cases) do
    local legs, err = R.Parse(c[1])
    eq({ legs, err }, { nil, c[2] }, tostring(c[1]))
  end
  eq(#R.Parse(table.concat(thirteen, ">", 1, 12)), 12)
  eq(#R.Parse("Durotar:1,1:" .. string.rep("é", 40))[1].label, 80, "40 characters pass")
end)

test("the way command: a comma or blanks between x and y, a label of several words", function()
  local R = route()
  eq(R.ParseWay(" Elwynn Forest 45.2, 60.1 Goldshire inn "), { zone = "Elwynn Forest", x = 45.2, y = 60.1, label = "Goldshire inn" })
  eq(R.ParseWay("#37 45 60"), { zone = "#37", x = 45, y = 60 })
  eq({ R.ParseWay("Elwynn Forest") }, { nil, "usage: /bv way <zone> <x> <y> [label]" })
  eq({ R.ParseWay("45 60") }, { nil, "usage: /bv way <zone> <x> <y> [label]" })
  eq({ R.ParseWay("Elwynn 101 5") }, { nil, "coordinates must be x,y between 0 and 100" })
end)

test("zones: map numbers, the game's map tree, then the fixed table by flavour", function()
  local game, ns = T.start()
  local Z = ns.Zones
  game.data.mapChildren[947] = { { mapID = 2022, name = "The Waking Shores" }, { mapID = 37, name = "Elwynn Forest" } }
  game.data.mapChildren[946] = { { mapID = 2023, name = "the waking shores" } }
  eq({ Z.Resolve("#1429") }, { 1429, "id" })
  eq({ Z.Resolve("Elwynn Forest") }, { 37, "game" })
  eq(Z.Resolve("Alterac Mountains"), nil, "no modern map")
  eq(Z.Resolve("Nowhere"), nil)
  eq({ Z.Resolve("the waking shores") }, { 2023, "game" }, "the first map keeps a name")
  game.data.mapChildren = {}
  eq({ Z.Resolve("The Waking Shores") }, { 2023, "game" }, "cached for the game session")
  Z.Reset()
  eq(Z.Resolve("The Waking Shores"), nil)
  eq({ Z.Resolve("Elwynn Forest") }, { 37, "table" })
  local _, classic = T.start({ profile = "classic" })
  eq({ classic.Zones.Resolve("elwynn forest") }, { 1429, "table" })
  eq({ classic.Zones.Resolve("alterac mountains") }, { 1416, "table" })
end)

-- Puts the player on a map at a position given in percent.
local function moveTo(game, mapId, x, y)
  game.data.zone.mapId, game.data.zone.x, game.data.zone.y = mapId, x / 100, y / 100
end

test("native waypoints: legs shown in turn, arrival within 12 yards, route complete", function()
  local game, ns = T.start()
  moveTo(game, 63, 10, 10)
  local mark = #game.chat
  game:slash("/bv route Ashenvale:20,10:Camp>Ashenvale:30,10")
  eq(ns.Nav.backend, "native")
  eq(game.data.userWaypoint, { uiMapID = 63, position = { x = 0.2, y = 0.1 } })
  eq(game.data.superTracked, true)
  eq(T.said(game, mark), { "route with 2 legs (native).", "leg 1/2: Ashenvale 20.0, 10.0 (Camp)" })
  -- The map is 1000 yards wide: 1.3 % is 13 yards, 1.1 % is 11.
  moveTo(game, 63, 18.7, 10)
  game:advance(0.5)
  eq(ns.Nav.index, 1, "13 yards away")
  moveTo(game, 63, 18.9, 10)
  game:advance(0.5)
  eq(ns.Nav.index, 2)
  eq(game.data.userWaypoint.position.x, 0.3)
  mark = #game.chat
  moveTo(game, 63, 30, 10)
  game:advance(0.5)
  eq(T.said(game, mark), { "route complete." })
  eq({ ns.Nav.legs, ns.Nav.ticker, game.data.userWaypoint }, { nil, nil, nil })
end)

test("an unknown zone stops the start and leaves the running route alone", function()
  local game, ns = T.start()
  game:slash("/bv way Ashenvale 20 10")
  local legs = ns.Nav.legs
  local mark = #game.chat
  game:slash("/bv route Ashenvale:1,1>Nowhere:2,2")
  eq(T.said(game, mark), { "|cffff6060leg 2: unknown zone 'Nowhere' (use #<uiMapID>)|r" })
  ok(ns.Nav.legs == legs, "route untouched")
  mark = #game.chat
  game:slash("/bv route 2>Durotar:1,1")
  game:slash("/bv clear")
  eq(T.said(game, mark), { "|cffff6060unsupported route format v2|r", "route cleared." })
  eq(game.data.userWaypoint, nil)
end)

test("TomTom when installed: one waypoint per leg, its arrow on the current leg, removed at the end", function()
  local game, ns = T.start()
  local added, removed, arrow = {}, {}, nil
  game.env.TomTom = {
    AddWaypoint = function(self, m, x, y, opts) added[#added + 1] = { m, x, y, opts }; return "uid" .. #added end,
    SetCrazyArrow = function(self, uid, dist, title) arrow = { uid, dist, title } end,
    RemoveWaypoint = function(self, uid) removed[#removed + 1] = uid end,
  }
  game:slash("/bv route #1440:50,50:Here>Ashenvale:20,10")
  eq(ns.Nav.backend, "tomtom")
  eq(added, {
    { 1440, 0.5, 0.5, { title = "Here", persistent = false, minimap = true, world = true, from = "Brimvale" } },
    { 63, 0.2, 0.1, { title = "Ashenvale", persistent = false, minimap = true, world = true, from = "Brimvale" } },
  })
  eq(arrow, { "uid1", 12, "Here" })
  game:slash("/bv clear")
  eq(removed, { "uid1", "uid2" })
end)

test("the arrow: bearing, distance text, and no position in an instance", function()
  local game, ns = T.start({ profile = "classic" })
  moveTo(game, 1440, 50, 50)
  game.data.facing = 0
  game:slash("/bv way #1440 50 40 North camp")
  eq(ns.Nav.backend, "arrow")
  local arrow = game.named.BrimvaleArrow
  eq({ arrow.width, arrow.height, arrow.points[1] }, { 120, 70, { "TOP", game.env.UIParent, "TOP", 0, -140 } })
  eq(arrow.texture.texture, "Interface\\Minimap\\MinimapArrow")
  eq(arrow.text.text, "North camp\n100 yd")
  ok(math.abs(arrow.texture.rotation) < 1e-9, "north is straight ahead")
  eq(ns.Arrow.Bearing(0.5, 0.5, 0.4, 0.5), math.pi / 2, "west is a quarter turn counter-clockwise")
  game.data.zone.x = nil
  game:advance(0.5)
  eq({ arrow.texture.shown, arrow.text.text }, { false, "North camp\n(#1440)" })
  game:slash("/bv clear")
  ok(not arrow:IsShown(), "hidden")
end)

test("an arrow whose first build fails is built again by the next way command", function()
  local game, ns = T.start({ profile = "classic" })
  moveTo(game, 1440, 50, 50)
  local create, failed = game.env.CreateFrame, false
  game.env.CreateFrame = function(...)
    local frame = create(...)
    if not failed then
      failed = true
      frame.CreateFontString = function() error("out of font strings") end
    end
    return frame
  end
  game:slash("/bv way #1440 50 40 North camp")
  ok(failed, "the first build failed")
  game:slash("/bv way #1440 50 40 North camp")
  local arrow = ns.Arrow.frame
  ok(arrow and arrow:IsShown(), "the second command shows a complete arrow")
  eq(arrow.text.text, "North camp\n100 yd")
end)

test("an empty API profile: every module runs without a Lua error", function()
  local game, ns = T.start({ profile = "empty" })
  game:advance(20)
  ns.Slash("way Durotar 1 2")
  ns.Slash("route Durotar:1,2>#5:3,4")
  ns.Nav.Tick()
  ns.Slash("clear")
  ns.Setup.Toggle()
  eq(#ns.Setup.Checklist(), 5)
  ns.AutoLog.Ensure(true)
  ns.ChatLog.Ensure(true)
  ns.ChatLog.SetEnabled(false)
  eq(ns.Collect.actionBars().slots, {})
  eq(ns.Collect.spellbook(), { known = {}, future = {} })
  eq(ns.Collect.assisted(), nil)
  ns.Collect.AssistedCast()
  ns.Group.Store()
  eq(ns.Snapshot.Refresh(nil), 0)
end)
