-- Brimvale: a small direction arrow for clients without TomTom or the game's own waypoint.
local _, ns = ...
local Compat = ns.Compat

local Arrow = {}
ns.Arrow = Arrow

local frame = nil

-- Kept only once complete: a build that fails half-way is tried again by the next Show.
local function build()
  local f = CreateFrame("Frame", "BrimvaleArrow", _G.UIParent)
  f:SetSize(120, 70)
  f:SetPoint("TOP", _G.UIParent, "TOP", 0, -140)
  f:SetMovable(true)
  f:EnableMouse(true)
  f:RegisterForDrag("LeftButton")
  f:SetScript("OnDragStart", f.StartMoving)
  f:SetScript("OnDragStop", f.StopMovingOrSizing)
  f.texture = f:CreateTexture(nil, "ARTWORK")
  f.texture:SetSize(40, 40)
  f.texture:SetPoint("TOP", f, "TOP", 0, 0)
  f.texture:SetTexture("Interface\\Minimap\\MinimapArrow")
  f.text = f:CreateFontString(nil, "OVERLAY", "GameFontNormal")
  f.text:SetPoint("BOTTOM", f, "BOTTOM", 0, 0)
  frame = f
  Arrow.frame = f
end

-- Radians counter-clockwise from north, like the player's facing; the map's aspect is ignored.
function Arrow.Bearing(px, py, tx, ty)
  return math.atan2(-(tx - px), -(ty - py))
end

function Arrow.Show(leg)
  if not frame then
    if not Compat.Fn("CreateFrame") or not pcall(build) then return end
  end
  frame.text:SetText(leg.label or leg.zone)
  frame:Show()
  Arrow.Update(leg)
end

function Arrow.Update(leg)
  if not frame then return end
  local name = leg.label or leg.zone
  local distance, px, py = ns.Nav.Distance(leg)
  if not px then
    frame.texture:Hide()
    frame.text:SetText(name .. "\n(" .. leg.zone .. ")")
    return
  end
  frame.texture:Show()
  local facing = Compat.Api("GetPlayerFacing")
  if type(facing) == "number" then
    frame.texture:SetRotation(Arrow.Bearing(px, py, leg.x / 100, leg.y / 100) - facing)
  end
  if distance then
    frame.text:SetText(string.format("%s\n%d yd", name, distance))
  else
    frame.text:SetText(name)
  end
end

function Arrow.Hide()
  if frame then frame:Hide() end
end
