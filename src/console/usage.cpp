#include "console/cli.h"

namespace brimvale::console {

using namespace companion;

// 28 lines of 7-bit text; descriptions begin after 25 characters.
const std::string_view k_usage_text = R"(Brimvale Companion: syncs your own WoW character state and pulls to Brimvale (read-only).
The window app is Brimvale.exe; this is the command line for power users.

USAGE: brimvale-companion <COMMAND> [OPTIONS]

COMMANDS:
  link [--url <URL>]     Link this computer to your Brimvale account (opens your browser)
  status                 Show link state, WoW installs found, pause and combat settings
  run [--once]           Sync until Ctrl+C (links first if needed): character state, live
                         zone/group from the combat log, pull summaries when combat is on
  preview                Print exactly what would be uploaded, without uploading
  pause | resume         Stop or restart all uploads (takes effect in a running `run`)
  combat on|off          Pull summaries from the combat log (bosses, trash, dummies; default off)
  improve on|off|status  Help improve Brimvale: store your conversation transcripts up to 30
                         days for quality review (no audio, never used to train AI; default off)
  raw-logs on|off        Share full combat logs for review: each pull's raw log, gzipped
                         (max 5 MB per pull; needs combat on and improve on; default off)
  unlink                 Revoke the token on the server and remove it from this computer
  config                 Print the config file path and contents
  install-addon          Install or update the bundled Brimvale addon in every WoW folder found
  update [--check]       Install the newest release from brimvale.app (checksum-verified; the
                         exes, then the addon in every WoW folder that has it). --check: only report
  version                Print the app version

OPTIONS:
  --wow-dir <PATH>       World of Warcraft folder (saved to config)
  --flavor-dir <NAME>    Extra install folder name to scan, e.g. _forever_ (repeatable)
  --config-dir <PATH>    Use another config folder (default: OS config dir/Brimvale)
)";

}  // namespace brimvale::console
