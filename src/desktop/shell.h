#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/picture.h"
#include "desktop/ui.h"

namespace brimvale::desktop {

/// Requests any thread may make of the window. Each is queued and wakes the GUI thread, which
/// carries it out before its next frame; only the GUI thread touches the window itself.
class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    /// Leaves the minimised state.
    virtual void restore() = 0;
    virtual void focus() = 0;
    /// Asks for a frame within `within` (at once by default).
    virtual void request_repaint(std::chrono::milliseconds within = std::chrono::milliseconds(0)) = 0;
    /// Asks the window to close, as its close button does: the next frame sees the request.
    virtual void close() = 0;
};

/// One frame of the application, on the GUI thread.
class Frame {
public:
    virtual ~Frame() = default;
    virtual Ui& ui() = 0;
    /// The user (or `WindowHandle::close`) asked to close the window since the last frame.
    [[nodiscard]] virtual bool close_requested() const = 0;
    /// Keeps the window open although a close was requested.
    virtual void cancel_close() = 0;
    /// Asks for the next frame within `within`; the earliest request of a frame wins.
    virtual void request_frame_within(std::chrono::milliseconds within) = 0;
};

/// The application object the shell drives.
class ShellApp {
public:
    virtual ~ShellApp() = default;
    virtual void update(Frame& frame) = 0;
};

/// What the factory is given to build the application object.
class ShellContext {
public:
    virtual ~ShellContext() = default;
    /// The handle the application hands to its other threads.
    [[nodiscard]] virtual std::shared_ptr<WindowHandle> window() = 0;
    /// Uploads a picture, drawn with linear filtering.
    [[nodiscard]] virtual TextureId load_texture(std::string_view name, const Picture& picture) = 0;
    /// Sets the window's theme.
    virtual void apply_theme() = 0;
};

struct WindowOptions {
    std::string title;
    int width = 600;
    int height = 640;
    int min_width = 480;
    int min_height = 520;
    /// Created hidden when false: it shows on the first `WindowHandle::show`.
    bool visible = true;
    std::optional<Picture> icon;
};

using AppFactory = std::function<std::unique_ptr<ShellApp>(ShellContext&)>;

/// Opens the window and runs its event loop on the calling thread until the window closes for
/// good. Frames run when a request or an input event comes, and otherwise as the last frame asked;
/// a hidden window runs its frames without drawing them. The error describes why no window or
/// graphics context could be created.
[[nodiscard]] std::expected<void, std::string> run_shell(const WindowOptions& options, const AppFactory& factory);

}  // namespace brimvale::desktop
