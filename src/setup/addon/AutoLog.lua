-- Brimvale: keeps combat logging and Advanced Combat Logging on, which the companion's pull
-- reviews need. Nothing is switched in combat lockdown; a refused switch is not retried.
local _, ns = ...
local Compat = ns.Compat
local Api, Fn = Compat.Api, Compat.Fn

local AutoLog = {
  CVARS = { "advancedCombatLogging", "advancedCombatLog" },
  DELAY = 3,
  blocked = false,
  Say = Compat.Say,
}
ns.AutoLog = AutoLog

local pending, told = false, false

local function settings()
  return ns.Snapshot.Settings()
end

function AutoLog.Enabled()
  return settings().autoLog ~= false
end

function AutoLog.SetEnabled(on)
  settings().autoLog = on and true or false
  if on then AutoLog.Ensure(false) end
end

local function getCVar(name)
  if Fn("C_CVar", "GetCVar") then return Api("C_CVar", "GetCVar", name) end
  return Api("GetCVar", nil, name)
end

local function setCVar(name, value)
  local set = Fn("C_CVar", "SetCVar") or Fn("SetCVar")
  if not set then return false end
  local ok, result = pcall(set, name, value)
  return ok and result ~= false
end

function AutoLog.AdvancedCVar()
  for _, name in ipairs(AutoLog.CVARS) do
    local value = getCVar(name)
    if value ~= nil then return name, tostring(value) end
  end
  return nil
end

function AutoLog.AdvancedOn()
  local name, value = AutoLog.AdvancedCVar()
  if not name then return nil end
  return value == "1"
end

function AutoLog.Logging()
  return Compat.LoggingState("LoggingCombat")
end

function AutoLog.Ensure(force)
  if not force and not AutoLog.Enabled() then return false end
  if Api("InCombatLockdown") then
    pending = true
    return false
  end
  pending = false
  local name, value = AutoLog.AdvancedCVar()
  if name and value ~= "1" and setCVar(name, "1") and not settings().toldAdvanced then
    settings().toldAdvanced = true
    AutoLog.Say("Advanced Combat Logging turned on (System > Network). Turn it off there any time.")
  end
  local logging = Fn("LoggingCombat")
  if logging and AutoLog.Logging() ~= true then
    -- Switching on twice does no harm, so an unknown state counts as off.
    if not pcall(logging, true) or AutoLog.Logging() ~= true then
      AutoLog.blocked = true
      return false
    end
    if not told then
      told = true
      AutoLog.Say("combat logging on")
    end
  end
  return AutoLog.Logging() == true
end

function AutoLog.Schedule()
  local after = Fn("C_Timer", "After")
  if after then
    pcall(after, AutoLog.DELAY, function() AutoLog.Ensure(false) end)
  end
end

Compat.EventFrame({ "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD", "ZONE_CHANGED_NEW_AREA", "PLAYER_REGEN_ENABLED" },
  function(_, event)
    if event ~= "PLAYER_REGEN_ENABLED" then return AutoLog.Schedule() end
    if pending then AutoLog.Ensure(false) end
  end)
