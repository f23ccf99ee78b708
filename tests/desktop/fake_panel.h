#pragma once

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brimvale::desktop::testing {

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

/// How the panel starts.
struct PanelOptions {
    /// The watcher's object is on the bus with its name. Without it the name is owned but every
    /// call is refused (as by a watcher that is still starting) until `export_watcher`.
    bool exported = true;
    /// A host, the panel's tray, is registered with the watcher; without it until `register_host`.
    bool host = true;
};

/// A panel's side of the session bus: the StatusNotifierWatcher that items register with, and
/// the host that reads their properties, clicks them and hears their signals. It runs on a
/// connection and a thread of its own; destroying it leaves the bus, as a panel that ends.
class FakePanel {
public:
    /// The panel with the watcher's name, or none when the name cannot be had.
    [[nodiscard]] static std::unique_ptr<FakePanel> start(PanelOptions options = {});
    /// Puts the watcher's object on the bus.
    void export_watcher();
    /// Registers the host: the watcher says so with StatusNotifierHostRegistered.
    void register_host();
    /// How many registrations the watcher took.
    [[nodiscard]] std::size_t registrations() const;
    FakePanel(const FakePanel&) = delete;
    FakePanel& operator=(const FakePanel&) = delete;
    ~FakePanel();

    /// Waits a few seconds for the `count`th registration; the bus name it gave.
    [[nodiscard]] std::optional<std::string> wait_for_item(std::size_t count);
    /// Waits a few seconds for the bus name `item` to leave the bus.
    [[nodiscard]] bool wait_for_item_gone(const std::string& item);
    /// Waits a few seconds until `count` signals named `member` have come from items or menus.
    [[nodiscard]] bool wait_for_signals(std::string_view member, std::size_t count);
    [[nodiscard]] std::size_t signals(std::string_view member) const;

    /// Calls a method and waits for the reply; none on an error.
    Variant call(const std::string& item, const char* path, const char* interface, const char* method,
                 GVariant* args);
    /// A property of the item at "/StatusNotifierItem", unwrapped; none on an error.
    Variant item_property(const std::string& item, const char* name);

private:
    FakePanel() = default;
    bool join_bus();
    bool register_watcher();
    /// Runs `work` on the panel's thread and waits for it.
    void on_panel_thread(const std::function<void()>& work);
    void leave_bus();
    void run(std::promise<bool>& ready);
    bool wait(const std::function<bool()>& condition);

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                               const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                               gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError**, gpointer self);
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                          GVariant* args, gpointer self);

    PanelOptions m_options;
    GMainContext* m_context = nullptr;
    GDBusConnection* m_bus = nullptr;
    guint m_watcher_registration = 0;
    std::vector<guint> m_subscriptions;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_host{true};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_items;
    std::set<std::string> m_gone;
    std::map<std::string, std::size_t, std::less<>> m_signals;
};

}  // namespace brimvale::desktop::testing
