-- Combat and chat logging helpers, the setup panel's checklist, layout and launcher.
local T = ...
local test, eq, ok = T.test, T.eq, T.ok

local function start(opts)
  opts = opts or {}
  opts.cvars = opts.cvars or { advancedCombatLogging = "0" }
  return T.start(opts)
end

local function item(ns, id)
  for _, i in ipairs(ns.Setup.Checklist()) do
    if i.id == id then return i end
  end
end

test("combat logging: on 3 s after the loading screen, announced once per game session", function()
  local game, ns = start()
  local mark = #game.chat
  game:advance(2.9)
  eq(game.data.logging.combat, false, "not before 3 s")
  game:advance(0.2)
  eq(game.data.logging.combat, true)
  eq(game.cvars.advancedCombatLogging, "1")
  eq(T.said(game, mark), {
    "Advanced Combat Logging turned on (System > Network). Turn it off there any time.",
    "combat logging on",
    "chat log on, for live XP per hour. The app reads only XP, level and quest lines, never your chats. Toggle: /bv",
  })
  -- The player turns it off; the next loading screen turns it on again without a second notice.
  game.data.logging.combat = false
  game.cvars.advancedCombatLogging = "0"
  mark = #game.chat
  game:fire("ZONE_CHANGED_NEW_AREA")
  game:advance(3)
  eq({ game.data.logging.combat, game.cvars.advancedCombatLogging }, { true, "1" })
  eq(T.said(game, mark), {})
end)

test("logging in during combat switches nothing until combat ends", function()
  local game = T.Wow.new({ cvars = { advancedCombatLogging = "0" } })
  game.combat = true
  game:login(T.addon)
  game:advance(10)
  eq({ game.calls.LoggingCombat, game.calls.LoggingChat, game.calls.SetCVar }, { nil, nil, nil })
  game:leaveCombat()
  eq({ game.data.logging.combat, game.data.logging.chat, game.cvars.advancedCombatLogging }, { true, true, "1" })
end)

test("automatic logging off: nothing is switched", function()
  local game = T.Wow.new({ cvars = { advancedCombatLogging = "0" },
    saved = { BrimvaleDB = { settings = { autoLog = false, autoChatLog = false } } } })
  game:login(T.addon)
  game:advance(10)
  eq({ game.data.logging.combat, game.data.logging.chat, game.cvars.advancedCombatLogging }, { false, false, "0" })
end)

test("a refused switch is noted and the checklist asks for the command", function()
  local game, ns = start()
  game.data.logging.refuseCombat, game.data.logging.refuseChat = true, true
  game:advance(3)
  ok(ns.AutoLog.blocked and ns.ChatLog.blocked, "blocked")
  eq(item(ns, "logging"), { id = "logging", state = "todo", label = "Combat logging is on",
    detail = "The game did not allow turning it on: type /combatlog once.", action = "logging" })
  eq(item(ns, "chatlog").detail, "The game did not allow turning it on: type /chatlog once.")
end)

test("checklist rows in every state", function()
  local game, ns = start()
  eq(item(ns, "logging"), { id = "logging", state = "todo", label = "Combat logging is on",
    detail = "Click Turn on, or type /combatlog.", action = "logging" })
  eq(item(ns, "advanced"), { id = "advanced", state = "todo", label = "Advanced Combat Logging",
    detail = "Click Turn on, or tick System > Network > Advanced Combat Logging.", action = "advanced" })
  eq(item(ns, "chatlog"), { id = "chatlog", state = "todo", label = "Chat log for live XP per hour (optional)",
    detail = "Click Turn on, or type /chatlog. Only XP, level and quest lines are read, never chat.", action = "chatlog" })
  game:advance(3)
  eq(item(ns, "logging"), { id = "logging", state = "ok", label = "Combat logging is on",
    detail = "WoW is writing Logs\\WoWCombatLog. Leave it on: Brimvale reads your pulls from it." })
  eq(item(ns, "advanced"), { id = "advanced", state = "ok", label = "Advanced Combat Logging",
    detail = "On: the log includes health and positions, which pull reviews need." })
  eq(item(ns, "chatlog"), { id = "chatlog", state = "ok", label = "Chat log for live XP per hour (optional)",
    detail = "On. The app reads only XP, level-up, quest, loot and money lines from it: never your chats (say, party, whisper, guild)." })
  game.env.LoggingCombat, game.env.LoggingChat = nil, nil
  eq({ item(ns, "logging").state, item(ns, "logging").action, item(ns, "chatlog").state, item(ns, "chatlog").action },
    { "unknown", "logging", "unknown", nil })
end)

test("a client without the advanced variable: unknown, no button", function()
  local game, ns = start({ cvars = {} })
  eq(item(ns, "advanced"), { id = "advanced", state = "unknown", label = "Advanced Combat Logging",
    detail = "Not available on this client. Check System > Network." })
  local _, classic = start({ profile = "classic", cvars = { advancedCombatLog = "1" } })
  eq(classic.AutoLog.AdvancedCVar(), "advancedCombatLog")
  eq(item(classic, "advanced").state, "ok")
end)

-- A copy of the addon whose AppMarker.lua is the desktop app's marker (LF line ends).
local function addonWithMarker(text)
  local dir = T.out .. "/marker-addon"
  os.execute("rm -rf '" .. dir .. "' && mkdir -p '" .. dir .. "' && cp '" .. T.addon .. "'/* '" .. dir .. "'")
  local f = assert(io.open(dir .. "/AppMarker.lua", "wb"))
  f:write(text)
  f:close()
  return dir
end

local function markerText(linked, linkedAs)
  return "-- Written by the Brimvale Companion app (do not edit). Setup.lua reads it.\nlocal _, ns = ...\n" ..
    "ns.AppMarker = { appVersion = \"0.4.0\", linked = " .. tostring(linked) .. ", linkedAs = " ..
    (linkedAs and ("\"" .. linkedAs .. "\"") or "nil") .. ", writtenAt = 1767225600 }\n"
end

local function appRows(dir)
  local game = T.Wow.new()
  local ns = game:login(dir)
  local app, reload = item(ns, "app"), item(ns, "reload")
  return { app.state, app.detail, reload.state }
end

test("the app row with the default marker and with the app's markers", function()
  local reloadText = "Type /reload once so this panel sees it. The app syncs either way."
  eq(appRows(T.addon), { "todo", "Not detected. Install Brimvale Companion on this PC: it installs this addon and uploads your pulls.", "unknown" })
  eq(appRows(addonWithMarker(markerText(true, "Ann#1234"))), { "ok", "Installed and linked as Ann#1234.", "ok" })
  eq(appRows(addonWithMarker(markerText(true, nil))), { "ok", "Installed and linked.", "ok" })
  eq(appRows(addonWithMarker(markerText(false, nil))), { "ok", "Installed. Link your account in the app.", "unknown" })
  local game, ns = start()
  eq(item(ns, "reload"), { id = "reload", state = "unknown", label = "Just linked in the app?", detail = reloadText })
  eq(item(ns, "app").label, "Brimvale Companion app")
end)

test("ready once logging, advanced logging and the app are ok", function()
  local game = T.Wow.new({ cvars = { advancedCombatLogging = "0" } })
  local ns = game:login(addonWithMarker(markerText(false, nil)))
  ok(not ns.Setup.Ready(), "not yet")
  game:advance(3)
  ok(ns.Setup.Ready(), "ready")
end)

test("the first-run panel opens after 8 s unless seen or in combat", function()
  local game, ns = start()
  game:advance(7.9)
  eq(game.named.BrimvaleSetupPanel, nil)
  game:advance(0.2)
  local panel = game.named.BrimvaleSetupPanel
  ok(panel and panel:IsShown(), "shown")
  eq(game.env.BrimvaleDB.settings.setupSeen, true)
  local seen = T.Wow.new({ saved = { BrimvaleDB = { settings = { setupSeen = true } } } })
  seen:login(T.addon)
  seen:advance(20)
  eq(seen.named.BrimvaleSetupPanel, nil, "seen: never by itself")
  local fighting = T.Wow.new()
  fighting:login(T.addon)
  fighting.combat = true
  fighting:advance(20)
  eq(fighting.named.BrimvaleSetupPanel, nil, "in combat")
end)

test("the panel in combat: refused to open, closed on entering combat", function()
  local game, ns = start()
  game.combat = true
  local mark = #game.chat
  game:slash("/bv")
  eq(T.said(game, mark), { "setup opens after combat." })
  eq(game.named.BrimvaleSetupPanel, nil)
  game.combat = false
  game:slash("/bv setup")
  local panel = game.named.BrimvaleSetupPanel
  ok(panel:IsShown(), "open")
  game:enterCombat()
  ok(not panel:IsShown(), "closed by combat")
  mark = #game.chat
  panel.rows[1].button:Click()
  eq(T.said(game, mark), { "after combat, please." })
  eq(game.calls.LoggingCombat, nil)
end)

test("slash commands: /bv toggles the panel, other words go to the commands, /tm setup opens it", function()
  local game, ns = start()
  game:slash("/bv")
  local panel = game.named.BrimvaleSetupPanel
  ok(panel:IsShown(), "/bv opens")
  game:slash("/BRIMVALE   Setup")
  ok(not panel:IsShown(), "/brimvale setup closes")
  local mark = #game.chat
  game:slash("/bv status")
  eq(T.said(game, mark), { "0.4.0: no snapshot yet. It is taken a few seconds after login." })
  game:slash("/tm  SETUP")
  ok(panel:IsShown(), "/tm setup opens")
  mark = #game.chat
  game:slash("/tm")
  eq(#T.said(game, mark), 1, "/tm alone prints the status")
end)

test("panel rows: icons, texts, buttons and the layout", function()
  local game, ns = start()
  game:slash("/bv")
  local panel = game.named.BrimvaleSetupPanel
  local row = panel.rows[1]
  eq({ row.icon.texture, row.label.text, row.button.shown, row.button.text },
    { "Interface\\RaidFrame\\ReadyCheck-NotReady", "Combat logging is on", true, "Turn on" })
  eq({ panel.rows[3].icon.texture, panel.rows[3].button.shown }, { "Interface\\RaidFrame\\ReadyCheck-NotReady", false })
  eq(panel.rows[4].icon.texture, "Interface\\RaidFrame\\ReadyCheck-Waiting")
  -- Unknown text heights: 14 + 4 + 12 = 30 a row, 14 apart.
  eq({ row.icon.points[1], row.button.points[1] }, { { "TOPLEFT", panel, "TOPLEFT", 16, -48 }, { "TOPRIGHT", panel, "TOPRIGHT", -16, -46 } })
  eq(panel.rows[2].icon.points[1][5], -92)
  eq(panel.height, 338)
  game.stringHeight = 20
  ns.Setup.Layout()
  eq({ panel.rows[2].icon.points[1][5], panel.height }, { -106, 408 })
  game.stringHeight = 3
  ns.Setup.Layout()
  eq(panel.rows[2].icon.points[1][5], -86, "at least 24 a row")
  row.button:Click()
  eq({ game.data.logging.combat, row.icon.texture, row.button.shown }, { true, "Interface\\RaidFrame\\ReadyCheck-Ready", false })
  eq({ panel.chatBox.checked, panel.combatBox.checked }, { true, true })
end)

test("the chat box: off switches our chat log off, a chat log the player switched on stays", function()
  local game, ns = start()
  game:advance(3)
  game:slash("/bv")
  local panel = game.named.BrimvaleSetupPanel
  panel.chatBox:SetChecked(false)
  panel.chatBox:Click()
  eq({ game.data.logging.chat, game.env.BrimvaleDB.settings.autoChatLog }, { false, false })
  local own, ns2 = start()
  own.data.logging.chat = true
  own:advance(3)
  ns2.ChatLog.SetEnabled(false)
  eq(own.data.logging.chat, true)
end)

test("the combat box stores the setting and switches logging on when checked", function()
  local game, ns = start({ saved = { BrimvaleDB = { settings = { autoLog = false } } } })
  game:advance(3)
  eq(game.data.logging.combat, false)
  game:slash("/bv")
  local box = game.named.BrimvaleSetupPanel.combatBox
  eq(box.checked, false)
  box:SetChecked(true)
  box:Click()
  eq({ game.env.BrimvaleDB.settings.autoLog, game.data.logging.combat }, { true, true })
end)

test("launcher: the addon compartment, else a minimap button unless hidden", function()
  local game, ns = start()
  local entries = game.env.AddonCompartmentFrame.entries
  eq(#entries, 1)
  eq({ entries[1].text, entries[1].icon, entries[1].notCheckable }, { "Brimvale", "Interface\\Icons\\Ability_Warrior_BattleShout", true })
  entries[1].func()
  ok(game.named.BrimvaleSetupPanel:IsShown(), "the entry toggles the panel")
  eq(game.named.BrimvaleMinimapButton, nil)
  local classic = T.start({ profile = "classic" })
  local button = classic.named.BrimvaleMinimapButton
  eq({ button.width, button.height, button.strata, button.points[1] },
    { 28, 28, "MEDIUM", { "TOPLEFT", classic.env.Minimap, "TOPLEFT", -4, -4 } })
  button:Click()
  ok(classic.named.BrimvaleSetupPanel:IsShown(), "a click toggles the panel")
  local hidden = T.start({ profile = "classic", saved = { BrimvaleDB = { settings = { hideMinimap = true } } } })
  eq(hidden.named.BrimvaleMinimapButton, nil)
end)
