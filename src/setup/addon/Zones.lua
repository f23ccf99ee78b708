-- Brimvale: zone names to the game's map numbers: "#" and a number, the game's own map tree,
-- else a fixed table of English names with an older-client and a modern map number.
local _, ns = ...
local Compat = ns.Compat

local Zones = {}
ns.Zones = Zones

-- name = { older map, modern map }; the modern number is absent where the zone is gone.
Zones.STATIC = {
  ["durotar"] = { 1411, 1 }, ["mulgore"] = { 1412, 7 }, ["the barrens"] = { 1413, 10 },
  ["alterac mountains"] = { 1416 }, ["arathi highlands"] = { 1417, 14 }, ["badlands"] = { 1418, 15 },
  ["blasted lands"] = { 1419, 17 }, ["tirisfal glades"] = { 1420, 18 }, ["silverpine forest"] = { 1421, 21 },
  ["western plaguelands"] = { 1422, 22 }, ["eastern plaguelands"] = { 1423, 23 },
  ["hillsbrad foothills"] = { 1424, 25 }, ["the hinterlands"] = { 1425, 26 }, ["dun morogh"] = { 1426, 27 },
  ["searing gorge"] = { 1427, 32 }, ["burning steppes"] = { 1428, 36 }, ["elwynn forest"] = { 1429, 37 },
  ["deadwind pass"] = { 1430, 42 }, ["duskwood"] = { 1431, 47 }, ["loch modan"] = { 1432, 48 },
  ["redridge mountains"] = { 1433, 49 }, ["stranglethorn vale"] = { 1434, 224 },
  ["swamp of sorrows"] = { 1435, 51 }, ["westfall"] = { 1436, 52 }, ["wetlands"] = { 1437, 56 },
  ["teldrassil"] = { 1438, 57 }, ["darkshore"] = { 1439, 62 }, ["ashenvale"] = { 1440, 63 },
  ["thousand needles"] = { 1441, 64 }, ["stonetalon mountains"] = { 1442, 65 }, ["desolace"] = { 1443, 66 },
  ["feralas"] = { 1444, 69 }, ["dustwallow marsh"] = { 1445, 70 }, ["tanaris"] = { 1446, 71 },
  ["azshara"] = { 1447, 76 }, ["felwood"] = { 1448, 77 }, ["un'goro crater"] = { 1449, 78 },
  ["moonglade"] = { 1450, 80 }, ["silithus"] = { 1451, 81 }, ["winterspring"] = { 1452, 83 },
  ["stormwind city"] = { 1453, 84 }, ["orgrimmar"] = { 1454, 85 }, ["ironforge"] = { 1455, 87 },
  ["thunder bluff"] = { 1456, 88 }, ["darnassus"] = { 1457, 89 }, ["undercity"] = { 1458, 90 },
}

local ROOTS = { 946, 947 }
local gameNames = nil

-- Lower-cased names of every map under the roots, built once per game session.
local function buildGameNames()
  gameNames = {}
  for _, root in ipairs(ROOTS) do
    local children = Compat.Api("C_Map", "GetMapChildrenInfo", root, nil, true)
    for _, info in ipairs(type(children) == "table" and children or {}) do
      local name, id = type(info) == "table" and info.name, type(info) == "table" and info.mapID
      if type(name) == "string" and type(id) == "number" and gameNames[name:lower()] == nil then
        gameNames[name:lower()] = id
      end
    end
  end
end

function Zones.Resolve(zone)
  if type(zone) ~= "string" then return nil end
  local id = zone:match("^#(%d+)$")
  if id then return tonumber(id), "id" end
  local key = zone:lower()
  if Compat.Fn("C_Map", "GetMapChildrenInfo") then
    if not gameNames then buildGameNames() end
    if gameNames[key] then return gameNames[key], "game" end
  end
  local row = Zones.STATIC[key]
  if row then
    local flavor = Compat.Flavor()
    local older = flavor == "classic-era" or flavor == "classic-progression"
    local map = older and row[1] or row[2]
    if map then return map, "table" end
  end
  return nil
end

function Zones.Reset()
  gameNames = nil
end
