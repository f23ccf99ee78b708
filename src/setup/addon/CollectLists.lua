-- Brimvale: the quest log, professions and reputations. Collapsed headers stay collapsed
-- and no quest is selected: only what the game lists is read.
local _, ns = ...
local Compat, Collect = ns.Compat, ns.Collect
local Api, Fn, Plain, Cut, Text = Compat.Api, Compat.Fn, Compat.Plain, Compat.Cut, Compat.Text

-- Limits of the companion's validation (bytes and entries); the excerpt is shorter on purpose.
local L = Collect.LIMITS
L.questLog, L.objectives, L.questText, L.questZone = 50, 20, 200, 100
L.excerpt, L.waypointText = 160, 100
L.professions, L.reputations = 40, 300

local num = Compat.Number

local function positive(v)
  return type(v) == "number" and v > 0 and v or nil
end

local function modernObjectives(questId)
  local list = {}
  local objectives = Api("C_QuestLog", "GetQuestObjectives", questId)
  if type(objectives) ~= "table" then return list end
  for _, o in ipairs(objectives) do
    if #list >= L.objectives then break end
    if type(o) == "table" then
      list[#list + 1] = {
        text = Cut(Plain(o.text), L.questText) or "",
        type = Text(Plain(o.type)),
        have = num(Plain(o.numFulfilled)),
        need = num(Plain(o.numRequired)),
        finished = Plain(o.finished) and true or false,
      }
    end
  end
  return list
end

-- Map, next waypoint and description excerpt: everything added before a failure stays.
local function questExtras(entry, questId, logIndex)
  local mapId = positive(Api("GetQuestUiMapID", nil, questId))
  if mapId then
    entry.mapId = mapId
    entry.zone = Collect.mapName(mapId)
  end
  if Fn("C_QuestLog", "GetNextWaypoint") then
    local wpMap, x, y = Api("C_QuestLog", "GetNextWaypoint", questId)
    if positive(wpMap) and type(x) == "number" and type(y) == "number" then
      entry.waypoint = {
        mapId = wpMap,
        zone = Collect.mapName(wpMap),
        x = Compat.Round(x * 100, 1),
        y = Compat.Round(y * 100, 1),
        turnIn = entry.complete,
        text = Text(Api("C_QuestLog", "GetNextWaypointText", questId), L.waypointText),
      }
    end
  end
  if Fn("GetQuestLogQuestText") then
    local text = Api("GetQuestLogQuestText", nil, logIndex)
    if type(text) == "string" then
      entry.excerpt = Text((text:gsub("%s+", " ")), L.excerpt)
    end
  end
end

local function modernQuestLog()
  local list = {}
  local count = num(Api("C_QuestLog", "GetNumQuestLogEntries")) or 0
  for i = 1, count do
    if #list >= L.questLog then break end
    local info = Api("C_QuestLog", "GetInfo", i)
    local id = type(info) == "table" and positive(Plain(info.questID))
    if id and not info.isHeader and not info.isHidden then
      local entry = {
        id = id,
        title = Cut(Plain(info.title), L.questText) or "",
        level = num(Plain(info.level)),
        complete = Api("C_QuestLog", "IsComplete", id) and true or false,
        objectives = modernObjectives(id),
      }
      pcall(questExtras, entry, id, i)
      list[#list + 1] = entry
    end
  end
  return list
end

local function legacyObjectives(index)
  local list = {}
  local n = num(Api("GetNumQuestLeaderBoards", nil, index)) or 0
  for j = 1, math.min(n, L.objectives) do
    local text, kind, finished = Api("GetQuestLogLeaderBoard", nil, j, index)
    local have, need = Compat.Progress(text)
    list[#list + 1] = {
      text = Cut(text, L.questText) or "",
      type = Text(kind),
      have = have,
      need = need,
      finished = finished and true or false,
    }
  end
  return list
end

local function legacyQuestLog()
  local list = {}
  local title = Fn("GetQuestLogTitle")
  local count = num(Api("GetNumQuestLogEntries")) or 0
  for i = 1, count do
    if #list >= L.questLog then break end
    local name, level, _, isHeader, _, isComplete, _, id = Compat.Call(title, i)
    id = positive(id)
    if id and not isHeader then
      list[#list + 1] = {
        id = id,
        title = Cut(name, L.questText) or "",
        level = num(level),
        complete = isComplete == 1 or isComplete == true,
        objectives = legacyObjectives(i),
      }
    end
  end
  return list
end

function Collect.questLog()
  if Fn("C_QuestLog", "GetInfo") and Fn("C_QuestLog", "GetNumQuestLogEntries") then
    return modernQuestLog()
  end
  if Fn("GetQuestLogTitle") then return legacyQuestLog() end
  return {}
end

local PROFESSION_CATEGORIES = { "Professions", "Professions", "Secondary", "Secondary", "Secondary" }

local function professionList()
  local list = {}
  local indexes = { Api("GetProfessions") }
  for slot = 1, 5 do
    local index = indexes[slot]
    if type(index) == "number" then
      local name, _, rank, max = Api("GetProfessionInfo", nil, index)
      if type(name) == "string" and name ~= "" then
        list[#list + 1] = {
          name = name, rank = num(rank) or 0, max = num(max) or 0,
          category = PROFESSION_CATEGORIES[slot], isProfession = true,
        }
      end
    end
  end
  return list
end

local function professionHeaders()
  local headers = { Professions = true, ["Secondary Skills"] = true }
  if type(_G.TRADE_SKILLS) == "string" then headers[_G.TRADE_SKILLS] = true end
  if type(_G.SECONDARY_SKILLS) == "string" then
    headers[(_G.SECONDARY_SKILLS:gsub(":$", ""))] = true
  end
  return headers
end

local function skillLines()
  local list, headers, category = {}, professionHeaders(), nil
  local count = num(Api("GetNumSkillLines")) or 0
  for i = 1, count do
    if #list >= L.professions then break end
    local name, isHeader, _, rank, _, _, max = Api("GetSkillLineInfo", nil, i)
    if isHeader then
      category = type(name) == "string" and name or nil
    elseif type(name) == "string" and name ~= "" then
      list[#list + 1] = {
        name = name, rank = num(rank) or 0, max = num(max) or 0,
        category = category, isProfession = category ~= nil and headers[category] == true,
      }
    end
  end
  return list
end

function Collect.professions()
  if Fn("GetProfessions") and Fn("GetProfessionInfo") then return professionList() end
  if Fn("GetSkillLineInfo") then return skillLines() end
  return {}
end

local function reputation(id, name, standing, value, min, max)
  return {
    id = num(id), name = name, standing = num(standing) or 0,
    value = num(value) or 0, min = num(min) or 0, max = num(max) or 0,
  }
end

function Collect.reputations()
  local list = {}
  if Fn("C_Reputation", "GetFactionDataByIndex") then
    local count = num(Api("C_Reputation", "GetNumFactions")) or 0
    for i = 1, count do
      if #list >= L.reputations then break end
      local f = Api("C_Reputation", "GetFactionDataByIndex", i)
      local name = type(f) == "table" and Plain(f.name)
      if type(name) == "string" and name ~= "" and (not f.isHeader or f.isHeaderWithRep) then
        list[#list + 1] = reputation(Plain(f.factionID), name, Plain(f.reaction), Plain(f.currentStanding),
          Plain(f.currentReactionThreshold), Plain(f.nextReactionThreshold))
      end
    end
    return list
  end
  local info = Fn("GetFactionInfo")
  if not info then return list end
  local count = num(Api("GetNumFactions")) or 0
  for i = 1, count do
    if #list >= L.reputations then break end
    local name, _, standing, barMin, barMax, value, _, _, isHeader, _, hasRep, _, _, id = Compat.Call(info, i)
    if type(name) == "string" and name ~= "" and (not isHeader or hasRep) then
      list[#list + 1] = reputation(id, name, standing, value, barMin, barMax)
    end
  end
  return list
end
