-- Brimvale: leveling context and a short experience history, so that experience per hour
-- can be estimated from snapshots alone when the chat log is not available.
local _, ns = ...
local Compat, Collect = ns.Compat, ns.Collect
local Api, Fn = Compat.Api, Compat.Fn

local HISTORY_MAX = 120
local HISTORY_SPACING = 60
local MAX_HEIRLOOMS = 19
local MAX_BONUS_IDS = 16

local num = Compat.Number

local function bool(v)
  return v and true or false
end

-- Fields of an item link's item string, empty ones kept.
local function itemFields(link)
  local itemString = type(link) == "string" and link:match("item:([^|]*)")
  if not itemString then return {} end
  local fields, start = {}, 1
  while true do
    local stop = itemString:find(":", start, true)
    if not stop then
      fields[#fields + 1] = itemString:sub(start)
      return fields
    end
    fields[#fields + 1] = itemString:sub(start, stop - 1)
    start = stop + 1
  end
end

function Collect.bonusIds(link)
  local fields = itemFields(link)
  local n = tonumber(fields[13]) or 0
  local ids = {}
  for i = 14, 13 + math.min(n, MAX_BONUS_IDS) do
    local id = tonumber(fields[i])
    if id then ids[#ids + 1] = id end
  end
  return ids
end

local function maxLevel()
  for _, name in ipairs({ "GetMaxLevelForPlayerExpansion", "GetMaxPlayerLevel" }) do
    local v = num(Api(name))
    if v then return v end
  end
  return num(_G.MAX_PLAYER_LEVEL)
end

local function chromieTime()
  local inChromie = Api("C_PlayerInfo", "IsPlayerInChromieTime")
  local eligible = Api("C_PlayerInfo", "CanPlayerEnterChromieTime")
  if inChromie == nil and eligible == nil then return nil end
  local id = num(Api("UnitChromieTimeID", nil, "player"))
  if id and id <= 0 then id = nil end
  local record = { active = inChromie == true or id ~= nil, id = id }
  if eligible ~= nil then record.eligible = bool(eligible) end
  if id then
    local option = Api("C_ChromieTime", "GetChromieTimeExpansionOption", id)
    if type(option) == "table" then record.name = Compat.Text(option.name, 60) end
  end
  return record
end

local function lfg()
  local canUse = Fn("C_LFGInfo", "CanPlayerUseLFD")
  local getMode = Fn("GetLFGMode")
  if not canUse and not getMode then return nil end
  local record = {}
  if canUse then
    local eligible = Compat.Call(canUse)
    if eligible ~= nil then record.eligible = bool(eligible) end
  end
  local mode = Compat.Call(getMode, num(_G.LE_LFG_CATEGORY_LFD) or 1)
  if type(mode) == "string" then record.mode = mode end
  record.queued = mode == "queued" or mode == "proposal"
  return record
end

local function heirlooms()
  local list = {}
  local gear = ns.Snapshot and ns.Snapshot.cache.gear
  if type(gear) ~= "table" then return list end
  for _, item in ipairs(gear) do
    if #list >= MAX_HEIRLOOMS then break end
    local isHeirloom = item.quality == 7 or Api("C_Heirloom", "IsItemHeirloom", item.itemId) == true
    if isHeirloom then
      local upgrade = select(5, Api("C_Heirloom", "GetHeirloomInfo", item.itemId))
      list[#list + 1] = {
        slot = item.slot, itemId = item.itemId,
        bonusIds = Collect.bonusIds(item.link), upgradeLevel = num(upgrade),
      }
    end
  end
  return list
end

function Collect.leveling()
  local record = {
    restedXp = num(Api("GetXPExhaustion")) or 0,
    resting = bool(Api("IsResting")),
    maxLevel = maxLevel(),
    heirlooms = heirlooms(),
  }
  local restId, restName = Api("GetRestState")
  if type(restId) == "number" then record.restState = { id = restId, name = restName } end
  if Fn("IsXPUserDisabled") then record.xpDisabled = bool(Api("IsXPUserDisabled")) end
  if Fn("C_PvP", "IsWarModeDesired") or Fn("C_PvP", "IsWarModeActive") then
    record.warMode = {
      desired = bool(Api("C_PvP", "IsWarModeDesired")),
      active = bool(Api("C_PvP", "IsWarModeActive")),
    }
  end
  record.chromieTime = chromieTime()
  if Fn("C_QuestSession", "Exists") then
    record.partySync = {
      exists = bool(Api("C_QuestSession", "Exists")),
      joined = bool(Api("C_QuestSession", "HasJoined")),
    }
  end
  local mapId = num(Api("C_Map", "GetBestMapForUnit", "player"))
  if mapId then
    local min, max = Api("C_Map", "GetMapLevels", mapId)
    if num(min) and num(max) and max > 0 then
      record.zoneLevels = { mapId = mapId, min = min, max = max }
    end
  end
  record.lfg = lfg()
  return record
end

local function copyHistory(list)
  local out = {}
  if type(list) ~= "table" then return out end
  for _, s in ipairs(list) do
    if type(s) == "table" and num(s.t) and num(s.l) and num(s.x) and num(s.m) then
      out[#out + 1] = { t = s.t, l = s.l, x = s.x, m = s.m, r = num(s.r) or 0 }
    end
  end
  return out
end

function Collect.xpHistory()
  local previous = ns.Snapshot and ns.Snapshot.cache.xpHistory
  if previous == nil then
    local stored = ns.Snapshot and ns.Snapshot.Stored()
    previous = stored and stored.xpHistory
  end
  local list = copyHistory(previous)
  local sample = {
    t = Compat.Now(),
    l = num(Api("UnitLevel", nil, "player")) or 0,
    x = num(Api("UnitXP", nil, "player")) or 0,
    m = num(Api("UnitXPMax", nil, "player")) or 0,
    r = num(Api("GetXPExhaustion")) or 0,
  }
  local last = list[#list]
  if last and last.l == sample.l and last.x == sample.x then return list end
  local age = last and sample.t - last.t
  if last and last.l == sample.l and age >= 0 and age < HISTORY_SPACING and #list > 1 then
    list[#list] = sample
  else
    list[#list + 1] = sample
  end
  return Compat.Last(list, HISTORY_MAX)
end
