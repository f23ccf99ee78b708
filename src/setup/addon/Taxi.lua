-- Brimvale: known flight paths. The game lists them only while the flight map is open,
-- so they are remembered; flight paths cannot be unlearned, so nothing is ever removed.
local _, ns = ...
local Compat, Collect = ns.Compat, ns.Collect
local Api, Fn, Plain = Compat.Api, Compat.Fn, Compat.Plain

local MAX_PATHS = 300

local Taxi = {}
ns.Taxi = Taxi

local memory = nil

local function add(name, id)
  if type(name) ~= "string" or name == "" then return 0 end
  if type(id) ~= "number" then id = nil end
  local known = memory[name]
  if known then
    if id then known.id = id end
    return 0
  end
  memory[name] = { id = id, name = name }
  return 1
end

local function load()
  if memory then return end
  memory = {}
  local stored = ns.Snapshot and ns.Snapshot.Stored()
  local paths = stored and stored.flightPaths
  if type(paths) ~= "table" then return end
  for _, p in pairs(paths) do
    if type(p) == "table" then add(p.name, p.id) end
  end
end

function Taxi.Capture()
  load()
  local added = 0
  local mapId = Api("GetTaxiMapID")
  if Fn("C_TaxiMap", "GetAllTaxiNodes") and type(mapId) == "number" then
    local nodes = Api("C_TaxiMap", "GetAllTaxiNodes", mapId)
    for _, node in ipairs(type(nodes) == "table" and nodes or {}) do
      local state = type(node) == "table" and Plain(node.state)
      if state == 0 or state == 1 then
        added = added + add(Plain(node.name), Plain(node.nodeID))
      end
    end
    return added
  end
  local count = tonumber(Api("NumTaxiNodes")) or 0
  for i = 1, count do
    local kind = Api("TaxiNodeGetType", nil, i)
    if kind == "CURRENT" or kind == "REACHABLE" then
      added = added + add(Api("TaxiNodeName", nil, i), nil)
    end
  end
  return added
end

function Taxi.Reset()
  memory = nil
end

function Collect.flightPaths()
  load()
  local list = {}
  for _, p in pairs(memory) do list[#list + 1] = { id = p.id, name = p.name } end
  table.sort(list, function(a, b) return a.name < b.name end)
  while #list > MAX_PATHS do list[#list] = nil end
  return list
end
