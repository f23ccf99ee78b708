-- Brimvale: the setup panel with its live checklist, the launcher and the "/bv" command.
local _, ns = ...
local Compat, AutoLog, ChatLog = ns.Compat, ns.AutoLog, ns.ChatLog
local Api, Fn = Compat.Api, Compat.Fn

local Setup = {
  ICON = "Interface\\Icons\\Ability_Warrior_BattleShout",
  FIRST_RUN_DELAY = 8,
  WIDTH = 480,
  TEXT_WIDTH = 330,
}
ns.Setup = Setup

local ICONS = {
  ok = "Interface\\RaidFrame\\ReadyCheck-Ready",
  todo = "Interface\\RaidFrame\\ReadyCheck-NotReady",
  unknown = "Interface\\RaidFrame\\ReadyCheck-Waiting",
}

local function settings()
  return ns.Snapshot.Settings()
end

local function inCombat()
  return Api("InCombatLockdown") and true or false
end

local function tri(on)
  if on == true then return "ok" end
  if on == nil then return "unknown" end
  return "todo"
end

-- A logging row: details for on, refused by the game, and otherwise.
local function switchItem(id, label, on, blocked, details, action)
  local detail = details[3]
  if on then
    detail = details[1]
  elseif blocked then
    detail = details[2]
  end
  return { id = id, state = tri(on), label = label, detail = detail, action = action }
end

local function loggingItem()
  local on = AutoLog.Logging()
  return switchItem("logging", "Combat logging is on", on, AutoLog.blocked, {
    "WoW is writing Logs\\WoWCombatLog. Leave it on: Brimvale reads your pulls from it.",
    "The game did not allow turning it on: type /combatlog once.",
    "Click Turn on, or type /combatlog.",
  }, not on and "logging" or nil)
end

local function advancedItem()
  local on = AutoLog.AdvancedOn()
  local detail
  if on then
    detail = "On: the log includes health and positions, which pull reviews need."
  elseif on == nil then
    detail = "Not available on this client. Check System > Network."
  else
    detail = "Click Turn on, or tick System > Network > Advanced Combat Logging."
  end
  return { id = "advanced", state = tri(on), label = "Advanced Combat Logging", detail = detail,
    action = on == false and "advanced" or nil }
end

local function appItems()
  local marker = type(ns.AppMarker) == "table" and ns.AppMarker or nil
  local linked = marker ~= nil and marker.linked == true
  local detail
  if linked then
    local as = type(marker.linkedAs) == "string" and marker.linkedAs ~= "" and (" as " .. marker.linkedAs) or ""
    detail = "Installed and linked" .. as .. "."
  elseif marker then
    detail = "Installed. Link your account in the app."
  else
    detail = "Not detected. Install Brimvale Companion on this PC: it installs this addon and uploads your pulls."
  end
  return { id = "app", state = marker and "ok" or "todo", label = "Brimvale Companion app", detail = detail },
    { id = "reload", state = linked and "ok" or "unknown", label = "Just linked in the app?",
      detail = "Type /reload once so this panel sees it. The app syncs either way." }
end

local function chatItem()
  local on = ChatLog.Logging()
  return switchItem("chatlog", "Chat log for live XP per hour (optional)", on, ChatLog.blocked, {
    "On. The app reads only XP, level-up, quest, loot and money lines from it: never your chats (say, party, whisper, guild).",
    "The game did not allow turning it on: type /chatlog once.",
    "Click Turn on, or type /chatlog. Only XP, level and quest lines are read, never chat.",
  }, on == false and "chatlog" or nil)
end

function Setup.Checklist()
  local app, reload = appItems()
  return { loggingItem(), advancedItem(), app, reload, chatItem() }
end

function Setup.Ready()
  for _, item in ipairs(Setup.Checklist()) do
    if item.id ~= "reload" and item.id ~= "chatlog" and item.state ~= "ok" then return false end
  end
  return true
end

local function textHeight(fontString, default)
  local h = fontString and Compat.Call(fontString.GetStringHeight, fontString)
  return (type(h) == "number" and h > 0) and h or default
end

function Setup.Layout()
  local panel = Setup.Panel
  if not panel then return end
  local y = -48
  for _, row in ipairs(panel.rows) do
    row.icon:ClearAllPoints()
    row.icon:SetPoint("TOPLEFT", panel, "TOPLEFT", 16, y)
    row.button:ClearAllPoints()
    row.button:SetPoint("TOPRIGHT", panel, "TOPRIGHT", -16, y + 2)
    local height = math.max(textHeight(row.label, 14) + 4 + textHeight(row.detail, 12), 24)
    y = y - height - 14
  end
  panel:SetHeight(-y + 70)
end

function Setup.Refresh()
  local panel = Setup.Panel
  if not panel then return end
  for i, item in ipairs(Setup.Checklist()) do
    local row = panel.rows[i]
    row.action = item.action
    row.icon:SetTexture(ICONS[item.state])
    row.label:SetText(item.label)
    row.detail:SetText(item.detail)
    if item.action then row.button:Show() else row.button:Hide() end
  end
  panel.chatBox:SetChecked(ChatLog.Enabled())
  panel.combatBox:SetChecked(AutoLog.Enabled())
  Setup.Layout()
end

local function rowClick(row)
  if inCombat() then return Compat.Say("after combat, please.") end
  if row.action == "logging" or row.action == "advanced" then
    AutoLog.Ensure(true)
  elseif row.action == "chatlog" then
    ChatLog.Ensure(true)
  end
  Setup.Refresh()
end

local function draggable(frame)
  frame:SetMovable(true)
  frame:EnableMouse(true)
  frame:RegisterForDrag("LeftButton")
  frame:SetScript("OnDragStart", frame.StartMoving)
  frame:SetScript("OnDragStop", frame.StopMovingOrSizing)
end

local function checkBox(panel, y, text, onClick)
  local box = CreateFrame("CheckButton", nil, panel, "UICheckButtonTemplate")
  box:SetPoint("BOTTOMLEFT", panel, "BOTTOMLEFT", 12, y)
  local label = box:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
  label:SetPoint("LEFT", box, "RIGHT", 2, 0)
  label:SetWidth(Setup.WIDTH - 60)
  label:SetJustifyH("LEFT")
  label:SetText(text)
  box.label = label
  box:SetScript("OnClick", onClick)
  return box
end

local function addRow(panel)
  local row = {}
  row.icon = panel:CreateTexture(nil, "ARTWORK")
  row.icon:SetSize(18, 18)
  row.label = panel:CreateFontString(nil, "OVERLAY", "GameFontHighlight")
  row.label:SetPoint("TOPLEFT", row.icon, "TOPRIGHT", 8, 0)
  row.label:SetWidth(Setup.TEXT_WIDTH)
  row.label:SetJustifyH("LEFT")
  row.detail = panel:CreateFontString(nil, "OVERLAY", "GameFontHighlightSmall")
  row.detail:SetPoint("TOPLEFT", row.label, "BOTTOMLEFT", 0, -4)
  row.detail:SetWidth(Setup.TEXT_WIDTH)
  row.detail:SetJustifyH("LEFT")
  row.button = CreateFrame("Button", nil, panel, "UIPanelButtonTemplate")
  row.button:SetSize(84, 22)
  row.button:SetText("Turn on")
  row.button:SetScript("OnClick", function() rowClick(row) end)
  return row
end

local function build()
  local template = type(_G.BackdropTemplateMixin) == "table" and "BackdropTemplate" or nil
  local panel = CreateFrame("Frame", "BrimvaleSetupPanel", _G.UIParent, template)
  panel:SetSize(Setup.WIDTH, 330)
  panel:SetPoint("CENTER")
  panel:SetFrameStrata("DIALOG")
  draggable(panel)
  if type(panel.SetBackdrop) == "function" then
    panel:SetBackdrop({
      bgFile = "Interface\\Tooltips\\UI-Tooltip-Background",
      edgeFile = "Interface\\Tooltips\\UI-Tooltip-Border",
      tile = true, tileSize = 16, edgeSize = 16,
      insets = { left = 4, right = 4, top = 4, bottom = 4 },
    })
    panel:SetBackdropColor(0.06, 0.09, 0.08, 0.96)
    panel:SetBackdropBorderColor(0.88, 0.66, 0.31, 1)
  end
  local title = panel:CreateFontString(nil, "OVERLAY", "GameFontNormalLarge")
  title:SetPoint("TOPLEFT", panel, "TOPLEFT", 16, -14)
  title:SetText("|cffe0a84fBrimvale|r setup")
  local close = CreateFrame("Button", nil, panel, "UIPanelCloseButton")
  close:SetPoint("TOPRIGHT", panel, "TOPRIGHT", -2, -2)
  panel.rows = {}
  for i = 1, 5 do panel.rows[i] = addRow(panel) end
  panel.chatBox = checkBox(panel, 36,
    "Turn the chat log on automatically, for live XP per hour (only system XP/quest lines are read)",
    function(box)
      ChatLog.SetEnabled(box:GetChecked() and true or false)
      Setup.Refresh()
    end)
  panel.combatBox = checkBox(panel, 12, "Turn combat logging on automatically (recommended)", function(box)
    local on = box:GetChecked() and true or false
    settings().autoLog = on
    if on then AutoLog.Ensure(false) end
    Setup.Refresh()
  end)
  panel:Hide()
  return panel
end

function Setup.Show()
  if inCombat() then return Compat.Say("setup opens after combat.") end
  if not Setup.Panel then
    if not Fn("CreateFrame") then return end
    local ok, panel = pcall(build)
    if not ok then return end
    Setup.Panel = panel
  end
  settings().setupSeen = true
  Setup.Panel:Show()
  Setup.Refresh()
end

function Setup.Toggle()
  if Setup.Panel and Setup.Panel:IsShown() then
    Setup.Panel:Hide()
  else
    Setup.Show()
  end
end

local function createLauncher()
  local compartment = _G.AddonCompartmentFrame
  if type(compartment) == "table" and type(compartment.RegisterAddon) == "function" then
    compartment:RegisterAddon({ text = "Brimvale", icon = Setup.ICON, notCheckable = true, func = Setup.Toggle })
    return
  end
  local minimap = _G.Minimap
  if type(minimap) ~= "table" or settings().hideMinimap then return end
  local button = CreateFrame("Button", "BrimvaleMinimapButton", minimap)
  button:SetSize(28, 28)
  button:SetFrameStrata("MEDIUM")
  button:SetPoint("TOPLEFT", minimap, "TOPLEFT", -4, -4)
  local icon = button:CreateTexture(nil, "ARTWORK")
  icon:SetAllPoints(button)
  icon:SetTexture(Setup.ICON)
  draggable(button)
  button:SetScript("OnClick", function() Setup.Toggle() end)
  Setup.minimap = button
end

local started = false

local function firstRun()
  if started then return end
  started = true
  if Fn("CreateFrame") then pcall(createLauncher) end
  if settings().setupSeen then return end
  local after = Fn("C_Timer", "After")
  if not after then return end
  pcall(after, Setup.FIRST_RUN_DELAY, function()
    if not inCombat() and not settings().setupSeen then Setup.Show() end
  end)
end

Compat.EventFrame({ "PLAYER_LOGIN", "PLAYER_ENTERING_WORLD", "PLAYER_REGEN_DISABLED" }, function(_, event)
  if event == "PLAYER_REGEN_DISABLED" then
    if Setup.Panel then Setup.Panel:Hide() end
    return
  end
  firstRun()
end)

-- "/brimvale" and "/bv": alone or with "setup" they toggle the panel; the rest are commands.
SLASH_BRIMVALE1 = "/brimvale"
SLASH_BRIMVALE2 = "/bv"
if type(SlashCmdList) == "table" then
  SlashCmdList.BRIMVALE = function(msg)
    local first = (type(msg) == "string" and msg or ""):match("^%s*(%S*)"):lower()
    if first == "" or first == "setup" then return Setup.Toggle() end
    ns.Slash(msg)
  end
  local legacy = SlashCmdList.THISTLEMARCOMPANION
  if legacy then
    SlashCmdList.THISTLEMARCOMPANION = function(msg)
      if (type(msg) == "string" and msg or ""):lower():match("^%s*setup") then return Setup.Toggle() end
      legacy(msg)
    end
  end
end
