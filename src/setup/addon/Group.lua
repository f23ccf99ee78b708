-- Brimvale: a record of the current group and instance, written whole to BrimvaleDB.group.
local _, ns = ...
local Compat, Snapshot = ns.Compat, ns.Snapshot
local Api, Fn = Compat.Api, Compat.Fn

local Group = { THROTTLE = 5 }
ns.Group = Group

local MAX_RAID = 40

local num = Compat.Number

local function groupSize()
  return num(Api("GetNumGroupMembers")) or 0
end

function Group.Units()
  local units, size = {}, groupSize()
  if Api("IsInRaid") then
    for i = 1, math.min(size, MAX_RAID) do units[#units + 1] = "raid" .. i end
  else
    units[1] = "player"
    for i = 1, math.min(size - 1, 4) do units[#units + 1] = "party" .. i end
  end
  return units
end

function Group.Member(unit)
  local name, realm = Api("UnitName", nil, unit)
  if type(name) ~= "string" or name == "" then return nil end
  if type(realm) ~= "string" or realm == "" then realm = Api("GetRealmName") end
  local _, class = Api("UnitClass", nil, unit)
  local member = {
    name = name,
    realm = realm,
    class = class,
    level = num(Api("UnitLevel", nil, unit)),
  }
  local role = Api("UnitGroupRolesAssigned", nil, unit)
  if type(role) == "string" and role ~= "NONE" then member.role = role end
  local online = Api("UnitIsConnected", nil, unit)
  if online ~= nil then member.online = online and true or false end
  if Api("UnitIsUnit", nil, unit, "player") or unit == "player" then
    local _, _, specName, specRole = ns.Collect.specInfo()
    member.spec = Compat.Text(specName)
    if not member.role and type(specRole) == "string" then member.role = specRole end
  end
  return member
end

function Group.Instance()
  local name, kind, difficultyID, difficultyName, maxPlayers, _, _, instanceID = Api("GetInstanceInfo")
  if type(kind) ~= "string" or kind == "none" then return nil end
  local record = {
    name = name, instanceType = kind, difficultyID = num(difficultyID),
    difficultyName = difficultyName, maxPlayers = num(maxPlayers), instanceID = num(instanceID),
  }
  if Fn("EJ_GetInstanceForMap") then
    local mapId = num(Api("C_Map", "GetBestMapForUnit", "player"))
    local journalId = mapId and num(Api("EJ_GetInstanceForMap", nil, mapId))
    if journalId and journalId > 0 then
      record.journalName = Api("EJ_GetInstanceInfo", nil, journalId)
    end
  end
  return record
end

function Group.Snapshot()
  local members = {}
  for _, unit in ipairs(Group.Units()) do
    local m = Group.Member(unit)
    if m then members[#members + 1] = m end
  end
  local size = groupSize()
  local kind = Api("IsInRaid") and "raid" or (size > 1 and "party" or "solo")
  return {
    capturedAt = Compat.Now(),
    character = Snapshot.Key(),
    kind = kind,
    size = math.max(size, 1),
    members = members,
    instance = Group.Instance(),
  }
end

function Group.Store()
  local db = Snapshot.DB()
  if db.settings.paused then return nil end
  local record = Group.Snapshot()
  db.group = record
  return record
end

local pending, deferred = false, false

local function fire()
  pending = false
  if Api("InCombatLockdown") then
    deferred = true
    return
  end
  Group.Store()
end

function Group.Mark()
  if pending then return end
  local after = Fn("C_Timer", "After")
  if not after then return fire() end
  pending = true
  if not pcall(after, Group.THROTTLE, fire) then pending = false end
end

Compat.EventFrame({ "GROUP_ROSTER_UPDATE", "PLAYER_ROLES_ASSIGNED", "PLAYER_ENTERING_WORLD",
  "ZONE_CHANGED_NEW_AREA", "PLAYER_REGEN_ENABLED" }, function(_, event)
  if event ~= "PLAYER_REGEN_ENABLED" then return Group.Mark() end
  if deferred then
    deferred = false
    Group.Mark()
  end
end)
