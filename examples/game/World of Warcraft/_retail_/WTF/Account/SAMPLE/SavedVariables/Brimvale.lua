
BrimvaleDB = {
	["chars"] = {
		["Aelwen-Silver Hand"] = {
			["actionBars"] = {
				["barAddons"] = {
				},
				["clickCast"] = {
					["clique"] = false,
					["filled"] = 5,
					["likely"] = false,
					["unboundUsed"] = 2,
				},
				["slots"] = {
					{
						["bar"] = "main",
						["button"] = 1,
						["id"] = 8921,
						["key"] = "1",
						["name"] = "Moonfire",
						["slot"] = 1,
						["spellId"] = 8921,
						["type"] = "spell",
					}, -- [1]
					{
						["bar"] = "main",
						["button"] = 2,
						["id"] = 5,
						["key"] = "2",
						["key2"] = "SHIFT-2",
						["name"] = "Heal me",
						["slot"] = 2,
						["spellId"] = 8936,
						["type"] = "macro",
					}, -- [2]
					{
						["bar"] = "main",
						["button"] = 3,
						["id"] = 6948,
						["name"] = "Hearthstone",
						["slot"] = 3,
						["type"] = "item",
					}, -- [3]
					{
						["bar"] = "main",
						["button"] = 4,
						["id"] = 11,
						["slot"] = 4,
						["type"] = "flyout",
					}, -- [4]
					{
						["bar"] = "bottomLeft",
						["button"] = 1,
						["id"] = 5176,
						["key"] = "F",
						["name"] = "Wrath",
						["slot"] = 61,
						["spellId"] = 5176,
						["type"] = "spell",
					}, -- [5]
				},
			},
			["addonVersion"] = "0.4.0",
			["assisted"] = {
				["actionSpellId"] = 8921,
				["available"] = true,
				["highlight"] = false,
				["rotation"] = {
					{
						["id"] = 8921,
						["name"] = "Moonfire",
					}, -- [1]
					{
						["id"] = 5176,
						["name"] = "Wrath",
					}, -- [2]
				},
				["usage"] = {
				},
			},
			["averageItemLevel"] = 60.3,
			["bags"] = {
				{
					["count"] = 25,
					["itemId"] = 2589,
				}, -- [1]
				{
					["count"] = 1,
					["itemId"] = 4306,
				}, -- [2]
				{
					["count"] = 1,
					["itemId"] = 6948,
				}, -- [3]
			},
			["bind"] = "Astranaar",
			["capturedAt"] = 1767225601,
			["character"] = {
				["class"] = "DRUID",
				["faction"] = "Alliance",
				["level"] = 42,
				["name"] = "Aelwen",
				["race"] = "NightElf",
				["realm"] = "Silver Hand",
				["spec"] = "Balance",
			},
			["completedQuests"] = {
				7, -- [1]
				55, -- [2]
				101, -- [3]
			},
			["flavor"] = "retail",
			["flightPaths"] = {
				{
					["id"] = 26,
					["name"] = "Astranaar",
				}, -- [1]
				{
					["id"] = 27,
					["name"] = "Auberdine",
				}, -- [2]
			},
			["gear"] = {
				{
					["ilvl"] = 66,
					["itemId"] = 16866,
					["link"] = "|cffa335ee|Hitem:16866:0:::::::42:102:::0|h[Helm of Nature]|h|r",
					["name"] = "Helm of Nature",
					["quality"] = 4,
					["slot"] = "HEAD",
				}, -- [1]
				{
					["enchantId"] = 1891,
					["ilvl"] = 66,
					["itemId"] = 16833,
					["link"] = "|cffa335ee|Hitem:16833:1891:::::::42:102:::0|h[Cenarion Vestments]|h|r",
					["name"] = "Cenarion Vestments",
					["quality"] = 4,
					["slot"] = "CHEST",
				}, -- [2]
				{
					["ilvl"] = 45,
					["itemId"] = 122353,
					["link"] = "|cffa335ee|Hitem:122353:0:::::::42:102:::3:6654:1700:3|h[Dignified Headmaster's Charge]|h|r",
					["name"] = "Dignified Headmaster's Charge",
					["quality"] = 7,
					["slot"] = "MAIN_HAND",
				}, -- [3]
			},
			["interface"] = 120105,
			["leveling"] = {
				["chromieTime"] = {
					["active"] = false,
					["eligible"] = true,
				},
				["heirlooms"] = {
					{
						["bonusIds"] = {
							6654, -- [1]
							1700, -- [2]
							3, -- [3]
						},
						["itemId"] = 122353,
						["slot"] = "MAIN_HAND",
						["upgradeLevel"] = 2,
					}, -- [1]
				},
				["lfg"] = {
					["eligible"] = true,
					["queued"] = false,
				},
				["maxLevel"] = 80,
				["partySync"] = {
					["exists"] = false,
					["joined"] = false,
				},
				["restState"] = {
					["id"] = 1,
					["name"] = "Rested",
				},
				["restedXp"] = 3000,
				["resting"] = true,
				["warMode"] = {
					["active"] = false,
					["desired"] = false,
				},
				["xpDisabled"] = false,
				["zoneLevels"] = {
					["mapId"] = 63,
					["max"] = 30,
					["min"] = 18,
				},
			},
			["money"] = 123456,
			["professions"] = {
				{
					["category"] = "Professions",
					["isProfession"] = true,
					["max"] = 225,
					["name"] = "Herbalism",
					["rank"] = 150,
				}, -- [1]
				{
					["category"] = "Professions",
					["isProfession"] = true,
					["max"] = 225,
					["name"] = "Alchemy",
					["rank"] = 140,
				}, -- [2]
				{
					["category"] = "Secondary",
					["isProfession"] = true,
					["max"] = 150,
					["name"] = "Fishing",
					["rank"] = 75,
				}, -- [3]
				{
					["category"] = "Secondary",
					["isProfession"] = true,
					["max"] = 75,
					["name"] = "Cooking",
					["rank"] = 1,
				}, -- [4]
			},
			["questLog"] = {
				{
					["complete"] = false,
					["excerpt"] = "A long story about stars.",
					["id"] = 1001,
					["level"] = 40,
					["mapId"] = 63,
					["objectives"] = {
						{
							["finished"] = false,
							["have"] = 3,
							["need"] = 10,
							["text"] = "Wolves slain: 3/10",
							["type"] = "monster",
						}, -- [1]
					},
					["title"] = "The Ruins of Stardust",
					["waypoint"] = {
						["mapId"] = 63,
						["text"] = "Go to the ruins",
						["turnIn"] = false,
						["x"] = 50,
						["y"] = 25,
						["zone"] = "Map 63",
					},
					["zone"] = "Map 63",
				}, -- [1]
				{
					["complete"] = true,
					["id"] = 1003,
					["level"] = 41,
					["objectives"] = {
					},
					["title"] = "Back to Astranaar",
				}, -- [2]
			},
			["region"] = "EU",
			["reputations"] = {
				{
					["id"] = 69,
					["max"] = 9000,
					["min"] = 3000,
					["name"] = "Darnassus",
					["standing"] = 6,
					["value"] = 4200,
				}, -- [1]
				{
					["id"] = 1134,
					["max"] = 3000,
					["min"] = 0,
					["name"] = "Gilneas",
					["standing"] = 4,
					["value"] = 10,
				}, -- [2]
			},
			["schemaVersion"] = 1,
			["spellbook"] = {
				["future"] = {
					{
						["id"] = 24858,
						["level"] = 44,
						["name"] = "Moonkin Form",
					}, -- [1]
				},
				["known"] = {
					{
						["general"] = true,
						["id"] = 6603,
						["name"] = "Auto Attack",
					}, -- [1]
					{
						["id"] = 8921,
						["name"] = "Moonfire",
					}, -- [2]
				},
				["specId"] = 102,
				["specName"] = "Balance",
				["talents"] = {
					["heroTree"] = "Elune's Chosen",
					["loadout"] = "Starfall build",
				},
			},
			["spells"] = {
				{
					["id"] = 6603,
					["name"] = "Auto Attack",
				}, -- [1]
				{
					["id"] = 8921,
					["name"] = "Moonfire",
				}, -- [2]
			},
			["xp"] = {
				["current"] = 1200,
				["max"] = 50000,
				["rested"] = 3000,
			},
			["xpHistory"] = {
				{
					["l"] = 42,
					["m"] = 50000,
					["r"] = 3000,
					["t"] = 1767225601,
					["x"] = 1200,
				}, -- [1]
			},
			["zone"] = {
				["mapId"] = 63,
				["subZone"] = "Astranaar",
				["x"] = 0.4512,
				["y"] = 0.6635,
				["zone"] = "Ashenvale",
			},
		},
		["Borin-Silver Hand"] = {
			["actionBars"] = {
				["barAddons"] = {
				},
				["clickCast"] = {
					["clique"] = false,
					["filled"] = 2,
					["likely"] = false,
					["unboundUsed"] = 0,
				},
				["slots"] = {
					{
						["bar"] = "main",
						["button"] = 1,
						["id"] = 78,
						["key"] = "1",
						["name"] = "Heroic Strike",
						["slot"] = 1,
						["spellId"] = 78,
						["type"] = "spell",
					}, -- [1]
					{
						["bar"] = "main",
						["button"] = 2,
						["id"] = 100,
						["key"] = "2",
						["key2"] = "SHIFT-2",
						["name"] = "Charge",
						["slot"] = 2,
						["spellId"] = 100,
						["type"] = "spell",
					}, -- [2]
				},
			},
			["addonVersion"] = "0.4.0",
			["assisted"] = {
				["actionSpellId"] = 78,
				["available"] = true,
				["highlight"] = false,
				["rotation"] = {
					{
						["id"] = 78,
						["name"] = "Heroic Strike",
					}, -- [1]
					{
						["id"] = 100,
						["name"] = "Charge",
					}, -- [2]
				},
				["usage"] = {
				},
			},
			["averageItemLevel"] = 11.4,
			["bags"] = {
				{
					["count"] = 8,
					["itemId"] = 2070,
				}, -- [1]
				{
					["count"] = 1,
					["itemId"] = 6948,
				}, -- [2]
			},
			["bind"] = "Thelsamar",
			["capturedAt"] = 1767225601,
			["character"] = {
				["class"] = "WARRIOR",
				["faction"] = "Alliance",
				["level"] = 12,
				["name"] = "Borin",
				["race"] = "Dwarf",
				["realm"] = "Silver Hand",
				["spec"] = "Arms",
			},
			["completedQuests"] = {
				179, -- [1]
				233, -- [2]
				234, -- [3]
			},
			["flavor"] = "retail",
			["flightPaths"] = {
				{
					["id"] = 8,
					["name"] = "Thelsamar",
				}, -- [1]
			},
			["gear"] = {
				{
					["ilvl"] = 12,
					["itemId"] = 2489,
					["link"] = "|cffa335ee|Hitem:2489:0:::::::42:102:::0|h[Two-Handed Sword]|h|r",
					["name"] = "Two-Handed Sword",
					["quality"] = 1,
					["slot"] = "MAIN_HAND",
				}, -- [1]
			},
			["interface"] = 120105,
			["leveling"] = {
				["chromieTime"] = {
					["active"] = false,
					["eligible"] = true,
				},
				["heirlooms"] = {
				},
				["lfg"] = {
					["eligible"] = true,
					["queued"] = false,
				},
				["maxLevel"] = 80,
				["partySync"] = {
					["exists"] = false,
					["joined"] = false,
				},
				["restState"] = {
					["id"] = 1,
					["name"] = "Rested",
				},
				["restedXp"] = 0,
				["resting"] = true,
				["warMode"] = {
					["active"] = false,
					["desired"] = false,
				},
				["xpDisabled"] = false,
				["zoneLevels"] = {
					["mapId"] = 48,
					["max"] = 30,
					["min"] = 18,
				},
			},
			["money"] = 4210,
			["professions"] = {
				{
					["category"] = "Professions",
					["isProfession"] = true,
					["max"] = 75,
					["name"] = "Mining",
					["rank"] = 60,
				}, -- [1]
			},
			["questLog"] = {
				{
					["complete"] = false,
					["excerpt"] = "Bring me the ears of tunnel rats.",
					["id"] = 416,
					["level"] = 12,
					["mapId"] = 48,
					["objectives"] = {
						{
							["finished"] = false,
							["have"] = 4,
							["need"] = 12,
							["text"] = "Tunnel Rat Ear: 4/12",
							["type"] = "item",
						}, -- [1]
					},
					["title"] = "Rat Catching",
					["zone"] = "Map 48",
				}, -- [1]
			},
			["region"] = "EU",
			["reputations"] = {
				{
					["id"] = 47,
					["max"] = 9000,
					["min"] = 3000,
					["name"] = "Ironforge",
					["standing"] = 5,
					["value"] = 3100,
				}, -- [1]
			},
			["schemaVersion"] = 1,
			["spellbook"] = {
				["future"] = {
				},
				["known"] = {
					{
						["general"] = true,
						["id"] = 6603,
						["name"] = "Auto Attack",
					}, -- [1]
					{
						["id"] = 78,
						["name"] = "Heroic Strike",
					}, -- [2]
					{
						["id"] = 100,
						["name"] = "Charge",
					}, -- [3]
				},
				["specId"] = 71,
				["specName"] = "Arms",
				["talents"] = {
					["loadout"] = "Leveling",
				},
			},
			["spells"] = {
				{
					["id"] = 6603,
					["name"] = "Auto Attack",
				}, -- [1]
				{
					["id"] = 78,
					["name"] = "Heroic Strike",
				}, -- [2]
				{
					["id"] = 100,
					["name"] = "Charge",
				}, -- [3]
			},
			["xp"] = {
				["current"] = 3400,
				["max"] = 8800,
				["rested"] = 0,
			},
			["xpHistory"] = {
				{
					["l"] = 12,
					["m"] = 8800,
					["r"] = 0,
					["t"] = 1767225601,
					["x"] = 3400,
				}, -- [1]
			},
			["zone"] = {
				["mapId"] = 48,
				["subZone"] = "Thelsamar",
				["x"] = 0.3512,
				["y"] = 0.4677,
				["zone"] = "Loch Modan",
			},
		},
	},
	["schemaVersion"] = 1,
	["settings"] = {
	},
}
