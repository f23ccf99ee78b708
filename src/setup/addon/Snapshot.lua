-- Brimvale: the saved table, the section cache and the snapshot of the current character.
local _, ns = ...
local Compat, Collect = ns.Compat, ns.Collect

local Snapshot = {}
ns.Snapshot = Snapshot

-- Also the refresh order: the spellbook comes before the spells, which reuse its scan.
Snapshot.SECTIONS = {
  "character", "xp", "money", "zone", "bind", "completedQuests", "questLog",
  "professions", "reputations", "bags", "flightPaths", "gear", "averageItemLevel",
  "actionBars", "spellbook", "spells", "leveling", "xpHistory", "assisted",
}
Snapshot.cache = {}
Snapshot.last = nil

local ORDER = {}
for i, name in ipairs(Snapshot.SECTIONS) do ORDER[name] = i end

function Snapshot.DB()
  if BrimvaleDB == nil and type(ThistlemarCompanionDB) == "table" then
    BrimvaleDB = ThistlemarCompanionDB
  end
  -- The legacy table moves over whole and is not written back.
  ThistlemarCompanionDB = nil
  if type(BrimvaleDB) ~= "table" then BrimvaleDB = {} end
  local db = BrimvaleDB
  db.schemaVersion = 1
  if type(db.chars) ~= "table" then db.chars = {} end
  if type(db.settings) ~= "table" then db.settings = {} end
  return db
end

function Snapshot.Settings()
  return Snapshot.DB().settings
end

function Snapshot.Key()
  local name = Compat.Api("UnitName", nil, "player")
  local realm = Compat.Api("GetRealmName")
  if type(name) ~= "string" or name == "" or type(realm) ~= "string" or realm == "" then
    return nil
  end
  return name .. "-" .. realm
end

-- The character's snapshot as stored in the saved table (possibly from an earlier session).
function Snapshot.Stored()
  local key = Snapshot.Key()
  if not key then return nil end
  local stored = Snapshot.DB().chars[key]
  return type(stored) == "table" and stored or nil
end

local function ordered(which)
  if which == nil then return Snapshot.SECTIONS end
  local list, seen = {}, {}
  for _, name in ipairs(which) do
    if ORDER[name] and not seen[name] then
      seen[name] = true
      list[#list + 1] = name
    end
  end
  table.sort(list, function(a, b) return ORDER[a] < ORDER[b] end)
  return list
end

function Snapshot.Refresh(which)
  local failed = 0
  for _, name in ipairs(ordered(which)) do
    local collect = Collect[name]
    -- A collector this client's files do not provide leaves its section alone.
    if type(collect) == "function" then
      local ok, value = pcall(collect)
      if ok then
        Snapshot.cache[name] = value
      else
        failed = failed + 1
      end
    end
  end
  return failed
end

function Snapshot.Build()
  local interface = Compat.Interface()
  local snap = {
    schemaVersion = ns.SCHEMA_VERSION,
    addonVersion = ns.VERSION,
    capturedAt = Compat.Now(),
    interface = interface,
    flavor = Compat.Flavor(interface),
    region = Compat.Region(),
  }
  for _, name in ipairs(Snapshot.SECTIONS) do
    snap[name] = Snapshot.cache[name]
  end
  return snap
end

function Snapshot.Store()
  local key = Snapshot.Key()
  if not key or Snapshot.cache.character == nil then return nil end
  local db = Snapshot.DB()
  if db.settings.paused then return nil end
  local snap = Snapshot.Build()
  db.chars[key] = snap
  Snapshot.last = snap
  return snap
end

function Snapshot.Forget()
  local key = Snapshot.Key()
  if key then Snapshot.DB().chars[key] = nil end
  Snapshot.last = nil
  if ns.Taxi and ns.Taxi.Reset then ns.Taxi.Reset() end
end
