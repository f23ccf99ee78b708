// The tray on a private session bus (each test runs in a bus of its own), with the test as the panel.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/tray.h"
#include "fake_panel.h"
#include "recording_ui.h"

namespace brimvale::desktop {
namespace {

using testing::FakePanel;
using testing::RecordingWindow;
using testing::Variant;

struct Argb {
    std::uint8_t a, r, g, b;
    friend bool operator==(const Argb&, const Argb&) = default;
};

Argb opaque(Rgb colour) { return {255, colour.r, colour.g, colour.b}; }

struct Pixmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> argb;
    [[nodiscard]] Argb at(std::int32_t x, std::int32_t y) const {
        const auto i = static_cast<std::size_t>(y * width + x) * 4;
        return {argb[i], argb[i + 1], argb[i + 2], argb[i + 3]};
    }
};

std::optional<Pixmap> first_pixmap(const Variant& pixmaps) {
    if (!pixmaps || g_variant_n_children(pixmaps.get()) == 0) return std::nullopt;
    Pixmap pixmap;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    pixmap.argb.assign(data, data + size);
    g_variant_unref(bytes);
    return pixmap;
}

std::string tooltip_title(const Variant& tooltip) {
    if (!tooltip) return "(none)";
    const gchar* title = nullptr;
    g_variant_get_child(tooltip.get(), 2, "&s", &title);
    return title;
}

std::string string_property(FakePanel& panel, const std::string& item, const char* name) {
    const Variant value = panel.item_property(item, name);
    if (!value) return "(none)";
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) {
        return g_variant_get_boolean(value.get()) ? "true" : "false";
    }
    return g_variant_get_string(value.get(), nullptr);
}

struct MenuEntry {
    std::int32_t id = 0;
    /// The label, or "---" for the separator.
    std::string text;
    bool enabled = true;
    bool has_shortcut = false;
};

std::vector<MenuEntry> menu_entries(FakePanel& panel, const std::string& item) {
    const Variant reply = panel.call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return {};
    const Variant layout(g_variant_get_child_value(reply.get(), 1));
    const Variant children(g_variant_get_child_value(layout.get(), 2));
    std::vector<MenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
        const Variant boxed(g_variant_get_child_value(children.get(), i));
        const Variant child(g_variant_get_variant(boxed.get()));
        MenuEntry entry;
        GVariant* properties = nullptr;
        g_variant_get(child.get(), "(i@a{sv}@av)", &entry.id, &properties, nullptr);
        GVariantDict dict;
        g_variant_dict_init(&dict, properties);
        const gchar* text = nullptr;
        if (g_variant_dict_lookup(&dict, "type", "&s", &text) && std::string_view(text) == "separator") {
            entry.text = "---";
        } else if (g_variant_dict_lookup(&dict, "label", "&s", &text)) {
            entry.text = text;
        }
        gboolean enabled = TRUE;
        if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled)) entry.enabled = enabled;
        entry.has_shortcut = g_variant_dict_contains(&dict, "shortcut");
        g_variant_dict_clear(&dict);
        g_variant_unref(properties);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> menu_texts(FakePanel& panel, const std::string& item) {
    std::vector<std::string> texts;
    for (const MenuEntry& entry : menu_entries(panel, item)) texts.push_back(entry.text);
    return texts;
}

/// For what only polling can see: the tray's own knowledge of its registration.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// First in the file: the process must not have reached a bus before.
TEST(TrayWithoutABus, GivesNoTray) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> address = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brimvale-test-bus", 1);
    auto channel = companion::make_channel<TrayEvent>();
    EXPECT_EQ(build_tray(channel.sender, std::make_shared<RecordingWindow>()), nullptr);
    if (address) setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
}

class TrayOnTheBus : public ::testing::Test {
protected:
    std::unique_ptr<Tray> build() { return build_tray(channel.sender, window); }

    companion::Channel<TrayEvent> channel = companion::make_channel<TrayEvent>();
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
};

/// A panel on the bus first, then the tray, registered with it.
class TrayWithAPanel : public TrayOnTheBus {
protected:
    void SetUp() override {
        panel = FakePanel::start();
        ASSERT_NE(panel, nullptr);
        tray = build();
        ASSERT_NE(tray, nullptr);
        const auto registered = panel->wait_for_item(1);
        ASSERT_TRUE(registered);
        item = *registered;
    }

    std::unique_ptr<FakePanel> panel;
    std::unique_ptr<Tray> tray;
    /// The bus name the tray registered.
    std::string item;
};

TEST_F(TrayWithAPanel, RegistersAndShowsTheAmberPictureTheTitleAndTheMenu) {
    EXPECT_TRUE(tray->shown());  // the registration is answered before the tray is handed out

    EXPECT_EQ(string_property(*panel, item, "Category"), "ApplicationStatus");
    EXPECT_EQ(string_property(*panel, item, "Title"), "Brimvale Companion");
    EXPECT_EQ(string_property(*panel, item, "Status"), "Active");
    EXPECT_EQ(string_property(*panel, item, "ItemIsMenu"), "false");
    EXPECT_EQ(string_property(*panel, item, "Menu"), "/MenuBar");
    EXPECT_EQ(tooltip_title(panel->item_property(item, "ToolTip")), "Brimvale Companion");
    const auto pixmap = first_pixmap(panel->item_property(item, "IconPixmap"));
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->width, 32);
    EXPECT_EQ(pixmap->height, 32);
    EXPECT_EQ(pixmap->argb.size(), 32u * 32u * 4u);
    EXPECT_EQ(pixmap->at(25, 25), opaque(Rgb{255, 184, 61}));
    // Every pixel as the picture has it, alpha first.
    const auto picture = tray_icon_image(TrayStatus::Attention);
    ASSERT_TRUE(picture);
    for (std::int32_t y = 0; y < 32; ++y) {
        for (std::int32_t x = 0; x < 32; ++x) {
            const std::uint8_t* rgba = &picture->rgba[static_cast<std::size_t>(y * 32 + x) * 4];
            ASSERT_EQ(pixmap->at(x, y), (Argb{rgba[3], rgba[0], rgba[1], rgba[2]})) << x << "," << y;
        }
    }

    const auto entries = menu_entries(*panel, item);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(menu_texts(*panel, item),
              (std::vector<std::string>{"Open Brimvale Companion", "Pause sync", "---", "Quit"}));
    for (const MenuEntry& entry : entries) {
        EXPECT_TRUE(entry.enabled) << entry.text;
        EXPECT_FALSE(entry.has_shortcut) << entry.text;
    }
}

TEST_F(TrayWithAPanel, ARefreshShowsTheStatusWhenStatusOrPauseChanges) {
    struct Case {
        TrayStatus status;
        bool paused;
        const char* text;
        Rgb dot;
        const char* pause_item;
    };
    const Rgb amber{255, 184, 61};
    const Case cases[] = {
        // The first refresh always applies, although the picture stays amber.
        {TrayStatus::Attention, false, "setup needed", amber, "Pause sync"},
        {TrayStatus::Syncing, false, "syncing as Tester", palette::green, "Pause sync"},
        // Pausing turns the item text and the dot in one refresh.
        {TrayStatus::Attention, true, "paused", amber, "Resume sync"},
        {TrayStatus::Attention, false, "not linked", amber, "Pause sync"},
        {TrayStatus::Error, false, "the server said no", palette::red, "Pause sync"},
    };
    std::string pause_item = "Pause sync";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t tooltips = panel->signals("NewToolTip");
        const std::size_t menu_updates = panel->signals("ItemsPropertiesUpdated");
        tray->refresh(c.status, c.paused, c.text);
        ASSERT_TRUE(panel->wait_for_signals("NewToolTip", tooltips + 1));
        EXPECT_EQ(tooltip_title(panel->item_property(item, "ToolTip")), std::string("Brimvale Companion: ") + c.text);
        const auto pixmap = first_pixmap(panel->item_property(item, "IconPixmap"));
        ASSERT_TRUE(pixmap);
        EXPECT_EQ(pixmap->at(25, 25), opaque(c.dot));  // the dot's centre (W - 7, H - 7)
        EXPECT_EQ(pixmap->at(31, 25), opaque(palette::deep));  // its border, right of the dot
        EXPECT_EQ(pixmap->at(25, 18), opaque(palette::deep));  // and above it
        if (pause_item != c.pause_item) {
            ASSERT_TRUE(panel->wait_for_signals("ItemsPropertiesUpdated", menu_updates + 1));
            pause_item = c.pause_item;
        }
        EXPECT_EQ(menu_texts(*panel, item)[1], c.pause_item);
    }
    EXPECT_EQ(panel->signals("NewIcon"), 3u);  // to green, to amber, to red

    // New words alone (another account name, say) change nothing: the tooltip keeps the words of
    // the last change of status. The item serves the read after the refresh.
    const std::size_t tooltips = panel->signals("NewToolTip");
    tray->refresh(TrayStatus::Error, false, "other words");
    EXPECT_EQ(tooltip_title(panel->item_property(item, "ToolTip")), "Brimvale Companion: the server said no");
    tray->refresh(TrayStatus::Error, true, "paused");
    ASSERT_TRUE(panel->wait_for_signals("NewToolTip", tooltips + 1));
    EXPECT_EQ(tooltip_title(panel->item_property(item, "ToolTip")), "Brimvale Companion: paused");
    EXPECT_EQ(panel->signals("NewToolTip"), tooltips + 1);
}

TEST_F(TrayWithAPanel, ClicksOnTheIconAndTheMenuSendTheirEventsAndRaiseTheWindow) {
    const std::vector<std::string> raised{"show", "restore", "focus", "repaint"};

    // The item answers a click only after it has handled it.
    for (const char* click : {"Activate", "SecondaryActivate"}) {
        SCOPED_TRACE(click);
        window->clear();
        ASSERT_TRUE(panel->call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", click,
                                g_variant_new("(ii)", 10, 20)));
        EXPECT_EQ(channel.receiver.try_receive(), TrayEvent::Open);
        EXPECT_EQ(window->requests(), raised);
    }
    // The panel opens the menu itself, and scrolling means nothing.
    window->clear();
    ASSERT_TRUE(panel->call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                            g_variant_new("(ii)", 10, 20)));
    ASSERT_TRUE(panel->call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll",
                            g_variant_new("(is)", 120, "vertical")));
    EXPECT_EQ(channel.receiver.try_receive(), std::nullopt);
    EXPECT_TRUE(window->requests().empty());

    struct Case {
        const char* label;
        TrayEvent event;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"Open Brimvale Companion", TrayEvent::Open, raised},
        {"Pause sync", TrayEvent::TogglePause, {"repaint"}},
        {"Quit", TrayEvent::Quit, {"repaint"}},
    };
    const auto entries = menu_entries(*panel, item);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.text == c.label; });
        ASSERT_NE(entry, entries.end());
        window->clear();
        ASSERT_TRUE(panel->call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", entry->id, "clicked", g_variant_new_int32(0), 0u)));
        // The menu answers before it handles the click: wait for the event, then for one more
        // round trip, which the item's thread serves after the handler.
        EXPECT_EQ(channel.receiver.receive_for(std::chrono::seconds(5)), c.event);
        ASSERT_TRUE(panel->item_property(item, "Title"));
        EXPECT_EQ(window->requests(), c.requests);
    }
    EXPECT_EQ(channel.receiver.try_receive(), std::nullopt);
}

TEST_F(TrayOnTheBus, AWatcherThatAppearsLaterGetsTheItemAndSoDoesTheNextOne) {
    const auto tray = build();
    ASSERT_NE(tray, nullptr);  // the bus works: the icon waits for a panel
    EXPECT_FALSE(tray->shown());
    tray->refresh(TrayStatus::Syncing, false, "syncing as Tester");

    auto panel = FakePanel::start();
    ASSERT_NE(panel, nullptr);
    const auto item = panel->wait_for_item(1);
    ASSERT_TRUE(item);
    EXPECT_TRUE(eventually([&] { return tray->shown(); }));
    EXPECT_EQ(tooltip_title(panel->item_property(*item, "ToolTip")), "Brimvale Companion: syncing as Tester");

    panel.reset();  // the panel ends
    EXPECT_TRUE(eventually([&] { return !tray->shown(); }));
    panel = FakePanel::start();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->wait_for_item(1), item);
    EXPECT_TRUE(eventually([&] { return tray->shown(); }));
}

TEST_F(TrayOnTheBus, AWatcherStillStartingIsAskedAgainAndTheIconShowsOnceAHostIsThere) {
    // The watcher owns its name, but its object is not on the bus yet and no host has come.
    auto panel = FakePanel::start({.exported = false, .host = false});
    ASSERT_NE(panel, nullptr);
    const auto tray = build();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->shown());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    panel->export_watcher();
    const auto item = panel->wait_for_item(1);
    ASSERT_TRUE(item) << "the refused registration was not tried again";
    // The watcher holds the item, but nothing shows it until a host registers.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(tray->shown());
    panel->register_host();
    EXPECT_TRUE(eventually([&] { return tray->shown(); }));
    // Registered again for the host, under the same name.
    EXPECT_EQ(panel->wait_for_item(2), item);
}

TEST_F(TrayWithAPanel, DestroyingTheTrayTakesTheIconAwayAndEndsItsThread) {
    // Another user of the process's shared connection (the credential store, in the program)
    // keeps it open after the tray has gone.
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    const std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> keep(shared, g_object_unref);
    tray->refresh(TrayStatus::Syncing, false, "syncing as Tester");
    tray.reset();
    EXPECT_TRUE(panel->wait_for_item_gone(item));
    EXPECT_FALSE(panel->item_property(item, "Title"));

    // The thread has let go of what it ran on: the next tray starts as the first did.
    tray = build();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->shown());
    const auto next = panel->wait_for_item(2);
    ASSERT_TRUE(next);
    EXPECT_NE(*next, item);
    EXPECT_EQ(menu_texts(*panel, *next).size(), 4u);
}

}  // namespace
}  // namespace brimvale::desktop
