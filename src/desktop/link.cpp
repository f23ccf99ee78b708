#include "desktop/link.h"

#include <fmt/format.h>

#include "client/api_client.h"
#include "companion/consent.h"
#include "companion/device.h"
#include "desktop/addon_install.h"
#include "desktop/shell.h"
#include "desktop/spawn.h"
#include "setup/detect.h"

namespace brimvale::desktop {
namespace {

LinkState failed(std::string message) { return LinkState{LinkState::Failed{std::move(message)}}; }

/// Every flavour folder that holds the addon under its current name gets the marker; a folder
/// with the legacy addon, or none, is left alone.
void write_markers(const std::vector<AddonEntry>& addons, const setup::AppMarker& marker) {
    for (const AddonEntry& entry : addons) {
        if (!entry.addon || entry.addon->name != "Brimvale") continue;
        // A marker that cannot be written only leaves the addon's note out of date.
        (void)setup::write_app_marker(setup::addons_dir(entry.flavor.path), marker);
    }
}

LinkState run_link(const LinkJob& job, const LinkServices& services) {
    auto context = services.open_context();
    if (!context) return failed(context.error());
    const auto api = companion::api_client(*context);
    if (!api) return failed(api.error());
    const auto code = client::request_device_code(*api, companion::device_name(), companion::k_device_platform,
                                                  client::k_app_version);
    if (!code) return failed(companion::unreachable_hint(api->origin(), client_error_text(code.error())));

    const std::string browser_url = code->verification_uri_complete.value_or(code->verification_uri);
    job.link->set(LinkState{LinkState::Waiting{code->user_code, browser_url, code->verification_uri}});
    job.window->request_repaint();
    services.open_url(browser_url);

    // The code's expiry ends the polling; the thread has no limit of its own.
    const auto token = client::poll_device_token(*api, *code, services.poll_timing);
    if (!token) return failed(client_error_text(token.error()));
    const auto store = companion::token_store(*context);
    if (!store) return failed(store.error());
    if (auto stored = store->set(*token); !stored) return failed(stored.error());

    // A name that cannot be fetched leaves the markers saying "not linked"; the link stands.
    auto name = client::fetch_account_name(*api, *token);
    write_markers(job.addons, app_marker(name ? std::move(*name) : std::nullopt, services.wall_now()));
    return LinkState{LinkState::Done{}};
}

}  // namespace

void start_link_flow(LinkJob job, LinkServices services) {
    job.link->set(LinkState{LinkState::Requesting{}});
    spawn_detached([job = std::move(job), services = std::move(services)] { link_worker(job, services); });
}

void link_worker(const LinkJob& job, const LinkServices& services) {
    job.link->set(run_link(job, services));
    force_link_recheck(*job.status);
    job.window->request_repaint();
}

void consent_worker(SharedStatus& status, bool on, const ContextOpener& open_context) {
    const auto context = open_context();
    if (!context) return;
    const auto result = companion::set_improve_consent(*context, on);
    status.update([&](StatusSnapshot& record) {
        if (result) {
            record.improve = *result ? companion::ImproveStatus::On : companion::ImproveStatus::Off;
            record.message.reset();
        } else {
            record.message = fmt::format("Help improve Brimvale: {}", result.error());
        }
    });
}

std::expected<void, std::string> unlink_account(const ContextOpener& open_context) {
    const auto context = open_context();
    if (!context) return std::unexpected(context.error());
    const auto store = companion::token_store(*context);
    if (!store) return std::unexpected(store.error());
    const auto token = store->get();
    if (!token) return std::unexpected(token.error());
    if (*token) {
        // The token is deleted here whether or not the service heard of it.
        if (const auto api = companion::api_client(*context)) (void)client::revoke_token(*api, **token);
    }
    return store->remove();
}

std::expected<void, std::string> unlink_worker(const UnlinkJob& job, const ContextOpener& open_context) {
    auto unlinked = unlink_account(open_context);
    if (unlinked) write_markers(job.addons, app_marker(std::nullopt, job.now));
    force_link_recheck(*job.status);
    job.window->request_repaint();
    return unlinked;
}

std::string client_error_text(const client::ClientError& error) { return error.to_string(); }

}  // namespace brimvale::desktop
