# Sourced by the scripts beside it. add_drives FOLDER: gives the Wine prefix $WINEPREFIX a
# removable drive E:, a network drive F:, a CD drive G: without its disc and the share
# \\server\share, each of E:, F: and the share an empty folder of its own in FOLDER, and ends the
# prefix's server, since Wine's mount manager reads the kinds of the drives when it starts.
add_drives() {
  local folder=$1 devices="$WINEPREFIX/dosdevices"
  mkdir -p "$folder/removable" "$folder/network" "$folder/share" "$devices/unc/server"
  ln -s "$folder/removable" "$devices/e:"
  ln -s "$folder/network" "$devices/f:"
  ln -s "$folder/no-disc" "$devices/g:"
  # Wine serves \\server\share from the prefix's dosdevices/unc/server/share.
  ln -s "$folder/share" "$devices/unc/server/share"
  cat >"$folder/drives.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Wine\Drives]
"e:"="floppy"
"f:"="network"
"g:"="cdrom"
REG
  wine regedit /S "$folder/drives.reg"
  wineserver -k
  wineserver -w
}
