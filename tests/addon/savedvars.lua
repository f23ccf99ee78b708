-- Writes saved-variables tables in the layout the game uses for "Brimvale.lua" (tabs,
-- ["key"] = value, positional entries with "-- [n]" comments, CR LF line ends) and reads
-- such a file back as the next game session would.
local SavedVars = {}

local function isInteger(n)
  return n == math.floor(n) and n > -2 ^ 53 and n < 2 ^ 53
end

local function number(n)
  if n ~= n or n == math.huge or n == -math.huge then error("non-finite number in saved table") end
  if isInteger(n) then return string.format("%d", n) end
  local text = string.format("%.14g", n)
  if tonumber(text) ~= n then text = string.format("%.17g", n) end
  return text
end

local function quote(s)
  return '"' .. s:gsub('[%c"\\]', function(c)
    if c == "\\" then return "\\\\" end
    if c == '"' then return '\\"' end
    if c == "\n" then return "\\n" end
    if c == "\r" then return "\\r" end
    return string.format("\\%03d", c:byte())
  end) .. '"'
end

local function scalar(v)
  local t = type(v)
  if t == "string" then return quote(v) end
  if t == "number" then return number(v) end
  if t == "boolean" then return tostring(v) end
  error("cannot save a " .. t)
end

local function sortedKeys(t, n)
  local keys = {}
  for k in pairs(t) do
    if not (type(k) == "number" and k >= 1 and k <= n and k == math.floor(k)) then keys[#keys + 1] = k end
  end
  table.sort(keys, function(a, b)
    if type(a) == type(b) then return a < b end
    return type(a) == "number"
  end)
  return keys
end

local function write(out, v, indent)
  if type(v) ~= "table" then
    out[#out + 1] = scalar(v)
    return
  end
  local n = #v
  local inner = indent .. "\t"
  out[#out + 1] = "{\r\n"
  for i = 1, n do
    out[#out + 1] = inner
    write(out, v[i], inner)
    out[#out + 1] = ", -- [" .. i .. "]\r\n"
  end
  for _, k in ipairs(sortedKeys(v, n)) do
    out[#out + 1] = inner .. "[" .. scalar(k) .. "] = "
    write(out, v[k], inner)
    out[#out + 1] = ",\r\n"
  end
  out[#out + 1] = indent .. "}"
end

-- globals: name -> value; names are written in sorted order.
function SavedVars.Write(globals)
  local names = {}
  for name in pairs(globals) do names[#names + 1] = name end
  table.sort(names)
  local out = { "\r\n" }
  for _, name in ipairs(names) do
    out[#out + 1] = name .. " = "
    write(out, globals[name], "")
    out[#out + 1] = "\r\n"
  end
  return table.concat(out)
end

-- Reads a saved-variables text into its globals, running nothing but the assignments.
function SavedVars.Read(text)
  local chunk = assert(loadstring(text, "=Brimvale.lua"))
  local globals = {}
  setfenv(chunk, globals)
  chunk()
  return globals
end

function SavedVars.Save(path, globals)
  local text = SavedVars.Write(globals)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
  return text
end

return SavedVars
