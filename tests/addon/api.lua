-- The game functions of the stand-in, read from the session's fixture data.
return function(Wow, newWidget)

local LUA_GLOBALS = {
  "assert", "error", "ipairs", "next", "pairs", "pcall", "select", "tonumber", "tostring",
  "type", "unpack", "xpcall", "setmetatable", "getmetatable", "rawget", "rawset", "rawequal",
  "loadstring", "math", "string", "table", "coroutine",
}

-- A retail character, level 42, with a little of everything.
function Wow.fixture()
  return {
    build = { "12.0.1", "65000", "Jan 1 2026", 120105 },
    region = "EU", regionId = 3,
    player = {
      name = "Aelwen", realm = "Silver Hand", faction = "Alliance",
      race = { "Night Elf", "NightElf" }, class = { "Druid", "DRUID" },
      level = 42, xp = 1200, xpMax = 50000, rested = 3000, resting = true,
    },
    money = 123456,
    bind = "Astranaar",
    zone = { text = "Ashenvale", sub = "Astranaar", mapId = 63, x = 0.4512345, y = 0.6634567 },
    spec = { index = 1, id = 102, name = "Balance", role = "DAMAGER" },
    completed = { 101, 7, 55 },
    quests = {
      { isHeader = true, title = "Ashenvale" },
      { questID = 1001, title = "The Ruins of Stardust", level = 40, complete = false,
        objectives = { { text = "Wolves slain: 3/10", type = "monster", numFulfilled = 3, numRequired = 10, finished = false } },
        mapId = 63, waypoint = { mapId = 63, x = 0.5, y = 0.25, text = "Go to the ruins" },
        description = "A long\n\n   story\tabout stars." },
      { questID = 1002, title = "Hidden", level = 40, hidden = true, objectives = {} },
      { questID = 1003, title = "Back to Astranaar", level = 41, complete = true, objectives = {} },
    },
    bags = {
      [0] = { slots = 16, items = { [1] = { id = 6948, count = 1 }, [2] = { id = 2589, count = 20 } } },
      [1] = { slots = 10, items = { [3] = { id = 2589, count = 5 }, [4] = { id = 4306 } } },
    },
    gear = {
      [1] = { id = 16866, name = "Helm of Nature", quality = 4, ilvl = 66, enchant = 0 },
      [5] = { id = 16833, name = "Cenarion Vestments", quality = 4, ilvl = 0, baseIlvl = 66, enchant = 1891 },
      [16] = { id = 122353, name = "Dignified Headmaster's Charge", quality = 7, ilvl = 45.4, enchant = 0,
        bonus = { 6654, 1700, 3 } },
    },
    avgIlvl = { 61.26, 60.25 },
    heirlooms = { [122353] = { upgrade = 2 } },
    professions = { [1] = { name = "Herbalism", rank = 150, max = 225 }, [2] = { name = "Alchemy", rank = 140, max = 225 },
      [4] = { name = "Fishing", rank = 75, max = 150 }, [5] = { name = "Cooking", rank = 1, max = 75 } },
    skillLines = {
      { name = "Professions", header = true }, { name = "Herbalism", rank = 150, max = 225 },
      { name = "Secondary Skills", header = true }, { name = "Fishing", rank = 75, max = 150 },
      { name = "Weapon Skills", header = true }, { name = "Staves", rank = 200, max = 210 },
    },
    factions = {
      { isHeader = true, name = "Kalimdor" },
      { factionID = 69, name = "Darnassus", reaction = 6, currentStanding = 4200, currentReactionThreshold = 3000, nextReactionThreshold = 9000 },
      { isHeader = true, isHeaderWithRep = true, factionID = 1134, name = "Gilneas", reaction = 4, currentStanding = 10, currentReactionThreshold = 0, nextReactionThreshold = 3000 },
      { factionID = 0, name = "" },
    },
    taxi = { mapId = 1414, nodes = {
      { nodeID = 28, name = "Everlook", state = 2 },
      { nodeID = 27, name = "Auberdine", state = 1 },
      { nodeID = 26, name = "Astranaar", state = 0 },
    } },
    restState = { 1, "Rested", 2 },
    maxLevel = 80,
    mapLevels = { 18, 30 },
    lfg = { canUse = true, mode = nil },
    chromie = { inChromie = false, canEnter = true, id = 0 },
    group = { raid = false, size = 1, units = {} },
    instance = { "Kalimdor", "none", 0, "", 5, 0, false, 1 },
    auction = { browse = {}, commodity = {}, items = {}, list = {} },
    -- Action bars: slot -> action; bars shown by frame name; key bindings by binding name.
    actions = {
      [1] = { type = "spell", id = 8921 }, [2] = { type = "macro", id = 5, text = "Heal me", macroSpell = 8936 },
      [3] = { type = "item", id = 6948 }, [4] = { type = "flyout", id = 11 },
      [61] = { type = "spell", id = 5176 }, [73] = { type = "spell", id = 5185 }, [50] = { type = "spell", id = 1126 },
    },
    actionPage = 1, bonusOffset = 0,
    barsShown = { MultiBarBottomLeft = true, MultiBarBottomRight = false, MultiBarRight = false, MultiBarLeft = false,
      MultiBar5 = false, MultiBar6 = false, MultiBar7 = false },
    barToggles = { true, false, false, false },
    bindings = { ACTIONBUTTON1 = { "1" }, ACTIONBUTTON2 = { "2", "SHIFT-2" }, MULTIACTIONBAR1BUTTON1 = { "F" } },
    loadedAddons = {},
    spellNames = { [8921] = "Moonfire", [5176] = "Wrath", [8936] = "Regrowth", [5185] = "Healing Touch",
      [1126] = "Mark of the Wild", [6603] = "Auto Attack", [24858] = "Moonkin Form", [8924] = "Moonfire", [8925] = "Moonfire" },
    itemNames = { [6948] = "Hearthstone" },
    spellLines = {
      { name = "General", items = { { itemType = 1, spellID = 6603, name = "Auto Attack" },
        { itemType = 1, spellID = 9999, name = "Passive Thing", isPassive = true } } },
      { name = "Balance", items = { { itemType = 1, spellID = 8921, name = "Moonfire", subName = "" },
        { itemType = 2, spellID = 24858, name = "Moonkin Form" }, { itemType = 4, actionID = 11, name = "Flyout" } } },
      { name = "Guild", isGuild = true, items = { { itemType = 1, spellID = 1, name = "Guild Perk" } } },
      { name = "Feral", offSpecID = 103, items = { { itemType = 1, spellID = 2, name = "Claw" } } },
    },
    learnedAt = { [24858] = 44 },
    spellTabs = {
      { name = "General", items = { { kind = "SPELL", id = 6603, name = "Attack" } } },
      { name = "Balance", items = { { kind = "SPELL", id = 8921, name = "Moonfire", sub = "Rank 1" },
        { kind = "SPELL", id = 8924, name = "Moonfire", sub = "Rank 2" }, { kind = "FUTURESPELL", id = 8925, name = "Moonfire", sub = "Rank 3" },
        { kind = "SPELL", id = 9999, name = "Passive Thing", passive = true } } },
    },
    talents = { configId = 7, name = "Starfall build", heroTree = 21, heroName = "Elune's Chosen" },
    assisted = { available = true, reason = "", actionSpell = 8921, rotation = { 8921, 5176, "x" } },
    logging = { combat = false, chat = false, refuseCombat = false, refuseChat = false },
    mapChildren = {},
    continents = {},
  }
end

local function item(link) return tonumber(link:match("item:(%d+)")) end

function Wow.itemLink(id, entry)
  local bonus = entry.bonus or {}
  local fields = { id, entry.enchant or 0, "", "", "", "", "", "", 42, 102, "", "", #bonus }
  for _, b in ipairs(bonus) do fields[#fields + 1] = b end
  local strs = {}
  for i, f in ipairs(fields) do strs[i] = tostring(f) end
  return "|cffa335ee|Hitem:" .. table.concat(strs, ":") .. "|h[" .. entry.name .. "]|h|r"
end

local function unitData(game, unit)
  if unit == "player" then return game.data.player end
  for _, u in pairs(game.data.group.units) do
    if u.unit == unit then return u end
  end
  return nil
end

local function gearByLink(game, link)
  for _, entry in pairs(game.data.gear) do
    if entry.id == item(link) then return entry end
  end
end

-- Functions common to every profile that has a game at all.
local function common(game, env)
  local d = game.data
  env.GetBuildInfo = function() return unpack(d.build) end
  env.GetServerTime = function() return game:now() end
  env.time = function() return game:now() end
  env.GetTime = function() return game.clock end
  env.InCombatLockdown = function() return game.combat end
  env.CreateFrame = function(kind, name, parent, template) return newWidget(game, kind, name, parent, template) end
  env.UIParent = newWidget(game, "Frame", "UIParent")
  env.C_Timer = {
    After = function(s, fn) game:schedule(s, fn) end,
    NewTimer = function(s, fn)
      local t = game:schedule(s, fn)
      t.handle = { Cancel = function() t.cancelled = true end, IsCancelled = function() return t.cancelled == true end }
      return t.handle
    end,
    NewTicker = function(s, fn, n)
      local t = game:schedule(s, fn, s, n)
      t.handle = { Cancel = function() t.cancelled = true end, IsCancelled = function() return t.cancelled == true end }
      return t.handle
    end,
  }
  env.DEFAULT_CHAT_FRAME = { AddMessage = function(_, msg) game.chat[#game.chat + 1] = msg end }
  env.SlashCmdList = {}
  env.UnitName = function(unit)
    local u = unitData(game, unit)
    if u then return u.name, u.realmPart end
  end
  env.UnitIsUnit = function(a, b) return a == b or (unitData(game, a) == d.player and b == "player") end
  env.GetRealmName = function() return d.player.realm end
  env.UnitFactionGroup = function(unit) local u = unitData(game, unit); return u and u.faction, u and u.faction end
  env.UnitRace = function(unit) local u = unitData(game, unit); if u and u.race then return u.race[1], u.race[2], 4 end end
  env.UnitClass = function(unit) local u = unitData(game, unit); if u and u.class then return u.class[1], u.class[2], 11 end end
  env.UnitLevel = function(unit) local u = unitData(game, unit); return u and u.level end
  env.UnitXP = function() return d.player.xp end
  env.UnitXPMax = function() return d.player.xpMax end
  env.GetXPExhaustion = function() return d.player.rested end
  env.IsResting = function() return d.player.resting end
  env.GetMoney = function() return d.money end
  env.GetBindLocation = function() return d.bind end
  env.GetRealZoneText = function() return d.zone.text end
  env.GetSubZoneText = function() return d.zone.sub end
  env.GetCurrentRegion = function() return d.regionId end
  env.GetInventoryItemID = function(_, slot) local e = d.gear[slot]; return e and e.id end
  env.GetInventoryItemLink = function(_, slot) local e = d.gear[slot]; return e and Wow.itemLink(e.id, e) end
  env.GetInventoryItemQuality = function(_, slot) local e = d.gear[slot]; return e and e.quality end
  env.GetRestState = function() return unpack(d.restState) end
  env.C_Map = {
    GetBestMapForUnit = function() return d.zone.mapId end,
    GetPlayerMapPosition = function(mapId)
      if mapId ~= d.zone.mapId or not d.zone.x then return nil end
      return { GetXY = function() return d.zone.x, d.zone.y end }
    end,
    GetMapInfo = function(mapId) return { mapID = mapId, name = (d.mapNames or {})[mapId] or ("Map " .. mapId) } end,
  }
  env.GetNumGroupMembers = function() return d.group.size end
  env.IsInRaid = function() return d.group.raid end
  env.UnitGroupRolesAssigned = function(unit) local u = unitData(game, unit); return u and u.role or "NONE" end
  env.UnitIsConnected = function(unit) local u = unitData(game, unit); if u then return u.online ~= false end end
  env.GetInstanceInfo = function() return unpack(d.instance) end
end

local function retail(game, env)
  local d = game.data
  env.issecretvalue = function(v) return type(v) == "table" and v.secret == true end
  env.GetCurrentRegionName = function() return d.region end
  env.C_Container = {
    GetContainerNumSlots = function(bag) local b = d.bags[bag]; return b and b.slots or 0 end,
    GetContainerItemInfo = function(bag, slot)
      local b = d.bags[bag]
      local it = b and b.items[slot]
      if it then return { itemID = it.id, stackCount = it.count, iconFileID = 1 } end
    end,
  }
  env.NUM_TOTAL_EQUIPPED_BAG_SLOTS = 5
  env.C_Item = {
    GetDetailedItemLevelInfo = function(link) local e = gearByLink(game, link); return e and e.ilvl end,
    GetItemInfo = function(link) local e = gearByLink(game, link); if e then return e.name, link, e.quality, e.baseIlvl end end,
    GetItemNameByID = function(id) return d.itemNames[id] end,
  }
  env.GetAverageItemLevel = function() return unpack(d.avgIlvl) end
  env.GetSpecialization = function() return d.spec and d.spec.index end
  env.GetSpecializationInfo = function(i)
    if d.spec and i == d.spec.index then return d.spec.id, d.spec.name, "", 1, d.spec.role, 4 end
  end
  env.C_QuestLog = {
    GetAllCompletedQuestIDs = function() return Wow.copy(d.completed) end,
    GetNumQuestLogEntries = function() return #d.quests, #d.quests end,
    GetInfo = function(i)
      local q = d.quests[i]
      if not q then return nil end
      return { title = q.title, questLogIndex = i, questID = q.questID or 0, level = q.level,
        isHeader = q.isHeader or false, isHidden = q.hidden or false }
    end,
    IsComplete = function(id) for _, q in ipairs(d.quests) do if q.questID == id then return q.complete end end end,
    GetQuestObjectives = function(id) for _, q in ipairs(d.quests) do if q.questID == id then return Wow.copy(q.objectives) end end end,
    GetNextWaypoint = function(id)
      for _, q in ipairs(d.quests) do
        if q.questID == id then
          if q.waypointError then error("waypoint failed") end
          local w = q.waypoint
          if w then return w.mapId, w.x, w.y end
        end
      end
    end,
    GetNextWaypointText = function(id)
      for _, q in ipairs(d.quests) do if q.questID == id and q.waypoint then return q.waypoint.text end end
    end,
  }
  env.GetQuestUiMapID = function(id) for _, q in ipairs(d.quests) do if q.questID == id then return q.mapId or 0 end end return 0 end
  env.GetQuestLogQuestText = function(i) local q = d.quests[i]; if q then return q.description or "", "" end end
  env.GetProfessions = function()
    local p = d.professions
    return p[1] and 1, p[2] and 2, p[3] and 3, p[4] and 4, p[5] and 5
  end
  env.GetProfessionInfo = function(i)
    local p = d.professions[i]
    if p then return p.name, 1, p.rank, p.max, 0, 0, 100 + i end
  end
  env.C_Reputation = {
    GetNumFactions = function() return #d.factions end,
    GetFactionDataByIndex = function(i) return Wow.copy(d.factions[i]) end,
  }
  env.GetTaxiMapID = function() return d.taxi.mapId end
  env.C_TaxiMap = { GetAllTaxiNodes = function() return Wow.copy(d.taxi.nodes) end }
  env.GetMaxLevelForPlayerExpansion = function() return d.maxLevel end
  env.IsXPUserDisabled = function() return false end
  env.C_PvP = { IsWarModeDesired = function() return false end, IsWarModeActive = function() return false end }
  env.C_PlayerInfo = {
    IsPlayerInChromieTime = function() return d.chromie.inChromie end,
    CanPlayerEnterChromieTime = function() return d.chromie.canEnter end,
  }
  env.UnitChromieTimeID = function() return d.chromie.id end
  env.C_ChromieTime = { GetChromieTimeExpansionOption = function(id) return { id = id, name = d.chromie.name } end }
  env.C_QuestSession = { Exists = function() return false end, HasJoined = function() return false end }
  env.C_Map.GetMapLevels = function() return d.mapLevels[1], d.mapLevels[2], 0, 0 end
  env.C_LFGInfo = { CanPlayerUseLFD = function() return d.lfg.canUse, "" end }
  env.GetLFGMode = function() return d.lfg.mode, nil end
  env.LE_LFG_CATEGORY_LFD = 1
  env.C_Heirloom = {
    IsItemHeirloom = function(id) return d.heirlooms[id] ~= nil end,
    GetHeirloomInfo = function(id) local h = d.heirlooms[id]; if h then return "H", "INVTYPE", false, 1, h.upgrade, "" end end,
  }
  env.EJ_GetInstanceForMap = function() return d.journalId or 0 end
  env.EJ_GetInstanceInfo = function(id) return d.journalName, "" end
  env.C_AuctionHouse = {
    GetBrowseResults = function() return Wow.copy(d.auction.browse) end,
    GetNumCommoditySearchResults = function(id) return #(d.auction.commodity[id] or {}) end,
    GetCommoditySearchResultInfo = function(id, i) return Wow.copy((d.auction.commodity[id] or {})[i]) end,
    GetNumItemSearchResults = function(key) return #(d.auction.items[key.itemID] or {}) end,
    GetItemSearchResultInfo = function(key, i) return Wow.copy((d.auction.items[key.itemID] or {})[i]) end,
  }
end

local function classic(game, env)
  local d = game.data
  env.GetQuestsCompleted = function()
    local t = {}
    for _, id in ipairs(d.completed) do t[id] = true end
    return t
  end
  env.GetNumQuestLogEntries = function() return #d.quests, #d.quests end
  env.GetQuestLogTitle = function(i)
    local q = d.quests[i]
    if not q then return nil end
    local done = q.complete and 1 or nil
    return q.title, q.level, nil, q.isHeader and 1 or nil, nil, done, 0, q.questID
  end
  env.GetNumQuestLeaderBoards = function(i) local q = d.quests[i]; return q and q.objectives and #q.objectives or 0 end
  env.GetQuestLogLeaderBoard = function(j, i)
    local o = d.quests[i].objectives[j]
    return o.text, o.type, o.finished and 1 or nil
  end
  env.GetContainerNumSlots = function(bag) local b = d.bags[bag]; return b and b.slots or 0 end
  env.GetContainerItemInfo = function(bag, slot)
    local b = d.bags[bag]
    local it = b and b.items[slot]
    if it then return 1, it.count, false, 1, false, false, "link", false, false, it.id end
  end
  env.NUM_BAG_SLOTS = 4
  env.GetItemInfo = function(link) local e = gearByLink(game, link); if e then return e.name, link, e.quality, e.baseIlvl or e.ilvl end end
  env.GetNumSkillLines = function() return #d.skillLines end
  env.GetSkillLineInfo = function(i)
    local s = d.skillLines[i]
    if s then return s.name, s.header and 1 or nil, 1, s.rank or 0, 0, 0, s.max or 0 end
  end
  env.GetNumFactions = function() return #d.factions end
  env.GetFactionInfo = function(i)
    local f = d.factions[i]
    if not f then return nil end
    return f.name, "", f.reaction, f.currentReactionThreshold, f.nextReactionThreshold, f.currentStanding,
      false, false, f.isHeader, false, f.isHeaderWithRep, false, false, f.factionID
  end
  env.NumTaxiNodes = function() return #d.taxi.nodes end
  env.TaxiNodeName = function(i) return d.taxi.nodes[i].name end
  env.TaxiNodeGetType = function(i)
    return ({ [0] = "CURRENT", [1] = "REACHABLE", [2] = "NONE" })[d.taxi.nodes[i].state]
  end
  env.GetMaxPlayerLevel = function() return 60 end
  env.MAX_PLAYER_LEVEL = 60
  env.TRADE_SKILLS = "Professions"
  env.SECONDARY_SKILLS = "Secondary Skills:"
end

-- Action bars, spellbook, logging, launcher and navigation, on both kinds of client.
local function partTwo(game, env, modern)
  local d = game.data
  env.HasAction = function(slot) return d.actions[slot] ~= nil end
  env.GetActionInfo = function(slot) local a = d.actions[slot]; if a then return a.type, a.id, nil end end
  env.GetActionText = function(slot) local a = d.actions[slot]; return a and a.text end
  env.GetMacroSpell = function(id)
    for _, a in pairs(d.actions) do if a.type == "macro" and a.id == id then return a.macroSpell end end
  end
  env.GetActionBarPage = function() return d.actionPage end
  env.GetBonusBarOffset = function() return d.bonusOffset end
  env.GetActionBarToggles = function() return unpack(d.barToggles) end
  env.GetBindingKey = function(name) local b = d.bindings[name]; if b then return b[1], b[2] end end
  for name, shown in pairs(d.barsShown) do
    local w = newWidget(game, "Frame", name)
    w.shown = shown
  end
  local function loaded(name) return d.loadedAddons[name] == true end
  local function spellName(id) return d.spellNames[id] end
  local function logging(kind)
    return function(on)
      if on ~= nil then
        game:call("Logging" .. kind)
        if not d.logging["refuse" .. kind] then d.logging[kind:lower()] = on and true or false end
      end
      return d.logging[kind:lower()]
    end
  end
  env.LoggingCombat = logging("Combat")
  env.LoggingChat = logging("Chat")
  local function getCVar(name) return game.cvars[name] end
  local function setCVar(name, value)
    game:call("SetCVar")
    if game.cvars[name] == nil then return false end
    game.cvars[name] = tostring(value)
    return true
  end
  local function getCVarBool(name) return game.cvars[name] == "1" end
  env.CreateVector2D = function(x, y) return { x = x, y = y } end
  env.C_Map.GetMapChildrenInfo = function(root) return Wow.copy(d.mapChildren[root] or {}) end
  env.C_Map.GetWorldPosFromMapPos = function(mapId, v)
    local size = 1000
    return d.continents[mapId] or 1, { GetXY = function() return v.x * size, v.y * size end }
  end
  env.GetPlayerFacing = function() return d.facing end
  if modern then
    env.C_Spell = { GetSpellName = spellName, GetSpellLevelLearned = function(id) return d.learnedAt[id] or 0 end }
    env.C_AddOns = { IsAddOnLoaded = loaded }
    env.C_CVar = { GetCVar = getCVar, SetCVar = setCVar, GetCVarBool = getCVarBool }
    env.Enum = { SpellBookSpellBank = { Player = 0 }, SpellBookItemType = { Spell = 1, FutureSpell = 2, Flyout = 4 } }
    env.C_SpellBook = {
      GetNumSpellBookSkillLines = function() return #d.spellLines end,
      GetSpellBookSkillLineInfo = function(i)
        local offset = 0
        for j = 1, i - 1 do offset = offset + #d.spellLines[j].items end
        local l = d.spellLines[i]
        return { name = l.name, itemIndexOffset = offset, numSpellBookItems = #l.items, isGuild = l.isGuild, offSpecID = l.offSpecID }
      end,
      GetSpellBookItemInfo = function(index, bank)
        assert(bank == 0, "player spell bank")
        for _, l in ipairs(d.spellLines) do
          if index <= #l.items then return Wow.copy(l.items[index]) end
          index = index - #l.items
        end
      end,
    }
    env.C_ClassTalents = {
      GetActiveConfigID = function() return d.talents.configId end,
      GetActiveHeroTalentSpec = function() return d.talents.heroTree end,
    }
    env.C_Traits = {
      GetConfigInfo = function(id) if id == d.talents.configId then return { ID = id, name = d.talents.name } end end,
      GetSubTreeInfo = function(_, id) if id == d.talents.heroTree then return { ID = id, name = d.talents.heroName } end end,
    }
    env.C_AssistedCombat = {
      IsAvailable = function() return d.assisted.available, d.assisted.reason end,
      GetActionSpell = function() return d.assisted.actionSpell end,
      GetRotationSpells = function() return Wow.copy(d.assisted.rotation) end,
    }
    env.AddonCompartmentFrame = { entries = {}, RegisterAddon = function(self, info) self.entries[#self.entries + 1] = info end }
    env.BackdropTemplateMixin = {}
    env.UiMapPoint = { CreateFromCoordinates = function(m, x, y) return { uiMapID = m, position = { x = x, y = y } } end }
    env.C_Map.SetUserWaypoint = function(p) d.userWaypoint = p end
    env.C_Map.ClearUserWaypoint = function() d.userWaypoint = nil end
    env.C_SuperTrack = { SetSuperTrackedUserWaypoint = function(on) d.superTracked = on end }
  else
    env.GetSpellInfo = function(id) return spellName(id), nil, 1 end
    env.IsAddOnLoaded = loaded
    env.GetCVar, env.SetCVar, env.GetCVarBool = getCVar, setCVar, getCVarBool
    env.BOOKTYPE_SPELL = "spell"
    local function tabItem(index)
      for _, tab in ipairs(d.spellTabs) do
        if index <= #tab.items then return tab.items[index] end
        index = index - #tab.items
      end
    end
    env.GetNumSpellTabs = function() return #d.spellTabs end
    env.GetSpellTabInfo = function(tab)
      local offset = 0
      for j = 1, tab - 1 do offset = offset + #d.spellTabs[j].items end
      return d.spellTabs[tab].name, 1, offset, #d.spellTabs[tab].items
    end
    env.GetSpellBookItemInfo = function(i, book) assert(book == "spell"); local it = tabItem(i); if it then return it.kind, it.id end end
    env.GetSpellBookItemName = function(i) local it = tabItem(i); if it then return it.name, it.sub end end
    env.IsPassiveSpell = function(i) local it = tabItem(i); return it and it.passive end
    env.Minimap = newWidget(game, "Frame", "Minimap")
  end
end

-- Events a classic client does not know: registering them raises an error.
local CLASSIC_UNKNOWN = {
  "TRAIT_CONFIG_UPDATED", "PLAYER_SPECIALIZATION_CHANGED", "ASSISTED_COMBAT_ACTION_SPELL_CAST",
  "BROWSE_RESULTS_UPDATED", "COMMODITY_SEARCH_RESULTS_UPDATED", "ITEM_SEARCH_RESULTS_UPDATED",
  "PLAYER_TALENT_UPDATE", "LFG_UPDATE",
}

function Wow:buildEnv()
  local env = {}
  for _, name in ipairs(LUA_GLOBALS) do env[name] = _G[name] end
  env._G = env
  self.env = env
  if self.profile == "empty" then return env end
  common(self, env)
  if self.profile == "retail" then
    retail(self, env)
  else
    classic(self, env)
    self.data.build = { "1.15.8", "60000", "Jan 1 2026", 11509 }
    self.unknownEvents = {}
    for _, e in ipairs(CLASSIC_UNKNOWN) do self.unknownEvents[e] = true end
  end
  partTwo(self, env, self.profile == "retail")
  return env
end

end
