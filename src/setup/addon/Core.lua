-- Brimvale: events, the throttled refresh and the slash commands.
local _, ns = ...
local Snapshot, Compat = ns.Snapshot, ns.Compat

local MIN_INTERVAL = 10

-- Event -> sections it marks for refresh; true marks every section.
local EVENTS = {
  PLAYER_ENTERING_WORLD = true,
  QUEST_LOG_UPDATE = { "questLog" },
  QUEST_ACCEPTED = { "questLog" },
  QUEST_REMOVED = { "questLog" },
  QUEST_TURNED_IN = { "completedQuests", "questLog", "xp", "money" },
  PLAYER_LEVEL_UP = { "character", "xp", "leveling", "xpHistory", "spells", "actionBars", "spellbook", "assisted" },
  PLAYER_XP_UPDATE = { "xp", "xpHistory" },
  UPDATE_EXHAUSTION = { "xp", "leveling" },
  PLAYER_UPDATE_RESTING = { "leveling" },
  PLAYER_FLAGS_CHANGED = { "leveling" },
  LFG_UPDATE = { "leveling" },
  ACTIONBAR_SLOT_CHANGED = { "actionBars" },
  ACTIONBAR_PAGE_CHANGED = { "actionBars" },
  UPDATE_BINDINGS = { "actionBars" },
  SPELLS_CHANGED = { "spells", "actionBars", "spellbook", "assisted" },
  TRAIT_CONFIG_UPDATED = { "spells", "spellbook", "assisted" },
  PLAYER_TALENT_UPDATE = { "spells", "spellbook", "assisted" },
  CHARACTER_POINTS_CHANGED = { "spells", "spellbook" },
  CVAR_UPDATE = { "assisted" },
  PLAYER_MONEY = { "money" },
  SKILL_LINES_CHANGED = { "professions" },
  TRADE_SKILL_LIST_UPDATE = { "professions" },
  UPDATE_FACTION = { "reputations" },
  ZONE_CHANGED = { "zone" },
  ZONE_CHANGED_INDOORS = { "zone" },
  ZONE_CHANGED_NEW_AREA = { "zone", "leveling" },
  BAG_UPDATE_DELAYED = { "bags" },
  HEARTHSTONE_BOUND = { "bind" },
  TAXIMAP_OPENED = { "flightPaths" },
  PLAYER_EQUIPMENT_CHANGED = { "gear", "averageItemLevel", "leveling" },
  PLAYER_SPECIALIZATION_CHANGED = { "character", "gear", "averageItemLevel", "spells", "actionBars", "spellbook", "assisted" },
}

local dirty, dirtyAll = {}, false
local scheduled, deferred = false, false
local lastFlush = nil

local function clock()
  local t = Compat.Api("GetTime")
  return type(t) == "number" and t or 0
end

function ns.Flush()
  scheduled = false
  local locked = Compat.Api("InCombatLockdown")
  if locked then
    deferred = true
    return
  end
  local which = nil
  if not dirtyAll then
    which = {}
    for name in pairs(dirty) do which[#which + 1] = name end
  end
  dirty, dirtyAll = {}, false
  Snapshot.Refresh(which)
  Snapshot.Store()
  lastFlush = clock()
end

function ns.MarkDirty(sections)
  if sections == nil then
    dirtyAll = true
  else
    for _, name in ipairs(sections) do dirty[name] = true end
  end
  if scheduled then return end
  local after = lastFlush and (MIN_INTERVAL - (clock() - lastFlush)) or 0
  if after < 1 then after = 1 end
  local schedule = Compat.Fn("C_Timer", "After")
  if not schedule then
    -- Without timers there is nothing to throttle with: flush at once.
    ns.Flush()
    return
  end
  scheduled = true
  if not pcall(schedule, after, ns.Flush) then
    scheduled = false
  end
end

local function onEvent(_, event)
  if event == "PLAYER_LOGOUT" then
    Snapshot.Refresh(nil)
    Snapshot.Store()
  elseif event == "PLAYER_REGEN_ENABLED" then
    if deferred then
      deferred = false
      ns.MarkDirty({})
    end
  elseif event == "TAXIMAP_OPENED" then
    if ns.Taxi and ns.Taxi.Capture then pcall(ns.Taxi.Capture) end
    ns.MarkDirty(EVENTS.TAXIMAP_OPENED)
  else
    local sections = EVENTS[event]
    if sections == true then
      ns.MarkDirty(nil)
    elseif sections then
      ns.MarkDirty(sections)
    end
  end
end

local registered = { "PLAYER_REGEN_ENABLED", "PLAYER_LOGOUT" }
for event in pairs(EVENTS) do registered[#registered + 1] = event end
Compat.EventFrame(registered, onEvent)

ns.Say = Compat.Say

local function red(text)
  return "|cffff6060" .. tostring(text) .. "|r"
end

local function count(list)
  return type(list) == "table" and #list or 0
end

local function status()
  if Snapshot.Settings().paused then
    return ns.Say("paused (/bv resume to record again).")
  end
  local snap = Snapshot.last
  if not snap then
    return ns.Say(ns.VERSION .. ": no snapshot yet. It is taken a few seconds after login.")
  end
  local char = type(snap.character) == "table" and snap.character or {}
  local zone = type(snap.zone) == "table" and snap.zone.zone or nil
  ns.Say(string.format(
    "%s (%s): %s, level %d, %s. %d quests completed, %d in log, %d skills, %d reputations, %d bag items. Snapshot %ds ago.",
    ns.VERSION, tostring(snap.flavor), Snapshot.Key() or "?", tonumber(char.level) or 0,
    (type(zone) == "string" and zone ~= "") and zone or "?",
    count(snap.completedQuests), count(snap.questLog), count(snap.professions),
    count(snap.reputations), count(snap.bags), Compat.Now() - (snap.capturedAt or 0)))
  ns.Say("WoW writes this to disk on /reload or logout; the desktop app uploads it if you linked it.")
end

local function navigate(legs, err)
  if not legs then return ns.Say(red(err)) end
  local backend, startErr = ns.Nav.Start(legs)
  if not backend then ns.Say(red(startErr)) end
end

local COMMANDS = {
  way = function(arg)
    local leg, err = ns.Route.ParseWay(arg)
    navigate(leg and { leg }, err)
  end,
  route = function(arg)
    navigate(ns.Route.Parse(arg))
  end,
  clear = function()
    ns.Nav.Stop(false)
  end,
  pause = function()
    Snapshot.Settings().paused = true
    ns.Say("recording paused. Existing data stays until you type /bv forget.")
  end,
  resume = function()
    Snapshot.Settings().paused = nil
    ns.MarkDirty(nil)
    ns.Say("recording resumed.")
  end,
  forget = function()
    Snapshot.Forget()
    ns.Say("removed this character's data from the SavedVariables file.")
  end,
  help = function()
    ns.Say("/bv: status. /bv way <zone> <x> <y> [label], /bv route <route>, /bv clear. /bv pause, /bv resume, /bv forget (delete this character's local data).")
  end,
}

function ns.Command(cmd, rest)
  local run = COMMANDS[cmd]
  if run then return run(rest or "") end
  status()
end

function ns.Slash(msg)
  msg = type(msg) == "string" and msg or ""
  local cmd, rest = msg:match("^%s*(%S*)%s*(.-)%s*$")
  ns.Command((cmd or ""):lower(), rest or "")
end

-- The legacy alias; Setup.lua wraps it so that "/tm setup" opens the panel.
SLASH_THISTLEMARCOMPANION1 = "/tm"
if type(SlashCmdList) == "table" then
  SlashCmdList.THISTLEMARCOMPANION = function(msg) ns.Slash(msg) end
end
