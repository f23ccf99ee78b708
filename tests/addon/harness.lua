-- Runs one file of addon tests against the game stand-in.
-- Usage: lua5.1 harness.lua <test file> <addon folder> [<output folder>]
local here = arg[0]:match("^(.*)/") or "."
package.path = here .. "/?.lua;" .. package.path

local T = {
  addon = assert(arg[2], "usage: harness.lua <test file> <addon folder> [<output folder>]"),
  out = arg[3] or ".",
  Wow = require("wow"),
  SavedVars = require("savedvars"),
  Records = require("records"),
}

local function show(v, indent)
  indent = indent or ""
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) ~= "table" then return tostring(v) end
  if getmetatable(v) then return "<" .. tostring(v.kind) .. " " .. tostring(v.name) .. ">" end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) and (type(a) == "number" or type(a) == "string") then return a < b end
    return type(a) < type(b)
  end)
  if #keys == 0 then return "{}" end
  local parts = {}
  for _, k in ipairs(keys) do
    parts[#parts + 1] = indent .. "  [" .. show(k) .. "] = " .. show(v[k], indent .. "  ")
  end
  return "{\n" .. table.concat(parts, ",\n") .. "\n" .. indent .. "}"
end
T.show = show

local function same(a, b)
  if type(a) ~= type(b) then return false end
  -- Widgets compare by identity: they refer to each other.
  if type(a) ~= "table" or getmetatable(a) or getmetatable(b) then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
T.same = same

function T.eq(actual, expected, what)
  if not same(actual, expected) then
    error((what and (what .. ": ") or "") .. "expected " .. show(expected) .. "\n     got " .. show(actual), 2)
  end
end

function T.ok(cond, what)
  if not cond then error(what or "expected a true value", 2) end
end

-- A game session after login with the addon loaded.
function T.start(opts)
  local game = T.Wow.new(opts)
  local ns = game:login(T.addon)
  return game, ns
end

-- Messages printed since the given index, without the coloured prefix.
function T.said(game, from)
  local out = {}
  for i = (from or 0) + 1, #game.chat do
    out[#out + 1] = (game.chat[i]:gsub("^|cffe0a84fBrimvale|r ", ""))
  end
  return out
end

-- The saved table written to disk at logout and read back by the next session.
function T.roundTrip(game, path)
  local saved = game:logout()
  local text = path and T.SavedVars.Save(path, saved) or T.SavedVars.Write(saved)
  return T.SavedVars.Read(text), text
end

local tests = {}
function T.test(name, fn) tests[#tests + 1] = { name = name, fn = fn } end

local file = assert(arg[1], "no test file given")
assert(loadfile(file))(T)

local passed, failed = 0, 0
for _, t in ipairs(tests) do
  local ok, err = xpcall(t.fn, debug.traceback)
  if ok then
    passed = passed + 1
    print("ok   " .. t.name)
  else
    failed = failed + 1
    print("FAIL " .. t.name .. "\n" .. tostring(err))
  end
end
print(string.format("%d passed, %d failed", passed, failed))
os.exit(failed == 0 and 0 or 1)
