-- Brimvale: optional notes of auction prices from the player's own searches. Only result
-- lists the game filled because the player searched are read; nothing is searched, bid,
-- bought, posted or cancelled.
local _, ns = ...
local Compat, Snapshot = ns.Compat, ns.Snapshot
local Api, Fn, Plain = Compat.Api, Compat.Fn, Compat.Plain

local Auction = { MAX_SCANS = 40, MAX_ITEMS = 250, MAX_ROWS = 100, KEEP_SECONDS = 604800 }
ns.Auction = Auction

local open = false

local num = Compat.Number

local function notes()
  local db = Snapshot.DB()
  if type(db.auction) ~= "table" then db.auction = {} end
  db.auction.v = 1
  if type(db.auction.scans) ~= "table" then db.auction.scans = {} end
  return db.auction
end

function Auction.Enabled()
  local settings = Snapshot.Settings()
  return settings.auction == true and not settings.paused
end

function Auction.IsOpen()
  return open
end

function Auction.Prune(scans, now)
  now = now or Compat.Now()
  local kept = {}
  for _, visit in ipairs(scans) do
    if type(visit) == "table" and num(visit.t) and now - visit.t <= Auction.KEEP_SECONDS then
      kept[#kept + 1] = visit
    end
  end
  kept = Compat.Last(kept, Auction.MAX_SCANS)
  for i = 1, math.max(#scans, #kept) do scans[i] = kept[i] end
  return scans
end

local function currentVisit()
  local scans = notes().scans
  return scans[#scans]
end

-- rows: list of {itemId, price (copper per unit), quantity}.
function Auction.Observe(rows)
  local visit = currentVisit()
  if not visit or type(visit.items) ~= "table" then return 0 end
  local groups, order = {}, {}
  for _, row in ipairs(rows) do
    local id, price = num(row[1]), num(row[2])
    if id and price and price > 0 then
      local g = groups[id]
      if not g then
        g = { price = price, quantity = 0 }
        groups[id] = g
        order[#order + 1] = id
      end
      if price < g.price then g.price = price end
      g.quantity = g.quantity + (num(row[3]) or 0)
    end
  end
  local now, noted = Compat.Now(), 0
  for _, id in ipairs(order) do
    local g, entry = groups[id], visit.items[id]
    local price = math.floor(g.price + 0.5)
    if not entry and (visit.n or 0) < Auction.MAX_ITEMS then
      entry = { p = price, q = 0, s = now }
      visit.items[id] = entry
      visit.n = (visit.n or 0) + 1
    end
    if entry then
      entry.p = math.min(entry.p, price)
      entry.q = math.max(entry.q, g.quantity)
      entry.s = now
      noted = noted + 1
    end
  end
  return noted
end

function Auction.Browse()
  local rows = {}
  local results = Api("C_AuctionHouse", "GetBrowseResults")
  if type(results) ~= "table" then return rows end
  for i = 1, math.min(#results, Auction.MAX_ROWS) do
    local r = results[i]
    local key = type(r) == "table" and r.itemKey
    if type(key) == "table" then
      rows[#rows + 1] = { Plain(key.itemID), Plain(r.minPrice), Plain(r.totalQuantity) }
    end
  end
  return rows
end

function Auction.Commodity(itemId)
  local rows = {}
  local count = num(Api("C_AuctionHouse", "GetNumCommoditySearchResults", itemId)) or 0
  for i = 1, math.min(count, Auction.MAX_ROWS) do
    local r = Api("C_AuctionHouse", "GetCommoditySearchResultInfo", itemId, i)
    if type(r) == "table" then
      rows[#rows + 1] = { itemId, Plain(r.unitPrice), Plain(r.quantity) }
    end
  end
  return rows
end

function Auction.Items(itemKey)
  local rows = {}
  local itemId = type(itemKey) == "table" and num(itemKey.itemID)
  if not itemId then return rows end
  local count = num(Api("C_AuctionHouse", "GetNumItemSearchResults", itemKey)) or 0
  for i = 1, math.min(count, Auction.MAX_ROWS) do
    local r = Api("C_AuctionHouse", "GetItemSearchResultInfo", itemKey, i)
    local buyout = type(r) == "table" and num(Plain(r.buyoutAmount))
    if buyout then
      local quantity = num(Plain(r.quantity)) or 1
      rows[#rows + 1] = { itemId, buyout / math.max(quantity, 1), quantity }
    end
  end
  return rows
end

function Auction.LegacyList()
  local rows = {}
  local info = Fn("GetAuctionItemInfo")
  if not info then return rows end
  local count = num(Api("GetNumAuctionItems", nil, "list")) or 0
  for i = 1, math.min(count, Auction.MAX_ROWS) do
    local _, _, stack, _, _, _, _, _, _, buyout, _, _, _, _, _, _, itemId = Compat.Call(info, "list", i)
    stack, buyout, itemId = num(stack), num(buyout), num(itemId)
    -- A buyout of 0 is a bid-only auction: it says nothing about the price.
    if itemId and buyout and buyout > 0 then
      local size = math.max(stack or 1, 1)
      rows[#rows + 1] = { itemId, buyout / size, size }
    end
  end
  return rows
end

local function startVisit()
  local scans = notes().scans
  local now = Compat.Now()
  scans[#scans + 1] = {
    t = now,
    realm = Api("GetRealmName"),
    faction = (Api("UnitFactionGroup", nil, "player")),
    region = Compat.Region(),
    flavor = Compat.Flavor(),
    n = 0,
    items = {},
  }
  Auction.Prune(scans, now)
end

local function endVisit()
  local scans = notes().scans
  local last = scans[#scans]
  if last and (last.n or 0) == 0 then scans[#scans] = nil end
end

function Auction.OnEvent(event, arg)
  if event == "AUCTION_HOUSE_SHOW" then
    open = Auction.Enabled()
    if open then startVisit() end
  elseif event == "AUCTION_HOUSE_CLOSED" then
    if open then endVisit() end
    open = false
  elseif open and Auction.Enabled() then
    if event == "BROWSE_RESULTS_UPDATED" then
      Auction.Observe(Auction.Browse())
    elseif event == "COMMODITY_SEARCH_RESULTS_UPDATED" then
      Auction.Observe(Auction.Commodity(arg))
    elseif event == "ITEM_SEARCH_RESULTS_UPDATED" then
      Auction.Observe(Auction.Items(arg))
    elseif event == "AUCTION_ITEM_LIST_UPDATE" then
      Auction.Observe(Auction.LegacyList())
    end
  end
end

Compat.EventFrame({ "AUCTION_HOUSE_SHOW", "AUCTION_HOUSE_CLOSED", "BROWSE_RESULTS_UPDATED",
  "COMMODITY_SEARCH_RESULTS_UPDATED", "ITEM_SEARCH_RESULTS_UPDATED", "AUCTION_ITEM_LIST_UPDATE" },
  function(_, event, arg) Auction.OnEvent(event, arg) end)

-- "/bv auction on|off" comes here before the core's commands.
local command = ns.Command
function ns.Command(cmd, rest)
  if cmd ~= "auction" then return command(cmd, rest) end
  local settings = Snapshot.Settings()
  if rest == "off" then
    settings.auction = nil
  elseif rest == "on" then
    settings.auction = true
  end
  local stored = type(BrimvaleDB.auction) == "table" and type(BrimvaleDB.auction.scans) == "table"
    and #BrimvaleDB.auction.scans or 0
  ns.Say(string.format("Auction House price notes are %s (%d recent visits saved). Only results of your own searches are noted; nothing is ever searched or bought for you.",
    settings.auction and "on" or "off", stored))
end
