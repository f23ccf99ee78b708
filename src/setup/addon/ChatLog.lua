-- Brimvale: keeps the chat log on for live experience per hour. The companion reads only
-- experience, level, quest, loot and money lines from it. Nothing is switched in combat.
local _, ns = ...
local Compat = ns.Compat
local Api, Fn = Compat.Api, Compat.Fn

local ChatLog = { DELAY = 3, blocked = false }
ns.ChatLog = ChatLog

-- ours: this addon switched the chat log on in this game session.
local pending, ours = false, false

local function settings()
  return ns.Snapshot.Settings()
end

function ChatLog.Enabled()
  return settings().autoChatLog ~= false
end

function ChatLog.Logging()
  return Compat.LoggingState("LoggingChat")
end

function ChatLog.Ensure(force)
  if not force and not ChatLog.Enabled() then return false end
  if Api("InCombatLockdown") then
    pending = true
    return false
  end
  pending = false
  local logging = Fn("LoggingChat")
  if not logging then return false end
  if ChatLog.Logging() == true then return true end
  if not pcall(logging, true) or ChatLog.Logging() ~= true then
    ChatLog.blocked = true
    return false
  end
  ours = true
  if not settings().toldChatLog then
    settings().toldChatLog = true
    Compat.Say("chat log on, for live XP per hour. The app reads only XP, level and quest lines, never your chats. Toggle: /bv")
  end
  return ChatLog.Logging() == true
end

function ChatLog.SetEnabled(on)
  settings().autoChatLog = on and true or false
  if on then return ChatLog.Ensure(false) end
  -- A chat log the player switched on is left alone.
  local logging = Fn("LoggingChat")
  if ours and logging and not Api("InCombatLockdown") then
    pcall(logging, false)
    ours = false
  end
end

Compat.EventFrame({ "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD", "PLAYER_REGEN_ENABLED" }, function(_, event)
  if event == "PLAYER_REGEN_ENABLED" then
    if pending then ChatLog.Ensure(false) end
    return
  end
  local after = Fn("C_Timer", "After")
  if after then pcall(after, ChatLog.DELAY, function() ChatLog.Ensure(false) end) end
end)
