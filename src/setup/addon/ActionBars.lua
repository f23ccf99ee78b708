-- Brimvale: what the player has on the visible action bars and which keys are bound to it,
-- for key-binding coaching. Nothing here changes a bar, a binding or a setting.
local _, ns = ...
local Compat, Collect = ns.Compat, ns.Collect
local Api, Fn, Cut, num = Compat.Api, Compat.Fn, Compat.Cut, Compat.Number

-- Limits of the companion's validation, in UTF-8 bytes and entries.
local L = Collect.LIMITS
L.spellName, L.slotType, L.bindingKey, L.spells = 100, 16, 32, 300

Collect.BARS = {
  { id = "main", prefix = "ACTIONBUTTON" },
  { id = "bottomLeft", first = 61, prefix = "MULTIACTIONBAR1BUTTON", frame = "MultiBarBottomLeft", toggle = 1 },
  { id = "bottomRight", first = 49, prefix = "MULTIACTIONBAR2BUTTON", frame = "MultiBarBottomRight", toggle = 2 },
  { id = "right", first = 25, prefix = "MULTIACTIONBAR3BUTTON", frame = "MultiBarRight", toggle = 3 },
  { id = "left", first = 37, prefix = "MULTIACTIONBAR4BUTTON", frame = "MultiBarLeft", toggle = 4 },
  { id = "bar6", first = 145, prefix = "MULTIACTIONBAR5BUTTON", frame = "MultiBar5" },
  { id = "bar7", first = 157, prefix = "MULTIACTIONBAR6BUTTON", frame = "MultiBar6" },
  { id = "bar8", first = 169, prefix = "MULTIACTIONBAR7BUTTON", frame = "MultiBar7" },
}
Collect.BAR_ADDONS = { "Bartender4", "ElvUI", "Dominos" }

local BUTTONS = 12

function Collect.spellName(id)
  if type(id) ~= "number" then return nil end
  local name
  if Fn("C_Spell", "GetSpellName") then
    name = Api("C_Spell", "GetSpellName", id)
  else
    name = Api("GetSpellInfo", nil, id)
  end
  return type(name) == "string" and name or nil
end

function Collect.addonLoaded(name)
  if Fn("C_AddOns", "IsAddOnLoaded") then return Api("C_AddOns", "IsAddOnLoaded", name) and true or false end
  return Api("IsAddOnLoaded", nil, name) and true or false
end

local function mainFirstSlot()
  local page = num(Api("GetActionBarPage")) or 1
  local offset = num(Api("GetBonusBarOffset")) or 0
  if page == 1 and offset > 0 then return (6 + offset - 1) * BUTTONS + 1 end
  return (page - 1) * BUTTONS + 1
end

local function visible(bar)
  if bar.id == "main" then return true end
  local frame = _G[bar.frame]
  if type(frame) == "table" and type(frame.IsShown) == "function" then
    return Compat.Call(frame.IsShown, frame) and true or false
  end
  if bar.toggle and Fn("GetActionBarToggles") then
    return select(bar.toggle, Api("GetActionBarToggles")) and true or false
  end
  return false
end

local function actionInfo(slot)
  if Fn("C_ActionBar", "GetActionInfo") then
    local a, b = Api("C_ActionBar", "GetActionInfo", slot)
    if type(a) == "table" then return a.type or a.actionType, a.id or a.actionID end
    return a, b
  end
  return Api("GetActionInfo", nil, slot)
end

local function itemName(id)
  local name
  if Fn("C_Item", "GetItemNameByID") then name = Api("C_Item", "GetItemNameByID", id) end
  if name == nil then name = Api("C_Item", "GetItemInfo", id) end
  if name == nil then name = Api("GetItemInfo", nil, id) end
  return name
end

-- One action slot's record, or nil when the slot is empty.
local function slotInfo(slot)
  if not Api("HasAction", nil, slot) then return nil end
  local kind, id = actionInfo(slot)
  if type(kind) ~= "string" then return nil end
  local entry = { slot = slot, type = Cut(kind, L.slotType), id = num(id) }
  local name
  if kind == "spell" then
    entry.spellId = num(id)
    name = Collect.spellName(num(id))
  elseif kind == "macro" then
    name = Api("GetActionText", nil, slot)
    entry.spellId = num(Api("GetMacroSpell", nil, id))
  elseif kind == "item" then
    name = itemName(id)
  end
  entry.name = type(name) == "string" and Cut(name, L.spellName) or nil
  return entry
end

local function bindingKeys(name)
  local key1, key2 = Api("GetBindingKey", nil, name)
  return type(key1) == "string" and Cut(key1, L.bindingKey) or nil, type(key2) == "string" and Cut(key2, L.bindingKey) or nil
end

function Collect.actionBars()
  local barAddons = {}
  for _, name in ipairs(Collect.BAR_ADDONS) do
    if Collect.addonLoaded(name) then barAddons[#barAddons + 1] = name end
  end
  local slots, filled, unbound = {}, 0, 0
  for _, bar in ipairs(Collect.BARS) do
    if visible(bar) then
      local first = bar.first or mainFirstSlot()
      for button = 1, BUTTONS do
        local entry = slotInfo(first + button - 1)
        if entry then
          entry.bar, entry.button = bar.id, button
          entry.key, entry.key2 = bindingKeys(bar.prefix .. button)
          filled = filled + 1
          if not entry.key then unbound = unbound + 1 end
          slots[#slots + 1] = entry
        end
      end
    end
  end
  return {
    slots = slots,
    barAddons = barAddons,
    clickCast = {
      unboundUsed = unbound,
      filled = filled,
      likely = #barAddons == 0 and unbound >= 3 and unbound * 4 >= filled,
      clique = Collect.addonLoaded("Clique"),
    },
  }
end

function Collect.spells()
  local list = {}
  local scan = Collect.SpellbookScan()
  for i, spell in ipairs(scan and scan.known or {}) do
    if i > L.spells then break end
    list[#list + 1] = { id = spell.id, name = spell.name }
  end
  return list
end
