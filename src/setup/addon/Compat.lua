-- Brimvale: flavour, region, value, text and time helpers shared by every file.
-- Nothing here assumes a function from the flavour: each one is looked up first.
local _, ns = ...

ns.VERSION = "0.4.0"
ns.SCHEMA_VERSION = 1

local Compat = {}
ns.Compat = Compat

local floor, type, select, pcall, unpack = math.floor, type, select, pcall, unpack

-- The function behind a global name, or behind a name inside a global table.
function Compat.Fn(scope, name)
  local t = _G[scope]
  if name == nil then
    return type(t) == "function" and t or nil
  end
  if type(t) ~= "table" then return nil end
  local fn = t[name]
  return type(fn) == "function" and fn or nil
end

-- nil for a value the client marks as secret (protected combat data), else the value.
function Compat.Plain(v)
  local test = _G.issecretvalue
  if type(test) == "function" then
    local ok, secret = pcall(test, v)
    if not ok or secret then return nil end
  end
  return v
end

local Plain = Compat.Plain

local function plainAll(ok, ...)
  if not ok then return nil end
  local n = select("#", ...)
  if n == 0 then return nil end
  local out = { ... }
  for i = 1, n do out[i] = Plain(out[i]) end
  return unpack(out, 1, n)
end

-- Calls fn under a protected call; every result passes through Plain.
-- A missing function or an error gives nothing.
function Compat.Call(fn, ...)
  if type(fn) ~= "function" then return nil end
  return plainAll(pcall(fn, ...))
end

-- Compat.Api("C_Map", "GetBestMapForUnit", "player") or Compat.Api("UnitLevel", nil, "player").
function Compat.Api(scope, name, ...)
  return Compat.Call(Compat.Fn(scope, name), ...)
end

function Compat.Interface()
  local n = tonumber((select(4, Compat.Api("GetBuildInfo"))))
  return n or 0
end

function Compat.Flavor(toc)
  toc = toc or Compat.Interface()
  if toc >= 100000 then return "retail" end
  if toc >= 16000 and toc <= 16999 then return "wow-forever" end
  if toc < 20000 then return "classic-era" end
  return "classic-progression"
end

local REGIONS = { "US", "KR", "EU", "TW", "CN" }

function Compat.Region()
  local name = Compat.Api("GetCurrentRegionName")
  if type(name) == "string" and name ~= "" then return name end
  local id = Compat.Api("GetCurrentRegion")
  return REGIONS[id]
end

function Compat.Number(v)
  return type(v) == "number" and v or nil
end

function Compat.Round(n, places)
  if type(n) ~= "number" then return nil end
  local m = 10 ^ (places or 4)
  return floor(n * m + 0.5) / m
end

function Compat.Progress(text)
  if type(text) ~= "string" then return nil, nil end
  local have, need = text:match("(%d+)%s*/%s*(%d+)")
  return tonumber(have), tonumber(need)
end

function Compat.Now()
  local t = Compat.Api("GetServerTime")
  if type(t) == "number" then return t end
  t = Compat.Api("time")
  return type(t) == "number" and t or 0
end

-- Cuts a text to at most maxBytes bytes without splitting a UTF-8 sequence: the companion
-- counts its limits in bytes and turns a broken sequence into a longer replacement character.
function Compat.Cut(text, maxBytes)
  if type(text) ~= "string" then return nil end
  if #text <= maxBytes then return text end
  local cut = maxBytes
  while cut > 0 do
    local b = text:byte(cut + 1)
    if b < 0x80 or b >= 0xC0 then break end
    cut = cut - 1
  end
  return text:sub(1, cut)
end

-- A non-empty text cut to maxBytes, else nil.
function Compat.Text(v, maxBytes)
  if type(v) ~= "string" or v == "" then return nil end
  return maxBytes and Compat.Cut(v, maxBytes) or v
end

-- A logging switch's state (LoggingCombat, LoggingChat): true or false, or nil when the
-- client cannot tell, which also happens during loading screens.
function Compat.LoggingState(name)
  local fn = Compat.Fn(name)
  if not fn then return nil end
  local ok, on = pcall(fn)
  if not ok or on == nil then return nil end
  return on and true or false
end

-- A frame that hands events to onEvent, registered for each event this client knows
-- (registering an unknown event raises an error, which is skipped).
function Compat.EventFrame(events, onEvent)
  local create = Compat.Fn("CreateFrame")
  if not create then return nil end
  local ok, frame = pcall(create, "Frame")
  if not ok or type(frame) ~= "table" then return nil end
  frame:SetScript("OnEvent", onEvent)
  for _, event in ipairs(events) do pcall(frame.RegisterEvent, frame, event) end
  return frame
end

-- The chat printer: every line the addon prints starts with the coloured addon name.
function Compat.Say(text)
  local frame = _G.DEFAULT_CHAT_FRAME
  if type(frame) == "table" and type(frame.AddMessage) == "function" then
    pcall(frame.AddMessage, frame, "|cffe0a84fBrimvale|r " .. tostring(text))
  end
end

-- Keeps the last n entries of a list (the list itself when it is short enough).
function Compat.Last(list, n)
  if #list <= n then return list end
  local out = {}
  for i = #list - n + 1, #list do out[#out + 1] = list[i] end
  return out
end
