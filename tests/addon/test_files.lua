-- The addon's files as shipped: CR LF line ends, the four tables of contents, the licence.
local T = ...
local test, eq, ok = T.test, T.eq, T.ok

local function read(name)
  local f = assert(io.open(T.addon .. "/" .. name, "rb"))
  local text = f:read("*a")
  f:close()
  return text
end

local function exists(name)
  local f = io.open(T.addon .. "/" .. name, "rb")
  if f then f:close() end
  return f ~= nil
end

local LUA_FILES = {
  "Compat.lua", "Collect.lua", "CollectLists.lua", "ActionBars.lua", "Spellbook.lua", "Leveling.lua",
  "Snapshot.lua", "Taxi.lua", "Route.lua", "Zones.lua", "Nav.lua", "Arrow.lua", "Core.lua",
  "AppMarker.lua", "AutoLog.lua", "ChatLog.lua", "Group.lua", "Setup.lua", "Auction.lua",
}
local TOCS = {
  ["Brimvale.toc"] = "11509, 120105, 16001", ["Brimvale_Mainline.toc"] = "120105",
  ["Brimvale_Vanilla.toc"] = "11509", ["Brimvale_Forever.toc"] = "16001",
}

local function shipped()
  local names = { "LICENSE" }
  for name in pairs(TOCS) do names[#names + 1] = name end
  for _, name in ipairs(LUA_FILES) do
    if exists(name) then names[#names + 1] = name end
  end
  return names
end

test("all 24 files are there", function()
  local missing = {}
  for _, name in ipairs(LUA_FILES) do
    if not exists(name) then missing[#missing + 1] = name end
  end
  eq(missing, {})
  eq(#shipped(), 24)
end)

test("the default marker defines no marker", function()
  local ns = {}
  local chunk = assert(loadstring(read("AppMarker.lua")))
  setfenv(chunk, {})
  chunk("Brimvale", ns)
  eq(ns.AppMarker, nil)
end)

test("every file has CR LF line ends and ends with a line end", function()
  for _, name in ipairs(shipped()) do
    local text = read(name)
    ok(not text:find("[^\r]\n") and not text:find("^\n"), name .. ": a line feed without carriage return")
    ok(not text:find("\r[^\n]"), name .. ": a carriage return without line feed")
    ok(text:sub(-2) == "\r\n", name .. ": no final line end")
  end
end)

test("the four tables of contents differ only in the interface line", function()
  for name, interface in pairs(TOCS) do
    local lines = {}
    for line in read(name):gmatch("([^\r\n]*)\r\n") do lines[#lines + 1] = line end
    eq(lines[1], "## Interface: " .. interface, name)
    eq(lines[2], "## Title: Brimvale", name)
    eq(lines[3], "## Notes: Records your own character state (quests, professions, reputations, zone, bags, gear, action bars and key bindings, leveling) for the Brimvale Companion app, and keeps combat and chat logging on (toggles in /bv). Read-only: no combat-log events, no automation.", name)
    ok(lines[4]:find("^## Author: .") ~= nil, name .. ": author line")
    eq({ lines[5], lines[6], lines[7], lines[8] },
      { "## Version: 0.4.0", "## License: Apache-2.0", "## SavedVariables: BrimvaleDB, ThistlemarCompanionDB", "" }, name)
    eq({ unpack(lines, 9) }, LUA_FILES, name)
  end
end)

test("the licence is the Apache License, Version 2.0", function()
  local text = read("LICENSE")
  ok(text:find("^%s*Apache License\r\n%s*Version 2.0, January 2004\r\n") ~= nil, "licence header")
  ok(text:find("END OF TERMS AND CONDITIONS", 1, true) ~= nil, "licence terms")
end)

test("docs/addon-api.md lists every game name the files look up", function()
  local f = assert(io.open(T.addon .. "/../../../docs/addon-api.md", "rb"))
  local doc = f:read("*a")
  f:close()
  local missing = {}
  for _, file in ipairs(shipped()) do
    if file:match("%.lua$") then
      local text = read(file):gsub("%-%-[^\r\n]*", "")
      local names = {}
      for scope, rest in text:gmatch('[%s%(]Api%("([%w_]+)"([^)]*)') do names[#names + 1] = { scope, rest } end
      for scope, rest in text:gmatch('[%s%(]Fn%("([%w_]+)"([^)]*)') do names[#names + 1] = { scope, rest } end
      for global in text:gmatch("_G%.([%w_]+)") do names[#names + 1] = { global, "" } end
      for _, n in ipairs(names) do
        local member = n[2]:match('^, "([%w_]+)"')
        local full = member and (n[1] .. "." .. member) or n[1]
        if not doc:find("`" .. full .. "`", 1, true) then missing[file .. ": " .. full] = true end
      end
    end
  end
  eq(missing, {})
end)
