// The tray on Windows: a notification-area icon (Shell_NotifyIconW) owned by a hidden window on
// a thread of the tray, which also runs the icon's menu.
#include "desktop/tray.h"

#include "desktop/tray_thread.h"

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "base/utf16.h"

namespace brimvale::desktop {
namespace {

constexpr const wchar_t* k_class_name = L"BrimvaleCompanionTray";
constexpr UINT k_icon_id = 1;
// From the icon: a mouse event in lParam.
constexpr UINT k_icon_message = WM_APP + 1;
// From the GUI thread: a new look is waiting.
constexpr UINT k_look_message = WM_APP + 2;
// The menu of a click waits out the double-click time: a double click raises the window instead.
constexpr UINT_PTR k_menu_timer = 1;
constexpr UINT k_open_command = 1;
constexpr UINT k_pause_command = 2;
constexpr UINT k_quit_command = 3;

/// What the icon shows: made on the GUI thread, shown by the tray's thread.
struct Look {
    Picture picture;
    std::string tooltip;
    std::string pause_label;
};

/// An icon of the picture; null when the system refuses it.
HICON make_icon(const Picture& picture) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(picture.width);
    header.bV5Height = -static_cast<LONG>(picture.height);  // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        out[i] = picture.rgba[i + 2];
        out[i + 1] = picture.rgba[i + 1];
        out[i + 2] = picture.rgba[i];
        out[i + 3] = picture.rgba[i + 3];
    }
    // With an alpha channel in the colour bitmap, the mask is not used but must exist.
    HBITMAP mask = CreateBitmap(static_cast<int>(picture.width), static_cast<int>(picture.height), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    DeleteObject(colour);
    if (mask != nullptr) DeleteObject(mask);
    return icon;
}

class WinTray final : public Tray {
public:
    WinTray(companion::Sender<TrayEvent> events, std::shared_ptr<WindowHandle> window, Look look)
        : m_events(std::move(events)), m_window(std::move(window)), m_look(std::move(look)) {}
    WinTray(const WinTray&) = delete;
    WinTray& operator=(const WinTray&) = delete;

    ~WinTray() override {
        if (!m_thread.joinable()) return;
        PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
        m_thread.join();
    }

    /// Starts the tray's thread; false, with the thread ended, when its window cannot be made.
    bool start() {
        return start_tray_thread(m_thread, [this](std::promise<bool>& started) { run(started); });
    }

    void refresh(TrayStatus status, bool paused, std::string_view text) override {
        auto next = m_refreshes.next(status, paused, text);
        if (!next) return;
        {
            const std::lock_guard lock(m_mutex);
            if (next->picture) m_look.picture = std::move(*next->picture);  // else the old one stays
            m_look.tooltip = std::move(next->tooltip);
            m_look.pause_label = std::move(next->pause_label);
        }
        PostMessageW(m_hwnd, k_look_message, 0, 0);
    }

    [[nodiscard]] bool shown() const override { return m_shown; }

private:
    void run(std::promise<bool>& started) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = k_class_name;
        RegisterClassExW(&wc);  // a second tray of the process finds it registered
        m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        // A hidden top-level window rather than a message-only one: only top-level windows hear
        // of a restarted taskbar.
        m_hwnd = CreateWindowExW(0, k_class_name, L"Brimvale Companion tray", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, this);
        if (m_hwnd == nullptr) {
            started.set_value(false);
            return;
        }
        m_menu = CreatePopupMenu();
        AppendMenuW(m_menu, MF_STRING, k_open_command, L"Open Brimvale Companion");
        AppendMenuW(m_menu, MF_STRING, k_pause_command, L"Pause sync");
        AppendMenuW(m_menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(m_menu, MF_STRING, k_quit_command, L"Quit");
        apply_look();
        add_icon();
        started.set_value(true);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DestroyMenu(m_menu);
        if (m_icon != nullptr) DestroyIcon(m_icon);
    }

    NOTIFYICONDATAW icon_data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = m_hwnd;
        data.uID = k_icon_id;
        data.uFlags = flags;
        data.uCallbackMessage = k_icon_message;
        data.hIcon = m_icon;
        const std::wstring tip = base::utf8_to_utf16(m_tooltip);
        tip.copy(data.szTip, std::size(data.szTip) - 1);
        return data;
    }

    void add_icon() {
        NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
        m_shown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    }

    /// Takes the GUI thread's latest look: icon, tooltip and the pause item's text.
    void apply_look() {
        Look look;
        {
            const std::lock_guard lock(m_mutex);
            look = m_look;
        }
        if (HICON icon = make_icon(look.picture)) {
            if (m_icon != nullptr) DestroyIcon(m_icon);
            m_icon = icon;
        }
        m_tooltip = fit_utf16(look.tooltip, std::size(NOTIFYICONDATAW{}.szTip) - 1);
        const std::wstring label = base::utf8_to_utf16(look.pause_label);
        ModifyMenuW(m_menu, k_pause_command, MF_BYCOMMAND | MF_STRING, k_pause_command, label.c_str());
    }

    void deliver(TrayEvent event) {
        (void)m_events.send(event);  // a window that has gone no longer wants it
        show_window(*m_window, event);
    }

    void show_menu() {
        POINT at{};
        GetCursorPos(&at);
        // The menu closes when the user clicks elsewhere only while its owner is in front.
        SetForegroundWindow(m_hwnd);
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(m_menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, m_hwnd, nullptr));
        PostMessageW(m_hwnd, WM_NULL, 0, 0);
        if (chosen == k_open_command) deliver(TrayEvent::Open);
        if (chosen == k_pause_command) deliver(TrayEvent::TogglePause);
        if (chosen == k_quit_command) deliver(TrayEvent::Quit);
    }

    /// Releasing the left button raises the window; releasing it or the right one opens the menu
    /// once the double-click time has passed. A double click with any button raises the window
    /// instead, and the release that ends it does nothing more.
    void handle_icon_mouse(UINT mouse) {
        switch (mouse) {
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK:
            case WM_MBUTTONDBLCLK:
                KillTimer(m_hwnd, k_menu_timer);
                m_double_clicked = true;
                deliver(TrayEvent::Open);
                return;
            case WM_LBUTTONUP:
            case WM_RBUTTONUP:
            case WM_MBUTTONUP:
                if (std::exchange(m_double_clicked, false)) return;
                if (mouse == WM_LBUTTONUP) deliver(TrayEvent::Open);
                if (mouse != WM_MBUTTONUP) SetTimer(m_hwnd, k_menu_timer, GetDoubleClickTime(), nullptr);
                return;
            // A press begins a new click, also when the last release of a double click went
            // elsewhere.
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN: m_double_clicked = false; return;
            default: return;
        }
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == k_icon_message) {
            handle_icon_mouse(LOWORD(lparam));
            return 0;
        }
        if (message == WM_TIMER && wparam == k_menu_timer) {
            KillTimer(m_hwnd, k_menu_timer);
            show_menu();
            return 0;
        }
        if (message == k_look_message) {
            apply_look();
            NOTIFYICONDATAW data = icon_data(NIF_ICON | NIF_TIP);
            if (m_shown) {
                Shell_NotifyIconW(NIM_MODIFY, &data);
            } else {
                add_icon();  // a taskbar that was not there at the start may be now
            }
            return 0;
        }
        if (message == m_taskbar_created && m_taskbar_created != 0) {
            add_icon();
            return 0;
        }
        if (message == WM_CLOSE) {
            NOTIFYICONDATAW data = icon_data(0);
            Shell_NotifyIconW(NIM_DELETE, &data);
            m_shown = false;
            DestroyWindow(m_hwnd);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(m_hwnd, message, wparam, lparam);
    }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            static_cast<WinTray*>(create->lpCreateParams)->m_hwnd = hwnd;
        }
        auto* tray = reinterpret_cast<WinTray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (tray == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
        return tray->handle(message, wparam, lparam);
    }

    companion::Sender<TrayEvent> m_events;
    std::shared_ptr<WindowHandle> m_window;
    std::atomic<bool> m_shown{false};
    // The GUI thread's side: what was last handed over.
    TrayRefreshes m_refreshes;
    std::mutex m_mutex;
    Look m_look;  // guarded by m_mutex
    // The tray thread's side.
    HWND m_hwnd = nullptr;
    HMENU m_menu = nullptr;
    HICON m_icon = nullptr;
    UINT m_taskbar_created = 0;
    // A double click has come whose last release is still to come.
    bool m_double_clicked = false;
    std::string m_tooltip;
    base::Thread m_thread;
};

}  // namespace

void prepare_tray() {}

std::unique_ptr<Tray> build_tray(companion::Sender<TrayEvent> events, std::shared_ptr<WindowHandle> window) {
    TrayLook first = first_tray_look();
    if (!first.picture) return nullptr;
    Look look{.picture = std::move(*first.picture),
              .tooltip = std::move(first.tooltip),
              .pause_label = std::move(first.pause_label)};
    auto tray = std::make_unique<WinTray>(std::move(events), std::move(window), std::move(look));
    if (!tray->start()) return nullptr;
    return tray;
}

}  // namespace brimvale::desktop
