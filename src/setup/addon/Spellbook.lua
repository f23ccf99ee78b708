-- Brimvale: the player's spellbook, specialisation and talents, and the game's single-button
-- assistant. Counting the assistant's presses is the only work the addon does in combat.
local _, ns = ...
local Compat, Collect = ns.Compat, ns.Collect
local Api, Fn, Cut, Text, num = Compat.Api, Compat.Fn, Compat.Cut, Compat.Text, Compat.Number

local L = Collect.LIMITS
L.known, L.future, L.specName, L.talentName = 300, 100, 40, 60
L.rotation, L.runs, L.reason = 40, 60, 120

local RUN_GAP = 10
local RUN_KEEP = 604800

local function enum(group, name, default)
  local e = type(_G.Enum) == "table" and _G.Enum[group]
  return type(e) == "table" and num(e[name]) or default
end

local function rankOf(subName)
  return type(subName) == "string" and tonumber(subName:match("%d+")) or nil
end

-- A list that keeps one entry per name (or id), at the highest rank seen.
local function book(max)
  local list, byKey = {}, {}
  return list, function(entry)
    if type(entry.id) ~= "number" then return end
    entry.name = Text(entry.name, L.spellName) or Cut(Collect.spellName(entry.id), L.spellName)
    local key = entry.name or entry.id
    local stored = byKey[key]
    if stored then
      if (entry.rank or 0) >= (stored.rank or 0) then
        stored.id, stored.rank = entry.id, entry.rank
      end
      return
    end
    if #list >= max then return end
    byKey[key] = entry
    list[#list + 1] = entry
  end
end

local function learnedAt(spellId)
  local level = Api("C_Spell", "GetSpellLevelLearned", spellId)
  if level == nil then level = Api("GetSpellLevelLearned", nil, spellId) end
  return type(level) == "number" and level > 0 and level or nil
end

local function modernBook(addKnown, addFuture)
  local bank = enum("SpellBookSpellBank", "Player", 0)
  local SPELL, FUTURE = enum("SpellBookItemType", "Spell", 1), enum("SpellBookItemType", "FutureSpell", 2)
  local lines = num(Api("C_SpellBook", "GetNumSpellBookSkillLines")) or 0
  for line = 1, lines do
    local info = Api("C_SpellBook", "GetSpellBookSkillLineInfo", line)
    local offSpec = type(info) == "table" and num(info.offSpecID) or 0
    if type(info) == "table" and not info.isGuild and offSpec == 0 then
      local offset = num(info.itemIndexOffset) or 0
      for i = offset + 1, offset + (num(info.numSpellBookItems) or 0) do
        local item = Api("C_SpellBook", "GetSpellBookItemInfo", i, bank)
        if type(item) == "table" and not item.isPassive and not item.isOffSpec then
          local id = num(item.spellID) or num(item.actionID)
          if item.itemType == SPELL then
            addKnown({ id = id, name = item.name, rank = rankOf(item.subName), general = line == 1 or nil })
          elseif item.itemType == FUTURE then
            addFuture({ id = id, name = item.name, level = id and learnedAt(id) })
          end
        end
      end
    end
  end
end

local function tabBook(addKnown, addFuture)
  local bookType = type(_G.BOOKTYPE_SPELL) == "string" and _G.BOOKTYPE_SPELL or "spell"
  local tabs = num(Api("GetNumSpellTabs")) or 0
  for tab = 1, tabs do
    local _, _, offset, count = Api("GetSpellTabInfo", nil, tab)
    offset, count = num(offset) or 0, num(count) or 0
    for i = offset + 1, offset + count do
      local kind, id = Api("GetSpellBookItemInfo", nil, i, bookType)
      local name, subName = Api("GetSpellBookItemName", nil, i, bookType)
      if kind == "SPELL" and not Api("IsPassiveSpell", nil, i, bookType) then
        addKnown({ id = num(id), name = name, rank = rankOf(subName), general = tab == 1 or nil })
      elseif kind == "FUTURESPELL" then
        addFuture({ id = num(id), name = name })
      end
    end
  end
end

local function talents()
  if not (Fn("C_ClassTalents", "GetActiveConfigID") and Fn("C_Traits", "GetConfigInfo")) then return nil end
  local configId = num(Api("C_ClassTalents", "GetActiveConfigID"))
  if not configId then return nil end
  local record = {}
  local config = Api("C_Traits", "GetConfigInfo", configId)
  if type(config) == "table" then record.loadout = Text(config.name, L.talentName) end
  local subTree = num(Api("C_ClassTalents", "GetActiveHeroTalentSpec"))
  if subTree then
    local tree = Api("C_Traits", "GetSubTreeInfo", configId, subTree)
    if type(tree) == "table" then record.heroTree = Text(tree.name, L.talentName) end
  end
  return record
end

local lastScan, lastScanAt = nil, nil

function Collect.spellbook()
  local known, addKnown = book(L.known)
  local future, addFuture = book(L.future)
  if Fn("C_SpellBook", "GetSpellBookItemInfo") then
    modernBook(addKnown, addFuture)
  elseif Fn("GetSpellTabInfo") then
    tabBook(addKnown, addFuture)
  end
  local scan = { known = known, future = future }
  local index, specId, specName = Collect.specInfo()
  if index then
    scan.specId = num(specId)
    scan.specName = Text(specName, L.specName)
  end
  scan.talents = talents()
  lastScan, lastScanAt = scan, Api("GetTime")
  return scan
end

-- The scan of this refresh when the spellbook was just read, else a new one.
function Collect.SpellbookScan()
  if lastScan and lastScanAt ~= nil and lastScanAt == Api("GetTime") then return lastScan end
  return Collect.spellbook()
end

-- Runs of assistant presses: seeded from the stored snapshot once per game session.
local runs = nil

local function seedRuns()
  if runs then return end
  runs = {}
  local stored = ns.Snapshot and ns.Snapshot.Stored()
  local usage = stored and type(stored.assisted) == "table" and stored.assisted.usage
  if type(usage) ~= "table" then return end
  for _, run in ipairs(usage) do
    if type(run) == "table" and num(run.from) and num(run.to) then
      runs[#runs + 1] = { from = run.from, to = run.to, casts = num(run.casts) or 1 }
    end
  end
end

function Collect.AssistedCast(t)
  t = t or Compat.Now()
  seedRuns()
  local last = runs[#runs]
  if last and t >= last.to and t - last.to <= RUN_GAP then
    last.to, last.casts = t, last.casts + 1
  else
    runs[#runs + 1] = { from = t, to = t, casts = 1 }
  end
  while #runs > L.runs or (runs[1] and runs[1].to < t - RUN_KEEP) do table.remove(runs, 1) end
end

local function highlight()
  if Fn("C_CVar", "GetCVarBool") then return Api("C_CVar", "GetCVarBool", "assistedCombatHighlight") and true or false end
  if Fn("GetCVarBool") then return Api("GetCVarBool", nil, "assistedCombatHighlight") and true or false end
  return nil
end

function Collect.assisted()
  if type(_G.C_AssistedCombat) ~= "table" then return nil end
  local record = { rotation = {}, usage = {} }
  local available, reason = Api("C_AssistedCombat", "IsAvailable")
  if type(available) == "boolean" then
    record.available = available
    record.reason = Text(reason, L.reason)
  end
  record.actionSpellId = num(Api("C_AssistedCombat", "GetActionSpell"))
  local rotation = Api("C_AssistedCombat", "GetRotationSpells")
  if type(rotation) == "table" then
    for _, id in ipairs(rotation) do
      if #record.rotation >= L.rotation then break end
      if type(id) == "number" then
        record.rotation[#record.rotation + 1] = { id = id, name = Cut(Collect.spellName(id), L.spellName) }
      end
    end
  end
  record.highlight = highlight()
  seedRuns()
  for i, run in ipairs(runs) do record.usage[i] = { from = run.from, to = run.to, casts = run.casts } end
  return record
end

Compat.EventFrame({ "ASSISTED_COMBAT_ACTION_SPELL_CAST" }, function()
  Collect.AssistedCast()
  if ns.MarkDirty then ns.MarkDirty({ "assisted" }) end
end)
