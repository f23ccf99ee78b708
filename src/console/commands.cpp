/*
 * Carries out the console commands on an open AppContext and writes their results to an Output.
 * run_command picks the function from the parsed command and translates the numeric choice into
 * that function's arguments. Expected failures return as text, which the caller prints, while
 * warnings and notes that should not stop a command are written on the spot. Commands that change
 * settings alter the config inside the context and save it before they report success. Text that
 * may come from the service goes through terminal_text before it is shown.
 */
#include "console/commands.h"

#include <fmt/format.h>

#include "base/path_text.h"
#include "client/api_client.h"
#include "companion/consent.h"
#include "companion/context.h"
#include "companion/device.h"
#include "companion/game_paths.h"
#include "companion/outbox.h"
#include "companion/output.h"
#include "companion/state_sync.h"
#include "console/cli.h"
#include "console/run_loop.h"
#include "console/terminal_text.h"
#include "console/update_command.h"
#include "json/parse.h"
#include "json/write.h"
#include "setup/bundle.h"

namespace brimvale::console {

using namespace companion;

// Runs the device-code flow: request a code, show the address and code, poll until the service
// answers, then store the token. Success is printed only after the store has accepted the token.
// The timing is a parameter, so the caller decides how polling waits; run_command passes the real
// one.
std::expected<void, std::string> cmd_link(const AppContext& context, Output& output,
                                          const client::PollTiming& timing) {
    auto api = api_client(context);
    if (!api) return std::unexpected(api.error());
    // The approved token has to go somewhere: a credential store that cannot be reached fails
    // the link before the player is sent to approve a code.
    auto store = token_store(context);
    if (!store) return std::unexpected(store.error());
    // Only a probe: a token that is already there, or none, makes no difference, and just a
    // failing store ends the command.
    if (auto reachable = store->get(); !reachable) return std::unexpected(reachable.error());
    auto code = client::request_device_code(*api, device_name(), k_device_platform, client::k_app_version);
    if (!code) return std::unexpected(unreachable_hint(api->origin(), code.error().to_string()));
    // Every text of the service is shown through terminal_text: it must not steer the terminal.
    output.out(fmt::format("To link this computer, open:\n\n    {}\n\n", terminal_text(code->verification_uri)));
    output.out(fmt::format("and enter the code:  {}\n\n", terminal_text(code->user_code)));
    // There are three cases. An address that is not a web page is refused with a note, a proper
    // one is announced and opened, and with no complete address nothing is printed, as the plain
    // address and code above are enough.
    if (code->verification_uri_complete && !is_web_address(*code->verification_uri_complete)) {
        // Not shown either: an address that is no web page is not one to hand the player.
        output.out("Not opening your browser: the server's address for it is not an http or https page. "
                   "Open the address above yourself.\n");
    } else if (code->verification_uri_complete) {
        output.out(fmt::format("Opening your browser at {}\n", terminal_text(*code->verification_uri_complete)));
        // The player can still open the address by hand: a browser that fails is no error.
        (void)open_url(*code->verification_uri_complete);
    }
    output.out(fmt::format("Waiting for approval (expires in {} minutes)...\n", code->expires_in / 60));
    // Holds the command here until the poll ends with a token or an error; on an error nothing has
    // been written to the store.
    auto token = client::poll_device_token(*api, *code, timing);
    if (!token) return std::unexpected(token.error().to_string());
    if (auto stored = store->set(*token); !stored) return std::unexpected(stored.error());
    output.out("Linked. The token is stored in your OS keychain. Run `brimvale-companion run` to start syncing.\n");
    return {};
}

namespace {

// Folds every outcome into one line of text, errors included, so that a missing server or an
// unreachable store cannot keep the status command from printing its other lines.
std::string linked_line(const AppContext& context) {
    auto token = saved_token(context);
    if (!token) return token.error();
    // The outer level says whether the store could be read, the inner one whether it holds a
    // token. Without a token the server is not asked.
    if (!*token) return "no";
    auto api = api_client(context);
    if (!api) return api.error();
    auto name = client::fetch_account_name(*api, **token);
    if (!name) return fmt::format("token stored (server check failed: {})", name.error().to_string());
    // The request worked but brought no account name, which is taken as a revoked token; a failed
    // request, handled above, leaves the token's state open.
    if (!*name) return "token was revoked; run `link` again";
    return fmt::format("yes, as {}", **name);
}

// Prints one line per install, followed by its files. A given folder without an install gets its
// own line, and that does not stop other installs from being listed below it.
void print_installs(const AppContext& context, Output& output) {
    const auto flavors = installed_flavors(context);
    const auto empty_wow_dir = wow_dir_without_install(context);
    if (empty_wow_dir) output.out(fmt::format("WoW:      no install found in {}\n", empty_wow_dir->string()));
    // The hint to pass a folder would be wrong for a player who just did so, hence the second
    // condition.
    if (flavors.empty() && !empty_wow_dir) {
        output.out("WoW:      no install found; pass --wow-dir <PATH>\n");
        return;
    }
    for (const auto& flavor : flavors) {
        const auto files = flavor_saved_variables_files(flavor);
        output.out(fmt::format("WoW:      {} ({}) at {}: {} SavedVariables file(s)\n", flavor.folder, flavor.flavor,
                               base::path_to_utf8(flavor.path), files.size()));
        for (const auto& file : files) output.out(fmt::format("            {}\n", base::path_to_utf8(file)));
    }
}

}  // namespace

// Only reports and has no error to return: failures inside linked_line become part of the text.
void cmd_status(const AppContext& context, Output& output) {
    const Config& config = context.config;
    output.out(fmt::format("Server:   {}\n", config.url.value_or("(not set)")));
    // The whole line is filtered, since an account name or an error text in it may come from the
    // server.
    output.out(fmt::format("Linked:   {}\n", terminal_text(linked_line(context))));
    output.out(fmt::format("Uploads:  {}\n", config.paused ? "PAUSED" : "on (character state)"));
    output.out(fmt::format("Combat:   {}\n",
                           config.combat_enabled ? "on (a summary after each pull: bosses, trash, dummies)" : "off"));
    output.out(fmt::format(
        "Raw logs: {}\n",
        config.raw_logs_enabled ? "on (each pull's raw log for review; needs Help improve Brimvale)" : "off"));
    print_installs(context, output);
    output.out(fmt::format("Outbox:   {} (a copy of every upload)\n", base::path_to_utf8(outbox_dir(context.config_dir))));
}

// Shows the pending uploads worked out from the saved sync state, without sending them or saving a
// new state here. A broken state file gives a warning, and the comparison then uses the default
// record.
std::expected<void, std::string> cmd_preview(const AppContext& context, Output& output) {
    const auto sync_state = SyncState::read(context.config_dir);
    if (sync_state.broken) output.err(sync_state.broken->warning());
    const auto uploads = pending_state_uploads(context, sync_state.value, output);
    if (uploads.empty()) {
        output.out("Nothing to upload: no new or changed character state.\n");
        return {};
    }
    for (const auto& upload : uploads) {
        // The size is that of the body as it would be uploaded, not of the indented text printed
        // below, which is usually longer.
        output.out(fmt::format("--- {} ({} bytes) ---\n", upload.key, upload.body.size()));
        output.out(fmt::format("changes: {}\n", fmt::join(upload.reasons, "; ")));
        // Shown as a JSON value, so every object's keys come sorted.
        auto value = json::parse(upload.body);
        // A body that does not parse ends the preview with an error; the uploads before it have
        // already been printed.
        if (!value) return std::unexpected(value.error().to_string());
        output.out(json::write_pretty(*value) + "\n");
    }
    return {};
}

// Serves both pause/resume and combat on/off. An empty optional means "leave this flag alone and
// say nothing about it", so `pause` passes true and nothing, and `combat off` passes nothing and
// false. Both flags go to disk in a single save.
std::expected<void, std::string> set_run_flags(AppContext& context, Output& output, std::optional<bool> paused,
                                               std::optional<bool> combat_enabled) {
    if (paused) context.config.paused = *paused;
    if (combat_enabled) context.config.combat_enabled = *combat_enabled;
    // A line says what is now in force, so it comes only once the save worked.
    if (auto saved = Config::save(context.config_dir, context.config); !saved) return saved;
    if (paused) output.out(*paused ? "Paused: nothing will be uploaded.\n" : "Resumed.\n");
    if (combat_enabled) {
        output.out(fmt::format("Combat summaries {}.\n",
                               *combat_enabled ? "ON: one small summary per pull, after it ends (the Brimvale addon "
                                                 "keeps combat logging on)"
                                               : "off"));
    }
    return {};
}

// Saves the switch first and then names what else must be on for raw logs to have any effect. The
// notes do not change those other settings, nor do they make the command fail.
std::expected<void, std::string> cmd_raw_logs(AppContext& context, Output& output, bool on) {
    context.config.raw_logs_enabled = on;
    if (auto saved = Config::save(context.config_dir, context.config); !saved) return saved;
    if (!on) {
        output.out("Raw combat logs off.\n");
        return {};
    }
    output.out(
        "Raw combat logs ON: after each pull, its raw log (gzip, at most 5 MB) goes up for review and is deleted "
        "after 30 days.\n");
    // Checked locally, from the config just saved, while the consent below has to be asked for
    // through improve_status.
    if (!context.config.combat_enabled) {
        output.out("Note: turn on `combat on` too; raw logs ride along with pull summaries.\n");
    }
    // An unknown status counts as off: the note is a reminder, not an error.
    const auto status = improve_status(context);
    // The error test comes first, because the status may be read only when there is one.
    if (!status || *status != ImproveStatus::On) {
        output.out("Note: the server stores them only with \"Help improve Brimvale\" on (`improve on`).\n");
    }
    return {};
}

// A choice of 0 withdraws consent and 2 only reports it; any other value, which from the command
// table is 1, gives consent. The consent lives with the service, not in the local config, so
// nothing is saved here.
std::expected<void, std::string> cmd_improve(const AppContext& context, Output& output, int choice) {
    if (choice == 0) {
        auto set = set_improve_consent(context, false);
        if (!set) return std::unexpected(set.error());
        output.out("Help improve Brimvale is off. Delete what is stored on your account page.\n");
        return {};
    }
    if (choice == 2) {
        auto status = improve_status(context);
        if (!status) return std::unexpected(status.error());
        // Any status other than On and Off falls into the last text, so a value added to the enum
        // would also read as not linked.
        const char* text = *status == ImproveStatus::On    ? "on"
                           : *status == ImproveStatus::Off ? "off"
                                                           : "unknown (not linked)";
        output.out(fmt::format("Help improve Brimvale: {}\n", text));
        return {};
    }
    // The text is fetched and shown before consent is recorded; if fetching fails, the command
    // ends with the consent unchanged. An empty result means there is no text to show, and the
    // command goes on.
    auto consent = show_consent_text(context);
    if (!consent) return std::unexpected(consent.error());
    // The consent text has several lines, so line feeds are kept here, unlike in the other service
    // texts.
    if (*consent) output.out(fmt::format("{}\n\n", terminal_text(**consent, LineFeeds::Keep)));
    auto set = set_improve_consent(context, true);
    if (!set) return std::unexpected(set.error());
    // The value is the state after the request, not a mere sign of success: the call can work and
    // still leave the consent off, and then the player is told so.
    output.out(fmt::format("Help improve Brimvale is {}.\n",
                           *set ? "ON. Turn it off any time with `improve off`" : "still off"));
    return {};
}

// Revokes the token on the server if it can, then removes it locally. The order matters, because
// the revocation needs the token itself. A failed revocation is only reported, so the player can
// unlink while offline; failing to read or delete the stored entry is an error.
std::expected<void, std::string> cmd_unlink(const AppContext& context, Output& output) {
    auto store = token_store(context);
    if (!store) return std::unexpected(store.error());
    auto token = store->get();
    if (!token) return std::unexpected(token.error());
    if (*token) {
        auto api = api_client(context);
        // Shared by the two ways of not getting through: no client could be made, or the revoke
        // request failed.
        const auto unreachable = [&output](const std::string& why) {
            output.out(fmt::format("Could not reach the server ({}). Revoke it on your account page too.\n",
                                   terminal_text(why)));
        };
        if (!api) {
            unreachable(api.error());
        } else if (auto revoked = client::revoke_token(*api, **token); !revoked) {
            unreachable(revoked.error().to_string());
        } else if (*revoked) {
            output.out("Token revoked on the server.\n");
        } else {
            output.out("The server did not confirm the revocation. Revoke it on your account page too.\n");
        }
    }
    // Runs whatever the server said, and also when no token was found, since removing an absent
    // entry succeeds.
    if (auto removed = store->remove(); !removed) return removed;
    output.out("Removed the token from this computer.\n");
    return {};
}

// Prints the path of the settings file and then the config held in memory, which is turned into
// JSON afresh rather than read from that file.
std::expected<void, std::string> cmd_config(const AppContext& context, Output& output) {
    auto text = config_to_json(context.config);
    if (!text) return std::unexpected(text.error());
    output.out(fmt::format("{}\n{}\n", base::path_to_utf8(config_file_path(context.config_dir)), *text));
    return {};
}

// Installs the addon into each flavor found. Finding none is an error, worded by whether a folder
// was named; a failure in one flavor is printed with its folder name and the loop goes on to the
// next.
std::expected<void, std::string> cmd_install_addon(const AppContext& context, Output& output) {
    const auto flavors = installed_flavors(context);
    if (flavors.empty()) {
        if (const auto dir = wow_dir_without_install(context)) {
            return std::unexpected(fmt::format("no World of Warcraft install found in {}", dir->string()));
        }
        return std::unexpected(std::string("no World of Warcraft folder found: pass --wow-dir <PATH>"));
    }
    const std::string version = setup::embedded_addon_version();
    for (const auto& flavor : flavors) {
        auto report = setup::install_addon(flavor.path, std::nullopt);
        if (!report) {
            output.err(fmt::format("{}: {}\n", flavor.folder, report.error()));
            continue;
        }
        // Stays empty on a first install; with an earlier version 1.2 the line would end in " (was
        // 1.2)".
        const std::string was = report->previous ? fmt::format(" (was {})", *report->previous) : "";
        output.out(fmt::format("{}: Brimvale {} installed at {}{}\n", flavor.folder, version,
                               base::path_to_utf8(report->addon_dir), was));
        // Leftovers do not undo the install: its success line is already out, and each item that
        // could not be deleted is listed as a warning.
        for (const auto& kept : report->leftovers) {
            output.err(fmt::format("{}: could not delete {}; the next install tries again\n", flavor.folder, kept));
        }
    }
    return {};
}

// The on/off commands compare choice with 1, so any other value means off, while Improve gets the
// raw number because it has three meanings.
std::expected<void, std::string> run_command(const CliArgs& args, AppContext& context, Output& output) {
    switch (args.command) {
        case CliCommand::Link: return cmd_link(context, output, client::PollTiming::real());
        // Status returns nothing, so success is supplied here.
        case CliCommand::Status: cmd_status(context, output); return {};
        case CliCommand::Pause: return set_run_flags(context, output, args.choice == 1, std::nullopt);
        case CliCommand::Combat: return set_run_flags(context, output, std::nullopt, args.choice == 1);
        case CliCommand::Improve: return cmd_improve(context, output, args.choice);
        case CliCommand::RawLogs: return cmd_raw_logs(context, output, args.choice == 1);
        case CliCommand::Unlink: return cmd_unlink(context, output);
        case CliCommand::Config: return cmd_config(context, output);
        case CliCommand::InstallAddon: return cmd_install_addon(context, output);
        case CliCommand::Preview: return cmd_preview(context, output);
        case CliCommand::Update: return cmd_update(context, output, args.choice == 1);
        case CliCommand::Run: return cmd_run(context, output, args.once);
        // cli_main answers these two before it dispatches. Naming them, instead of using a default
        // label, lets compilers that check switches over enums warn when a new command has no
        // case.
        case CliCommand::Version:
        case CliCommand::Help: break;
    }
    return std::unexpected(std::string("this command is not available in this build"));
}

}  // namespace brimvale::console
