-- Brimvale: a small direction arrow for clients without TomTom or the game's own waypoint.
local _, ns = ...
local Compat = ns.Compat

local Arrow = {}
ns.Arrow = Arrow

local frame = nil

local function build()
  frame = CreateFrame("Frame", "BrimvaleArrow", _G.UIParent)
  frame:SetSize(120, 70)
  frame:SetPoint("TOP", _G.UIParent, "TOP", 0, -140)
  frame:SetMovable(true)
  frame:EnableMouse(true)
  frame:RegisterForDrag("LeftButton")
  frame:SetScript("OnDragStart", frame.StartMoving)
  frame:SetScript("OnDragStop", frame.StopMovingOrSizing)
  frame.texture = frame:CreateTexture(nil, "ARTWORK")
  frame.texture:SetSize(40, 40)
  frame.texture:SetPoint("TOP", frame, "TOP", 0, 0)
  frame.texture:SetTexture("Interface\\Minimap\\MinimapArrow")
  frame.text = frame:CreateFontString(nil, "OVERLAY", "GameFontNormal")
  frame.text:SetPoint("BOTTOM", frame, "BOTTOM", 0, 0)
  Arrow.frame = frame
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
