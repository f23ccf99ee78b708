-- Default marker. The Brimvale Companion desktop app overwrites this file with its own marker
-- (app version, linked account) when it installs the addon or links the account.
local _, ns = ...
ns.AppMarker = ns.AppMarker
