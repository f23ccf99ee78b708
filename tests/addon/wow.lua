-- A small stand-in for the game's addon interface: a global environment per game session,
-- frames that record their events and scripts, timers on a fake clock, combat lockdown,
-- chat output, slash commands and the game functions the addon reads, fed from fixture data.
-- Profiles: "retail" (modern namespaced functions), "classic" (older global functions) and
-- "empty" (nothing but the Lua library, as an old or stripped client would look to the addon).

local Wow = {}
Wow.__index = Wow

local SERVER_EPOCH = 1767225600 -- the fake server clock's second 0

local function copy(v)
  if type(v) ~= "table" then return v end
  local out = {}
  for k, x in pairs(v) do out[copy(k)] = copy(x) end
  return out
end
Wow.copy = copy

--------------------------------------------------------------------------------------------
-- Widgets
--------------------------------------------------------------------------------------------

local Widget = {}
local WidgetMT = {
  __index = function(_, key)
    local m = Widget[key]
    if m then return m end
    -- Any other widget method is accepted and does nothing.
    return function() end
  end,
}

local function newWidget(game, kind, name, parent, template)
  local w = setmetatable({
    game = game, kind = kind, name = name, parent = parent, template = template,
    events = {}, scripts = {}, shown = true, points = {}, children = {},
  }, WidgetMT)
  game.widgets[#game.widgets + 1] = w
  if name then
    game.named[name] = w
    game.env[name] = w
  end
  if parent and type(parent) == "table" and parent.children then
    parent.children[#parent.children + 1] = w
  end
  return w
end

function Widget:RegisterEvent(event)
  if self.game.unknownEvents and self.game.unknownEvents[event] then
    error("Attempt to register unknown event \"" .. tostring(event) .. "\"", 2)
  end
  self.events[event] = true
end
function Widget:UnregisterEvent(event) self.events[event] = nil end
function Widget:UnregisterAllEvents() self.events = {} end
function Widget:IsEventRegistered(event) return self.events[event] == true end
function Widget:SetScript(name, fn) self.scripts[name] = fn end
function Widget:GetScript(name) return self.scripts[name] end
function Widget:HookScript(name, fn)
  local old = self.scripts[name]
  self.scripts[name] = function(...)
    if old then old(...) end
    fn(...)
  end
end
function Widget:RunScript(name, ...)
  local fn = self.scripts[name]
  if fn then return fn(self, ...) end
end
function Widget:Show()
  local was = self.shown
  self.shown = true
  if not was then self:RunScript("OnShow") end
end
function Widget:Hide()
  local was = self.shown
  self.shown = false
  if was then self:RunScript("OnHide") end
end
function Widget:SetShown(on) if on then self:Show() else self:Hide() end end
function Widget:IsShown() return self.shown end
function Widget:IsVisible() return self.shown end
function Widget:SetText(text) self.text = text end
function Widget:GetText() return self.text end
function Widget:SetFormattedText(fmt, ...) self.text = string.format(fmt, ...) end
function Widget:GetStringHeight() return self.game.stringHeight end
function Widget:SetPoint(...) self.points[#self.points + 1] = { ... } end
function Widget:ClearAllPoints() self.points = {} end
function Widget:GetPoint(i) local p = self.points[i or 1]; if p then return unpack(p) end end
function Widget:SetSize(w, h) self.width, self.height = w, h end
function Widget:SetWidth(w) self.width = w end
function Widget:SetHeight(h) self.height = h end
function Widget:GetWidth() return self.width or 0 end
function Widget:GetHeight() return self.height or 0 end
function Widget:SetChecked(on) self.checked = on and true or false end
function Widget:GetChecked() return self.checked end
function Widget:Click() return self:RunScript("OnClick", "LeftButton") end
function Widget:SetTexture(t) self.texture = t end
function Widget:GetTexture() return self.texture end
function Widget:SetRotation(r) self.rotation = r end
function Widget:SetFrameStrata(s) self.strata = s end
function Widget:SetBackdrop(b) self.backdrop = b end
function Widget:GetName() return self.name end
function Widget:GetParent() return self.parent end
function Widget:CreateTexture(name) return newWidget(self.game, "Texture", name, self) end
function Widget:CreateFontString(name, _, font) local fs = newWidget(self.game, "FontString", name, self); fs.font = font; return fs end

--------------------------------------------------------------------------------------------
-- The game session
--------------------------------------------------------------------------------------------

function Wow.new(opts)
  opts = opts or {}
  local game = setmetatable({
    profile = opts.profile or "retail",
    clock = 0,
    timers = {}, timerSeq = 0,
    widgets = {}, named = {},
    chat = {},
    combat = false,
    stringHeight = opts.stringHeight,
    data = copy(opts.data or Wow.fixture()),
    cvars = copy(opts.cvars or {}),
    calls = {},
    saved = opts.saved or {},
  }, Wow)
  game.env = game:buildEnv()
  return game
end

function Wow:now() return SERVER_EPOCH + math.floor(self.clock) end
Wow.SERVER_EPOCH = SERVER_EPOCH

function Wow:schedule(after, fn, every, iterations)
  self.timerSeq = self.timerSeq + 1
  local t = { at = self.clock + math.max(after, 0), fn = fn, seq = self.timerSeq, every = every, left = iterations }
  self.timers[#self.timers + 1] = t
  return t
end

-- Runs the timers that come due within the next `seconds`, in time order.
function Wow:advance(seconds)
  local target = self.clock + seconds
  while true do
    local best, bestIndex
    for i, t in ipairs(self.timers) do
      if not t.cancelled and t.at <= target and (not best or t.at < best.at or (t.at == best.at and t.seq < best.seq)) then
        best, bestIndex = t, i
      end
    end
    if not best then break end
    table.remove(self.timers, bestIndex)
    self.clock = math.max(self.clock, best.at)
    if best.every and not best.cancelled then
      if best.left then best.left = best.left - 1 end
      if not best.left or best.left > 0 then
        best.at = self.clock + best.every
        self.timerSeq = self.timerSeq + 1
        best.seq = self.timerSeq
        self.timers[#self.timers + 1] = best
      end
    end
    best.fn(best.handle)
  end
  self.clock = target
end

function Wow:fire(event, ...)
  local list = {}
  for _, w in ipairs(self.widgets) do
    if w.events[event] then list[#list + 1] = w end
  end
  for _, w in ipairs(list) do
    local fn = w.scripts.OnEvent
    if fn then fn(w, event, ...) end
  end
end

function Wow:enterCombat()
  self.combat = true
  self:fire("PLAYER_REGEN_DISABLED")
end

function Wow:leaveCombat()
  self.combat = false
  self:fire("PLAYER_REGEN_ENABLED")
end

-- Runs a slash command as the chat box would.
function Wow:slash(line)
  local cmd, rest = line:match("^(%S+)%s*(.-)$")
  cmd = cmd:lower()
  for key, fn in pairs(self.env.SlashCmdList or {}) do
    for i = 1, 9 do
      local alias = self.env["SLASH_" .. key .. i]
      if alias == nil then break end
      if alias:lower() == cmd then return fn(rest) end
    end
  end
  error("no slash command " .. cmd)
end

-- Files of a table of contents, in load order.
function Wow.tocFiles(path)
  local files = {}
  for line in io.lines(path) do
    line = line:gsub("\r$", "")
    if line ~= "" and not line:match("^##") then files[#files + 1] = line end
  end
  return files
end

local function exists(path)
  local f = io.open(path, "rb")
  if f then f:close() end
  return f ~= nil
end

-- Loads the addon's files as the game does: each with the shared namespace, then the saved
-- variables, then the login events. Files that do not exist (yet) are skipped.
function Wow:load(addonDir)
  self.ns = {}
  for _, file in ipairs(Wow.tocFiles(addonDir .. "/Brimvale.toc")) do
    local path = addonDir .. "/" .. file
    if exists(path) then
      local chunk = assert(loadfile(path))
      setfenv(chunk, self.env)
      chunk("Brimvale", self.ns)
    end
  end
  for name, value in pairs(self.saved) do self.env[name] = copy(value) end
  self:fire("ADDON_LOADED", "Brimvale")
  return self.ns
end

function Wow:login(addonDir)
  local ns = self:load(addonDir)
  self:fire("PLAYER_LOGIN")
  self:fire("PLAYER_ENTERING_WORLD", true, false)
  return ns
end

-- Fires the logout and returns the saved-variables tables the game would write.
function Wow:logout()
  self:fire("PLAYER_LOGOUT")
  return { BrimvaleDB = copy(self.env.BrimvaleDB), ThistlemarCompanionDB = copy(self.env.ThistlemarCompanionDB) }
end

function Wow:call(name)
  self.calls[name] = (self.calls[name] or 0) + 1
end

require("api")(Wow, newWidget)

return Wow
