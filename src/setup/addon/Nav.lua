-- Brimvale: guides the player one leg of a route at a time through the first backend the
-- client offers: the TomTom addon, the game's own user waypoint, else our own arrow.
-- It only places markers; nothing moves the character.
local _, ns = ...
local Compat = ns.Compat
local Api, Fn = Compat.Api, Compat.Fn

local Nav = { ARRIVE_YARDS = 12, ORDER = { "tomtom", "native", "arrow" }, TICK = 0.5 }
ns.Nav = Nav

local function tomtom()
  local t = _G.TomTom
  if type(t) == "table" and type(t.AddWaypoint) == "function" then return t end
  return nil
end

local function title(leg)
  return leg.label or leg.zone
end

local BACKENDS = {
  tomtom = {
    available = function() return tomtom() ~= nil end,
    start = function(legs)
      local t = tomtom()
      for _, leg in ipairs(legs) do
        leg.uid = Compat.Call(t.AddWaypoint, t, leg.mapId, leg.x / 100, leg.y / 100, {
          title = title(leg), persistent = false, minimap = true, world = true, from = "Brimvale",
        })
      end
    end,
    leg = function(leg)
      local t = tomtom()
      if t and leg.uid and type(t.SetCrazyArrow) == "function" then
        Compat.Call(t.SetCrazyArrow, t, leg.uid, Nav.ARRIVE_YARDS, title(leg))
      end
    end,
    clear = function(legs)
      local t = tomtom()
      if not t or type(t.RemoveWaypoint) ~= "function" then return end
      for _, leg in ipairs(legs) do
        if leg.uid then Compat.Call(t.RemoveWaypoint, t, leg.uid) end
      end
    end,
  },
  native = {
    available = function()
      return Fn("C_Map", "SetUserWaypoint") ~= nil and Fn("UiMapPoint", "CreateFromCoordinates") ~= nil
    end,
    start = function() end,
    leg = function(leg)
      local point = Api("UiMapPoint", "CreateFromCoordinates", leg.mapId, leg.x / 100, leg.y / 100)
      if point then Api("C_Map", "SetUserWaypoint", point) end
      Api("C_SuperTrack", "SetSuperTrackedUserWaypoint", true)
    end,
    clear = function() Api("C_Map", "ClearUserWaypoint") end,
  },
  arrow = {
    available = function() return true end,
    start = function() end,
    leg = function(leg) ns.Arrow.Show(leg) end,
    clear = function() ns.Arrow.Hide() end,
  },
}

local function pick()
  for _, name in ipairs(Nav.ORDER) do
    if BACKENDS[name].available() then return name end
  end
end

local function showLeg()
  local leg = Nav.legs[Nav.index]
  BACKENDS[Nav.backend].leg(leg)
  ns.Say(string.format("leg %d/%d: %s %.1f, %.1f%s", Nav.index, #Nav.legs, leg.zone, leg.x, leg.y,
    leg.label and (" (" .. leg.label .. ")") or ""))
end

function Nav.Start(legs)
  local mapIds = {}
  for i, leg in ipairs(legs) do
    mapIds[i] = ns.Zones.Resolve(leg.zone)
    if not mapIds[i] then
      return nil, "leg " .. i .. ": unknown zone '" .. leg.zone .. "' (use #<uiMapID>)"
    end
  end
  Nav.Stop(true)
  for i, leg in ipairs(legs) do leg.mapId = mapIds[i] end
  Nav.legs, Nav.index, Nav.backend = legs, 1, pick()
  BACKENDS[Nav.backend].start(legs)
  if #legs > 1 then ns.Say(string.format("route with %d legs (%s).", #legs, Nav.backend)) end
  showLeg()
  local ticker = Fn("C_Timer", "NewTicker")
  if ticker then Nav.ticker = Compat.Call(ticker, Nav.TICK, Nav.Tick) end
  return Nav.backend
end

function Nav.Stop(quiet)
  if Nav.ticker and type(Nav.ticker.Cancel) == "function" then pcall(Nav.ticker.Cancel, Nav.ticker) end
  Nav.ticker = nil
  if Nav.legs and Nav.backend then BACKENDS[Nav.backend].clear(Nav.legs) end
  Nav.legs, Nav.index, Nav.backend = nil, nil, nil
  if not quiet then ns.Say("route cleared.") end
end

local function worldPos(mapId, x, y)
  local vector = Api("CreateVector2D", nil, x, y)
  if not vector then return nil end
  local continent, pos = Api("C_Map", "GetWorldPosFromMapPos", mapId, vector)
  if continent == nil or type(pos) ~= "table" or type(pos.GetXY) ~= "function" then return nil end
  local wx, wy = Compat.Call(pos.GetXY, pos)
  if type(wx) ~= "number" or type(wy) ~= "number" then return nil end
  return continent, wx, wy
end

-- Distance in yards to the leg when it can be computed, and the player's map coordinates.
function Nav.Distance(leg)
  local px, py = ns.Collect.position(leg.mapId)
  if not px then return nil end
  if Fn("C_Map", "GetWorldPosFromMapPos") and Fn("CreateVector2D") then
    local c1, x1, y1 = worldPos(leg.mapId, px, py)
    local c2, x2, y2 = worldPos(leg.mapId, leg.x / 100, leg.y / 100)
    if c1 ~= nil and c1 == c2 then
      return math.sqrt((x2 - x1) ^ 2 + (y2 - y1) ^ 2), px, py
    end
  end
  return nil, px, py
end

function Nav.Tick()
  if not Nav.legs then
    if Nav.ticker and type(Nav.ticker.Cancel) == "function" then pcall(Nav.ticker.Cancel, Nav.ticker) end
    Nav.ticker = nil
    return
  end
  local leg = Nav.legs[Nav.index]
  if Nav.backend == "arrow" then ns.Arrow.Update(leg) end
  local distance = Nav.Distance(leg)
  if not distance or distance > Nav.ARRIVE_YARDS then return end
  if Nav.index < #Nav.legs then
    Nav.index = Nav.index + 1
    showLeg()
  else
    Nav.Stop(true)
    ns.Say("route complete.")
  end
end
