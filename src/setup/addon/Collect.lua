-- Brimvale: collectors of the character itself: identity, experience, money, zone,
-- hearthstone, completed quests, bags and gear. They only read the game's state.
local _, ns = ...
local Compat = ns.Compat
local Api, Plain, Cut, Text = Compat.Api, Compat.Plain, Compat.Cut, Compat.Text

local Collect = {}
ns.Collect = Collect

-- Limits of the companion's validation, in UTF-8 bytes and list entries.
Collect.LIMITS = {
  name = 64, realm = 64, gearName = 200,
  completedQuests = 30000, bags = 600, gear = 19,
}

Collect.GEAR_SLOTS = {
  "HEAD", "NECK", "SHOULDER", "SHIRT", "CHEST", "WAIST", "LEGS", "FEET", "WRIST", "HANDS",
  "FINGER_1", "FINGER_2", "TRINKET_1", "TRINKET_2", "BACK", "MAIN_HAND", "OFF_HAND",
  "RANGED", "TABARD",
}

local num = Compat.Number

-- The active specialisation's index and information (id, name, ..., role), or nothing.
function Collect.specInfo()
  local index = Api("C_SpecializationInfo", "GetSpecialization")
  local info = Compat.Fn("C_SpecializationInfo", "GetSpecializationInfo")
  if index == nil then index = Api("GetSpecialization") end
  if not info then info = Compat.Fn("GetSpecializationInfo") end
  if type(index) ~= "number" or not info then return nil end
  local id, name, _, _, role = Compat.Call(info, index)
  return index, id, name, role
end

function Collect.spec()
  local _, _, name = Collect.specInfo()
  return Text(name)
end

function Collect.character()
  local name = Api("UnitName", nil, "player")
  local _, race = Api("UnitRace", nil, "player")
  local _, class = Api("UnitClass", nil, "player")
  return {
    name = Cut(name, Collect.LIMITS.name),
    realm = Cut(Api("GetRealmName"), Collect.LIMITS.realm),
    faction = Text((Api("UnitFactionGroup", nil, "player"))),
    race = Text(race),
    class = Text(class),
    spec = Collect.spec(),
    level = num(Api("UnitLevel", nil, "player")) or 0,
  }
end

function Collect.xp()
  return {
    current = num(Api("UnitXP", nil, "player")) or 0,
    max = num(Api("UnitXPMax", nil, "player")) or 0,
    rested = num(Api("GetXPExhaustion")) or 0,
  }
end

function Collect.money()
  return num(Api("GetMoney")) or 0
end

function Collect.bind()
  return Text(Api("GetBindLocation"))
end

-- The player's position on a map, as two fractions, or nothing.
function Collect.position(mapId)
  local pos = Api("C_Map", "GetPlayerMapPosition", mapId, "player")
  if type(pos) ~= "table" or type(pos.GetXY) ~= "function" then return nil end
  local ok, x, y = pcall(pos.GetXY, pos)
  x, y = Plain(x), Plain(y)
  if not ok or type(x) ~= "number" or type(y) ~= "number" then return nil end
  return x, y
end

function Collect.mapName(mapId)
  local info = Api("C_Map", "GetMapInfo", mapId)
  return type(info) == "table" and Text(Plain(info.name), 100) or nil
end

function Collect.zone()
  local text = Api("GetRealZoneText")
  local zone = {
    zone = type(text) == "string" and text or "",
    subZone = Text(Api("GetSubZoneText")),
  }
  if Compat.Fn("C_Map", "GetBestMapForUnit") then
    local mapId = num(Api("C_Map", "GetBestMapForUnit", "player"))
    if mapId then
      zone.mapId = mapId
      local x, y = Collect.position(mapId)
      if x then
        zone.x, zone.y = Compat.Round(x, 4), Compat.Round(y, 4)
      end
    end
  end
  return zone
end

function Collect.completedQuests()
  local ids = {}
  local all = Api("C_QuestLog", "GetAllCompletedQuestIDs")
  if type(all) == "table" then
    for _, id in ipairs(all) do
      if type(id) == "number" then ids[#ids + 1] = id end
    end
  else
    local done = Api("GetQuestsCompleted")
    if type(done) == "table" then
      for id, flag in pairs(done) do
        if flag == true and type(id) == "number" then ids[#ids + 1] = id end
      end
    end
  end
  table.sort(ids)
  -- The newest quests (the highest numbers) matter most when a list exceeds the limit.
  return Compat.Last(ids, Collect.LIMITS.completedQuests)
end

local function bagCount()
  return num(_G.NUM_TOTAL_EQUIPPED_BAG_SLOTS) or num(_G.NUM_BAG_SLOTS) or 4
end

local function slotItem(bag, slot)
  if Compat.Fn("C_Container", "GetContainerItemInfo") then
    local info = Api("C_Container", "GetContainerItemInfo", bag, slot)
    if type(info) ~= "table" then return nil end
    return num(Plain(info.itemID)), num(Plain(info.stackCount))
  end
  local fn = Compat.Fn("GetContainerItemInfo")
  if not fn then return nil end
  local _, count, _, _, _, _, _, _, _, id = Compat.Call(fn, bag, slot)
  return num(id), num(count)
end

local function slotCount(bag)
  if Compat.Fn("C_Container", "GetContainerNumSlots") then
    return num(Api("C_Container", "GetContainerNumSlots", bag)) or 0
  end
  return num(Api("GetContainerNumSlots", nil, bag)) or 0
end

function Collect.bags()
  local counts = {}
  for bag = 0, bagCount() do
    for slot = 1, slotCount(bag) do
      local id, count = slotItem(bag, slot)
      if id then counts[id] = (counts[id] or 0) + (count or 1) end
    end
  end
  local list = {}
  for id, count in pairs(counts) do list[#list + 1] = { itemId = id, count = count } end
  table.sort(list, function(a, b) return a.itemId < b.itemId end)
  while #list > Collect.LIMITS.bags do list[#list] = nil end
  return list
end

-- The item level of a link: the detailed (upgraded or scaled) level, else the base level.
function Collect.itemLevel(link)
  local level = Api("C_Item", "GetDetailedItemLevelInfo", link)
  if level == nil then level = Api("GetDetailedItemLevelInfo", nil, link) end
  if type(level) ~= "number" or level <= 0 then
    local info = Compat.Fn("C_Item", "GetItemInfo") or Compat.Fn("GetItemInfo")
    level = select(4, Compat.Call(info, link))
  end
  if type(level) ~= "number" or level <= 0 then return nil end
  return math.floor(level + 0.5)
end

function Collect.gear()
  local list = {}
  for slot, slotName in ipairs(Collect.GEAR_SLOTS) do
    local id = num(Api("GetInventoryItemID", nil, "player", slot))
    if id and id > 0 then
      local link = Api("GetInventoryItemLink", nil, "player", slot)
      if type(link) ~= "string" then link = nil end
      local entry = { slot = slotName, itemId = id, quality = num(Api("GetInventoryItemQuality", nil, "player", slot)) }
      if link then
        local enchant = tonumber(link:match("item:%d+:(%d+)"))
        if enchant and enchant > 0 then entry.enchantId = enchant end
        entry.name = Text(link:match("|h%[(.-)%]|h"), Collect.LIMITS.gearName)
        entry.ilvl = Collect.itemLevel(link)
      end
      entry.link = link
      list[#list + 1] = entry
    end
  end
  return list
end

function Collect.averageItemLevel()
  local fn = Compat.Fn("GetAverageItemLevel")
  if not fn then return nil end
  local overall, equipped = Compat.Call(fn)
  local value = num(equipped) or num(overall)
  if not value or value <= 0 then return nil end
  return Compat.Round(value, 1)
end
