#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/device.h"
#include "client/error.h"
#include "companion/context.h"
#include "desktop/detection.h"
#include "desktop/status.h"

namespace brimvale::desktop {

class WindowHandle;

/// Where this run's device link stands. Nothing sets it back to `Idle`: a new attempt starts
/// at `Requesting`.
struct LinkState {
    /// No attempt yet.
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    /// A link thread runs and has no code yet.
    struct Requesting {
        friend bool operator==(const Requesting&, const Requesting&) = default;
    };
    /// The code has arrived; the thread polls for the approval.
    struct Waiting {
        std::string user_code;
        /// The page opened in the browser: the code's complete address when sent, else the plain one.
        std::string browser_url;
        std::string verification_uri;
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };
    /// The token is stored.
    struct Done {
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Idle, Requesting, Waiting, Done, Failed> value = Idle{};
    friend bool operator==(const LinkState&, const LinkState&) = default;
};

/// The link state shared by the window and the link threads; locked only to copy or replace it.
class SharedLinkState {
public:
    [[nodiscard]] LinkState get() const {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    void set(LinkState state) {
        std::lock_guard lock(m_mutex);
        m_state = std::move(state);
    }

private:
    mutable std::mutex m_mutex;
    LinkState m_state;
};

/// Opens a thread's own context of the program's settings folder.
using ContextOpener = std::function<std::expected<companion::AppContext, std::string>()>;

/// What the link thread reaches the outside through; tests give stand-ins.
struct LinkServices {
    ContextOpener open_context;
    /// Opens a page in the default browser; a browser that does not start is not noticed.
    std::function<void(std::string_view url)> open_url;
    client::PollTiming poll_timing;
    std::function<std::chrono::system_clock::time_point()> wall_now;
};

/// What one link thread is handed.
struct LinkJob {
    std::shared_ptr<SharedLinkState> link;
    std::shared_ptr<SharedStatus> status;
    std::shared_ptr<WindowHandle> window;
    /// The flavour folders of the detection result the window held at the click.
    std::vector<AddonEntry> addons;
};

/// Sets `Requesting` and runs `link_worker` on a detached thread.
void start_link_flow(LinkJob job, LinkServices services);

/// The link thread: asks for a device code (a network failure reads as the reachability hint
/// naming the origin), shows it as `Waiting` and opens its page, polls until the code is
/// approved, stores the token, and writes a marker with the account name into every flavour
/// folder holding "Brimvale". Ends as `Done`, or `Failed` with the first error; in either case
/// it clears `link_checked`, so that the sync worker checks the link at its next pass, and
/// asks for a repaint.
void link_worker(const LinkJob& job, const LinkServices& services);

/// The consent thread: sends the "Help improve" choice. The service's answer becomes
/// `improve`; an error becomes the message "Help improve Brimvale: {}". When the settings
/// folder cannot be opened nothing changes.
void consent_worker(SharedStatus& status, bool on, const ContextOpener& open_context);

/// Revokes the stored token on the service (its result ignored) and deletes it here. The first
/// error of opening the context, the credential store or the final delete.
[[nodiscard]] std::expected<void, std::string> unlink_account(const ContextOpener& open_context);

/// What one unlink thread is handed.
struct UnlinkJob {
    std::shared_ptr<SharedStatus> status;
    std::shared_ptr<WindowHandle> window;
    /// The flavour folders of the detection result the window held at the click.
    std::vector<AddonEntry> addons;
    std::chrono::system_clock::time_point now;
};

/// The unlink thread: `unlink_account`; once the token is gone, every flavour folder holding
/// "Brimvale" gets a marker saying not linked. Either way it clears `link_checked`, so that the
/// sync worker checks the link at its next pass, and asks for a repaint. The unlink's error.
[[nodiscard]] std::expected<void, std::string> unlink_worker(const UnlinkJob& job, const ContextOpener& open_context);

/// The display text of a service-client error.
[[nodiscard]] std::string client_error_text(const client::ClientError& error);

}  // namespace brimvale::desktop
