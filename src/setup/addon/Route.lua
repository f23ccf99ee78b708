-- Brimvale: the route text the coaching service hands out, one chat line of legs
-- "Zone:x,y[:label]" joined with ">". Pure functions: no game calls.
local _, ns = ...

local Route = { VERSION = 1, MAX_LINE = 255, MAX_LEGS = 12, MAX_LABEL = 40 }
ns.Route = Route

local MAX_ZONE = 60
local COMMAND = "/bv route "

local function trim(s)
  return (s:gsub("^%s+", ""):gsub("%s+$", ""))
end

local function characters(s)
  return select(2, s:gsub("[^\128-\191]", ""))
end

local function validZone(zone)
  if zone:match("^#%d+$") then return true end
  return zone ~= "" and characters(zone) <= MAX_ZONE and not zone:find("[|>;:#%d]")
end

-- A map percentage: digits with an optional point, no sign, 0 to 100.
local function coordinate(text)
  text = trim(text)
  if not text:match("^%d*%.?%d*$") or not text:find("%d") then return nil end
  local n = tonumber(text)
  if not n or n < 0 or n > 100 then return nil end
  return n
end

function Route.ParseLeg(text)
  local zone, rest = text:match("^([^:]*):(.*)$")
  if not zone then return nil, "expected Zone:x,y" end
  local coords, label = rest:match("^([^:]*):(.*)$")
  if not coords then coords = rest end
  zone = trim(zone)
  if not validZone(zone) then return nil, "bad zone '" .. zone .. "'" end
  local xs, ys = coords:match("^([^,]*),([^,]*)$")
  local x, y = xs and coordinate(xs), ys and coordinate(ys)
  if not x or not y then return nil, "coordinates must be x,y between 0 and 100" end
  label = label and trim(label) or ""
  if characters(label) > Route.MAX_LABEL or label:find("[>;:|]") then
    return nil, "label too long or has > ; : |"
  end
  return { zone = zone, x = x, y = y, label = label ~= "" and label or nil }
end

function Route.Parse(text)
  if type(text) ~= "string" or trim(text) == "" then return nil, "empty route" end
  text = trim(text)
  if #text + #COMMAND > Route.MAX_LINE then
    return nil, "route is longer than one chat line (" .. Route.MAX_LINE .. ")"
  end
  if text:find("|", 1, true) then return nil, "use > between legs, not |" end
  local version, rest = text:match("^(%d+)[>;](.*)$")
  if version then
    if tonumber(version) ~= Route.VERSION then return nil, "unsupported route format v" .. tonumber(version) end
    text = rest
  end
  local legs = {}
  for part in (text .. ">"):gmatch("([^>;]*)[>;]") do
    if trim(part) ~= "" then
      if #legs >= Route.MAX_LEGS then return nil, "at most " .. Route.MAX_LEGS .. " legs" end
      local leg, err = Route.ParseLeg(part)
      if not leg then return nil, "leg " .. (#legs + 1) .. ": " .. err end
      legs[#legs + 1] = leg
    end
  end
  if #legs == 0 then return nil, "no legs" end
  return legs
end

function Route.ParseWay(text)
  text = trim(type(text) == "string" and text or "")
  -- x and y are apart by blanks, a comma, or both.
  local zone, x, y, label = text:match("^(.-)%s+(%d*%.?%d+)%s*[,%s]%s*(%d*%.?%d+)%s*(.*)$")
  if not zone or zone == "" then return nil, "usage: /bv way <zone> <x> <y> [label]" end
  local leg = zone .. ":" .. x .. "," .. y
  if label ~= "" then leg = leg .. ":" .. label end
  return Route.ParseLeg(leg)
end

local function formatLeg(leg)
  local text = leg.zone .. ":" .. tostring(leg.x) .. "," .. tostring(leg.y)
  if leg.label then text = text .. ":" .. leg.label end
  return text
end

function Route.Format(legs)
  local parts = {}
  for i, leg in ipairs(legs) do parts[i] = formatLeg(leg) end
  return "1>" .. table.concat(parts, ">")
end
