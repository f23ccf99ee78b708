-- Core: load order, flavour, saved table, throttled refresh, combat, logout, slash commands.
local T = ...
local test, eq, ok = T.test, T.eq, T.ok

-- Counts the stores that flushes make.
local function countStores(ns)
  local stores = { n = 0 }
  local store = ns.Snapshot.Store
  ns.Snapshot.Store = function(...)
    stores.n = stores.n + 1
    return store(...)
  end
  return stores
end

test("the namespace holds the version and the modules", function()
  local _, ns = T.start()
  eq(ns.VERSION, "0.4.0")
  eq(ns.SCHEMA_VERSION, 1)
  for _, name in ipairs({ "Compat", "Collect", "Snapshot", "Taxi", "Group", "Auction" }) do
    ok(type(ns[name]) == "table", name .. " missing")
  end
  for _, name in ipairs({ "MarkDirty", "Flush", "Slash", "Command", "Say" }) do
    ok(type(ns[name]) == "function", name .. " missing")
  end
end)

test("the flavour follows the interface number", function()
  local _, ns = T.start()
  local cases = {
    { 120105, "retail" }, { 100000, "retail" }, { 16001, "wow-forever" }, { 16000, "wow-forever" },
    { 16999, "wow-forever" }, { 11509, "classic-era" }, { 17000, "classic-era" }, { 15999, "classic-era" },
    { 20000, "classic-progression" }, { 50500, "classic-progression" }, { 99999, "classic-progression" },
  }
  for _, c in ipairs(cases) do eq(ns.Compat.Flavor(c[1]), c[2], "interface " .. c[1]) end
  eq(ns.Compat.Flavor(), "retail")
  eq(ns.Compat.Interface(), 120105)
end)

test("region from the region name, else from its number", function()
  local game, ns = T.start()
  eq(ns.Compat.Region(), "EU")
  game.data.region = ""
  game.data.regionId = 2
  eq(ns.Compat.Region(), "KR")
  game.data.regionId = 9
  eq(ns.Compat.Region(), nil)
end)

test("compat helpers: rounding, progress, secret values, cutting on a character boundary", function()
  local _, ns = T.start()
  local C = ns.Compat
  eq(C.Round(0.12345), 0.1235)
  eq(C.Round(2.25, 1), 2.3)
  eq(C.Round("x"), nil)
  eq({ C.Progress("Wolves slain: 3 / 10") }, { 3, 10 })
  eq({ C.Progress("Find the ruins") }, {})
  eq(C.Plain({ secret = true }), nil)
  eq(C.Plain(5), 5)
  -- "é" is two bytes: a cut in its middle keeps the byte before it.
  eq(C.Cut("aé", 2), "a")
  eq(C.Cut("aé", 3), "aé")
  eq(C.Cut("€€", 4), "€")
  eq(C.Cut("𝄞x", 3), "")
  eq(C.Cut("abc", 0), "")
  eq(C.Text("", 5), nil)
end)

test("first flush 1 s after the first change, then at least 10 s apart", function()
  local game, ns = T.start()
  local stores = countStores(ns)
  game:advance(0.9)
  eq(stores.n, 0, "before 1 s")
  eq(game.env.BrimvaleDB.chars, {}, "nothing stored before the first flush")
  game:advance(0.1)
  eq(stores.n, 1, "at 1 s")
  local db = game.env.BrimvaleDB
  ok(db.chars["Aelwen-Silver Hand"], "character stored")
  -- A burst of 50 events within one second gives one flush, 10 s after the last one.
  for i = 1, 50 do
    game:advance(0.02)
    game:fire(i % 2 == 0 and "PLAYER_MONEY" or "BAG_UPDATE_DELAYED")
  end
  game:advance(8.9)
  eq(stores.n, 1, "not before 10 s since the last flush")
  game:advance(0.2)
  eq(stores.n, 2, "one flush for the burst")
  game:advance(60)
  eq(stores.n, 2, "no flush without a change")
  game:fire("PLAYER_MONEY")
  game:advance(0.99)
  eq(stores.n, 2)
  game:advance(0.02)
  eq(stores.n, 3, "1 s after a change long after the last flush")
end)

test("only the marked sections are collected again", function()
  local game, ns = T.start()
  game:advance(1)
  game.data.money = 999
  game.data.player.xp = 4444
  game:fire("PLAYER_MONEY")
  game:advance(10)
  local snap = game.env.BrimvaleDB.chars["Aelwen-Silver Hand"]
  eq(snap.money, 999)
  eq(snap.xp.current, 1200, "xp was not marked")
end)

test("a flush in combat waits for the end of combat and then runs once", function()
  local game, ns = T.start()
  game:advance(1)
  local stores = countStores(ns)
  game:enterCombat()
  game.data.money = 5
  game:fire("PLAYER_MONEY")
  game:advance(30)
  eq(stores.n, 0, "no flush in combat")
  game.data.bind = "Darnassus"
  game:fire("HEARTHSTONE_BOUND")
  game:advance(30)
  eq(stores.n, 0)
  game:leaveCombat()
  eq(stores.n, 0, "scheduled, not at once")
  game:advance(1)
  eq(stores.n, 1)
  local snap = game.env.BrimvaleDB.chars["Aelwen-Silver Hand"]
  eq({ snap.money, snap.bind }, { 5, "Darnassus" })
  game:advance(30)
  eq(stores.n, 1)
end)

test("logout refreshes and stores at once, also in combat", function()
  local game, ns = T.start()
  game:enterCombat()
  game.data.money = 77
  local saved = game:logout()
  eq(saved.BrimvaleDB.chars["Aelwen-Silver Hand"].money, 77)
end)

test("the legacy table moves over whole and is not written back", function()
  local legacy = { chars = { ["Old-Realm"] = { capturedAt = 5 } }, settings = { autoLog = false } }
  local game = T.Wow.new({ saved = { ThistlemarCompanionDB = legacy } })
  game:login(T.addon)
  game:advance(1)
  local saved = game:logout()
  eq(saved.ThistlemarCompanionDB, nil)
  eq(saved.BrimvaleDB.schemaVersion, 1)
  eq(saved.BrimvaleDB.chars["Old-Realm"], { capturedAt = 5 })
  eq(saved.BrimvaleDB.settings.autoLog, false)
  ok(saved.BrimvaleDB.chars["Aelwen-Silver Hand"], "current character added")
end)

test("an existing table wins over the legacy one", function()
  local game = T.Wow.new({ saved = { BrimvaleDB = { chars = {} }, ThistlemarCompanionDB = { chars = { x = {} } } } })
  game:login(T.addon)
  local saved = game:logout()
  eq(saved.ThistlemarCompanionDB, nil)
  eq(saved.BrimvaleDB.chars.x, nil)
end)

test("paused: the cache is refreshed but chars stays; resume stores again", function()
  local game, ns = T.start()
  game:advance(1)
  local before = game.env.BrimvaleDB.chars["Aelwen-Silver Hand"]
  game:slash("/tm pause")
  game.data.money = 1
  game:fire("PLAYER_MONEY")
  game:advance(11)
  eq(ns.Snapshot.cache.money, 1, "cache refreshed")
  ok(game.env.BrimvaleDB.chars["Aelwen-Silver Hand"] == before, "chars unchanged")
  game:slash("/tm")
  eq(T.said(game, #game.chat - 1), { "paused (/bv resume to record again)." })
  game:slash("/tm resume")
  game:advance(11)
  eq(game.env.BrimvaleDB.chars["Aelwen-Silver Hand"].money, 1)
end)

test("forget removes the character; the next flush stores it again", function()
  local game, ns = T.start()
  game:advance(1)
  local mark = #game.chat
  game:slash("/tm forget")
  eq(T.said(game, mark), { "removed this character's data from the SavedVariables file." })
  eq(game.env.BrimvaleDB.chars["Aelwen-Silver Hand"], nil)
  eq(ns.Snapshot.last, nil)
  game:fire("PLAYER_MONEY")
  game:advance(11)
  ok(game.env.BrimvaleDB.chars["Aelwen-Silver Hand"], "stored again")
end)

test("a collector that always fails leaves its section absent, the rest is stored", function()
  local game, ns = T.start()
  ns.Collect.money = function() error("broken") end
  eq(ns.Snapshot.Refresh({ "money", "xp" }), 1)
  game:advance(1)
  local snap = game.env.BrimvaleDB.chars["Aelwen-Silver Hand"]
  eq(snap.money, nil)
  eq(snap.xp, { current = 1200, max = 50000, rested = 3000 })
end)

test("the snapshot header fields", function()
  local game = T.start()
  game:advance(1)
  local snap = game.env.BrimvaleDB.chars["Aelwen-Silver Hand"]
  eq({ snap.schemaVersion, snap.addonVersion, snap.capturedAt, snap.interface, snap.flavor, snap.region },
    { 1, "0.4.0", T.Wow.SERVER_EPOCH + 1, 120105, "retail", "EU" })
end)

test("slash commands: status, help, pause and resume texts", function()
  local game = T.start()
  local mark = #game.chat
  game:slash("/tm")
  eq(T.said(game, mark), { "0.4.0: no snapshot yet. It is taken a few seconds after login." })
  game:advance(1)
  game:advance(12)
  mark = #game.chat
  game:slash("/TM status")
  eq(T.said(game, mark), {
    "0.4.0 (retail): Aelwen-Silver Hand, level 42, Ashenvale. 3 quests completed, 2 in log, 4 skills, 2 reputations, 3 bag items. Snapshot 12s ago.",
    "WoW writes this to disk on /reload or logout; the desktop app uploads it if you linked it.",
  })
  mark = #game.chat
  game:slash("/tm   HELP  ")
  game:slash("/tm pause")
  game:slash("/tm resume")
  eq(T.said(game, mark), {
    "/bv: status. /bv way <zone> <x> <y> [label], /bv route <route>, /bv clear. /bv pause, /bv resume, /bv forget (delete this character's local data).",
    "recording paused. Existing data stays until you type /bv forget.",
    "recording resumed.",
  })
  ok(game.chat[#game.chat]:find("^|cffe0a84fBrimvale|r ") ~= nil, "coloured prefix")
end)

test("a classic client loads the addon and skips the events it does not know", function()
  local game, ns = T.start({ profile = "classic" })
  game:advance(1)
  local snap = game.env.BrimvaleDB.chars["Aelwen-Silver Hand"]
  eq(snap.flavor, "classic-era")
  eq(snap.interface, 11509)
  eq(snap.region, "EU")
end)

test("an empty API profile loads every file without a Lua error", function()
  local game, ns = T.start({ profile = "empty" })
  game:advance(5)
  ns.MarkDirty(nil)
  eq(ns.Snapshot.Refresh(nil), 0)
  eq(ns.Snapshot.Store(), nil)
  ns.Slash("")
  ns.Slash("help")
  ns.Command("auction", "on")
  eq(ns.Compat.Interface(), 0)
  eq(ns.Compat.Now(), 0)
end)
