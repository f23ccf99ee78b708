// The window shell: one GLFW window with an OpenGL 3 context, drawn with Dear ImGui.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "base/atomic_file.h"
#include "desktop/fonts.h"
#include "desktop/imgui_ui.h"
#include "desktop/shell.h"

namespace brimvale::desktop {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// Frames while something animates, and while a text field's caret blinks.
constexpr milliseconds k_animation_frame{33};
constexpr milliseconds k_caret_frame{400};
/// Frames drawn right after input, so that hover, press and release all show.
constexpr int k_frames_after_input = 2;

/// GLFW reports errors through a callback, on whichever thread made the failing call.
std::mutex g_error_mutex;
std::string g_last_error;

void note_glfw_error(int, const char* description) {
    std::lock_guard lock(g_error_mutex);
    g_last_error = description != nullptr ? description : "unknown error";
}

std::string last_glfw_error(std::string_view fallback) {
    std::lock_guard lock(g_error_mutex);
    return g_last_error.empty() ? std::string(fallback) : g_last_error;
}

/// What other threads asked of the window since the loop last looked.
struct Requests {
    bool show = false;
    bool hide = false;
    bool restore = false;
    bool focus = false;
    bool close = false;
    std::optional<Clock::time_point> frame_by;
};

class QueuedWindow final : public WindowHandle {
public:
    void show() override {
        post([](Requests& r) {
            r.show = true;
            r.hide = false;
        });
    }
    void hide() override {
        post([](Requests& r) {
            r.hide = true;
            r.show = false;
        });
    }
    void restore() override {
        post([](Requests& r) { r.restore = true; });
    }
    void focus() override {
        post([](Requests& r) { r.focus = true; });
    }
    void request_repaint(milliseconds within) override {
        const Clock::time_point by = Clock::now() + within;
        post([by](Requests& r) { r.frame_by = r.frame_by ? std::min(*r.frame_by, by) : by; });
    }
    void close() override {
        post([](Requests& r) { r.close = true; });
    }

    [[nodiscard]] Requests take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_requests, Requests{});
    }
    /// Wakes the loop from now on; after `detach` the requests of lingering threads go nowhere.
    void attach() {
        std::lock_guard lock(m_mutex);
        m_attached = true;
    }
    void detach() {
        std::lock_guard lock(m_mutex);
        m_attached = false;
    }

private:
    template <typename Change>
    void post(Change change) {
        std::lock_guard lock(m_mutex);
        change(m_requests);
        if (m_attached) glfwPostEmptyEvent();
    }

    std::mutex m_mutex;
    Requests m_requests;
    bool m_attached = false;
};

class ShellFrame final : public Frame {
public:
    ShellFrame(Ui& ui, bool close) : m_ui(ui), m_close(close) {}
    Ui& ui() override { return m_ui; }
    [[nodiscard]] bool close_requested() const override { return m_close; }
    void cancel_close() override { m_cancelled = true; }
    void request_frame_within(milliseconds within) override { m_within = m_within ? std::min(*m_within, within) : within; }

    [[nodiscard]] bool closes() const { return m_close && !m_cancelled; }
    [[nodiscard]] std::optional<milliseconds> within() const { return m_within; }

private:
    Ui& m_ui;
    bool m_close;
    bool m_cancelled = false;
    std::optional<milliseconds> m_within;
};

class GlfwContext final : public ShellContext {
public:
    GlfwContext(std::shared_ptr<QueuedWindow> window, float scale) : m_window(std::move(window)), m_scale(scale) {}

    std::shared_ptr<WindowHandle> window() override { return m_window; }
    TextureId load_texture(std::string_view, const Picture& picture) override {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(picture.width),
                     static_cast<GLsizei>(picture.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     picture.rgba.empty() ? nullptr : picture.rgba.data());
        return texture;
    }
    void apply_theme() override {
        m_themed = true;
        desktop::apply_theme(m_scale);
    }

    /// The theme again after the scale changed, when the application set one.
    void rescale(float scale) {
        m_scale = scale;
        if (m_themed) desktop::apply_theme(scale);
    }

private:
    std::shared_ptr<QueuedWindow> m_window;
    float m_scale;
    bool m_themed = false;
};

/// The mouse buttons the toolkit knows of.
constexpr std::size_t k_mouse_buttons = sizeof(ImGuiIO::MouseDown) / sizeof(ImGuiIO::MouseDown[0]);

/// A mouse button pressed or released, where the pointer was then.
struct MouseButtonEvent {
    int button = 0;
    bool down = false;
    double x = 0;
    double y = 0;
};

/// Input and window events seen by the callbacks since the last frame.
struct Activity {
    bool input = false;
    bool rescaled = false;
    /// Keys pressed since the last frame, and those of them already released again.
    std::vector<int> pressed;
    std::vector<int> quick;
    /// The modifiers held as those keys went down: the frame that sees them down sees these too.
    int press_mods = 0;
    /// Mouse buttons pressed and released, not yet handed to the toolkit.
    std::deque<MouseButtonEvent> clicks;
    /// Where the last pointer motion went, in the order of the events (asking the system for
    /// the pointer tells where it is now, past events still waiting).
    std::optional<std::pair<double, double>> pointer;
};

Activity& activity_of(GLFWwindow* window) { return *static_cast<Activity*>(glfwGetWindowUserPointer(window)); }

/// Installed before the toolkit's own callbacks, which call them in turn.
void watch_activity(GLFWwindow* window) {
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
        activity_of(w).input = true;
        activity_of(w).pointer = std::pair{x, y};
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        Activity& activity = activity_of(w);
        activity.input = true;
        if (button < 0 || button >= static_cast<int>(k_mouse_buttons)) return;
        if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
        if (!activity.pointer) {
            double x = 0;
            double y = 0;
            glfwGetCursorPos(w, &x, &y);
            activity.pointer = std::pair{x, y};
        }
        activity.clicks.push_back({button, action == GLFW_PRESS, activity.pointer->first, activity.pointer->second});
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { activity_of(w).input = true; });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
        Activity& activity = activity_of(w);
        activity.input = true;
        if (key < 0) return;
        if (action == GLFW_PRESS) {
            activity.pressed.push_back(key);
            activity.press_mods |= mods;
        } else if (action == GLFW_RELEASE && std::ranges::find(activity.pressed, key) != activity.pressed.end()) {
            activity.quick.push_back(key);
        }
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { activity_of(w).input = true; });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { activity_of(w).input = true; });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { activity_of(w).input = true; });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { activity_of(w).input = true; });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { activity_of(w).input = true; });
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { activity_of(w).input = true; });
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) {
        activity_of(w).input = true;
        activity_of(w).rescaled = true;
    });
}

float content_scale(GLFWwindow* window) {
    float x = 1;
    float y = 1;
    glfwGetWindowContentScale(window, &x, &y);
    return std::max(0.5F, std::max(x, y));
}

void set_size_limits(GLFWwindow* window, const WindowOptions& options, float scale) {
    glfwSetWindowSizeLimits(window, static_cast<int>(static_cast<float>(options.min_width) * scale),
                            static_cast<int>(static_cast<float>(options.min_height) * scale), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
}

/// Builds the atlas and hands it to the renderer: the first time with the renderer's other
/// objects, later in place of the old texture.
void upload_fonts(FontSet& fonts, bool first) {
    ImGuiIO& io = ImGui::GetIO();
    fonts.rebuild(*io.Fonts);
    io.FontDefault = fonts.font({});
    if (first) {
        ImGui_ImplOpenGL3_CreateDeviceObjects();
    } else {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    // On the graphics side now; the atlas keeps only what drawing needs.
    io.Fonts->ClearTexData();
}

/// Test runs name a file through BRIMVALE_WIDGET_MAP; each drawn frame then lists there where
/// its labelled widgets are ("kind<TAB>x<TAB>y<TAB>width<TAB>height<TAB>label" lines), so that
/// a test can click them.
class WidgetMap {
public:
    WidgetMap() {
        if (const char* path = std::getenv("BRIMVALE_WIDGET_MAP"); path != nullptr && *path != '\0') m_path = path;
    }
    [[nodiscard]] bool enabled() const { return m_path.has_value(); }
    void write(const std::vector<DrawnWidget>& widgets) {
        if (!m_path || widgets == m_last) return;
        m_last = widgets;
        std::string text;
        for (const DrawnWidget& w : widgets) {
            text += w.kind + '\t' + std::to_string(static_cast<int>(w.x)) + '\t' + std::to_string(static_cast<int>(w.y)) +
                    '\t' + std::to_string(static_cast<int>(w.width)) + '\t' + std::to_string(static_cast<int>(w.height)) +
                    '\t' + w.label + '\n';
        }
        // A test that reads too early just reads again.
        (void)base::write_file_atomic(*m_path, text, m_path->string() + ".tmp");
    }

private:
    std::optional<std::filesystem::path> m_path;
    std::vector<DrawnWidget> m_last;
};

/// The event loop and its frames.
class Shell {
public:
    Shell(GLFWwindow* window, const WindowOptions& options, float scale)
        : m_window(window),
          m_options(options),
          m_handle(std::make_shared<QueuedWindow>()),
          m_context(m_handle, scale),
          m_fonts(system_font_source(), scale),
          m_ui(m_fonts) {
        m_ui.record_widgets(m_widget_map.enabled());
    }

    void run(const AppFactory& factory) {
        upload_fonts(m_fonts, true);
        m_app = factory(m_context);
        m_handle->attach();
        m_due = Clock::now();
        m_after_input = k_frames_after_input;
        while (!m_done) {
            const Clock::time_point now = Clock::now();
            if (!m_due) {
                glfwWaitEvents();
            } else if (*m_due > now) {
                glfwWaitEventsTimeout(std::chrono::duration<double>(*m_due - now).count());
            } else {
                glfwPollEvents();
            }
            apply(m_handle->take());
            if (m_activity.input) {
                m_activity.input = false;
                m_after_input = k_frames_after_input;
                wake_by(Clock::now());
            }
            if (m_due && *m_due <= Clock::now()) frame(Clock::now());
        }
        m_handle->detach();
        // The application goes first: it may hold the tray and the window's textures.
        m_app.reset();
    }

    Activity* activity() { return &m_activity; }

private:
    void wake_by(Clock::time_point by) { m_due = m_due ? std::min(*m_due, by) : by; }

    void apply(const Requests& requests) {
        if (requests.hide) glfwHideWindow(m_window);
        // Restoring maps a minimised window again and waits until it shows; showing does the same
        // for a hidden one. Each is asked only of a window in that state: GLFW's wait never ends
        // on an X11 window that is mapped already while other events are queued.
        if (requests.restore && minimised()) glfwRestoreWindow(m_window);
        if (requests.show && glfwGetWindowAttrib(m_window, GLFW_VISIBLE) == 0) glfwShowWindow(m_window);
        if (requests.focus) glfwFocusWindow(m_window);
        if (requests.close) m_close_asked = true;
        if (requests.show || requests.hide || requests.restore || requests.focus || requests.close) {
            m_after_input = k_frames_after_input;
            wake_by(Clock::now());
        }
        if (requests.frame_by) wake_by(*requests.frame_by);
    }

    [[nodiscard]] bool minimised() const {
        if (glfwGetWindowAttrib(m_window, GLFW_ICONIFIED) == 0) return false;
#if defined(_WIN32)
        return true;
#else
        // An X11 window manager unmaps what it minimises; one that is mapped is not minimised,
        // whatever its last window-manager state says.
        return glfwGetWindowAttrib(m_window, GLFW_VISIBLE) == 0;
#endif
    }

    /// Shown and not minimised (a minimised window has no framebuffer on some systems, and is
    /// unmapped on others).
    [[nodiscard]] bool drawable() const {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(m_window, &width, &height);
        return glfwGetWindowAttrib(m_window, GLFW_VISIBLE) != 0 && !minimised() && width > 0 && height > 0;
    }

    void frame(Clock::time_point now) {
        m_due.reset();
        if (m_activity.rescaled) rescale();
        const bool close = m_close_asked || glfwWindowShouldClose(m_window) != 0;
        m_close_asked = false;
        if (drawable()) {
            draw(now, close);
        } else {
            // A hidden window keeps its application running, at the pace the application asks.
            drop_clicks();
            ShellFrame frame(m_hidden_ui, close);
            m_app->update(frame);
            finish(frame, now);
        }
    }

    /// The toolkit sees only whether a key is down at each frame, so a key pressed and released
    /// between two frames (a slow frame, a quick keystroke) would be lost: it is held down for
    /// one frame and released at the next.
    void hold_quick_keys() {
        ImGuiIO& io = ImGui::GetIO();
        const auto known = [&](int key) { return key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)); };
        for (const int key : m_held) {
            if (known(key) && glfwGetKey(m_window, key) != GLFW_PRESS) io.KeysDown[key] = false;
        }
        m_held = std::exchange(m_activity.quick, {});
        for (const int key : m_held) {
            if (known(key)) io.KeysDown[key] = true;
        }
        m_activity.pressed.clear();
        // The backend takes the modifiers from the keys down at the last event: a Shift+Tab whose
        // Shift went up before the frame (Wine often delivers it so) would reach it as a bare Tab.
        const int mods = std::exchange(m_activity.press_mods, 0);
        io.KeyCtrl = io.KeyCtrl || (mods & GLFW_MOD_CONTROL) != 0;
        io.KeyShift = io.KeyShift || (mods & GLFW_MOD_SHIFT) != 0;
        io.KeyAlt = io.KeyAlt || (mods & GLFW_MOD_ALT) != 0;
    }

    /// The toolkit reads the mouse's buttons and place only when a frame begins, so the presses
    /// and releases between two frames would merge: two clicks became one where the pointer is
    /// at the end, and a click after a press that the last frame saw became part of one long
    /// press. They are handed over one a frame, each where it happened.
    void hand_over_clicks() {
        ImGuiIO& io = ImGui::GetIO();
        if (!m_activity.clicks.empty()) {
            const MouseButtonEvent event = m_activity.clicks.front();
            m_activity.clicks.pop_front();
            m_buttons.at(static_cast<std::size_t>(event.button)) = event.down;
            io.MousePos = ImVec2(static_cast<float>(event.x), static_cast<float>(event.y));
            m_after_input = k_frames_after_input;
            if (!m_activity.clicks.empty()) wake_by(Clock::now());
        }
        for (std::size_t i = 0; i < m_buttons.size(); ++i) io.MouseDown[i] = m_buttons[i];
    }

    /// A hidden window drops what was clicked on it before it hid.
    void drop_clicks() {
        m_activity.clicks.clear();
        for (std::size_t i = 0; i < m_buttons.size(); ++i) {
            m_buttons[i] = glfwGetMouseButton(m_window, static_cast<int>(i)) == GLFW_PRESS;
        }
    }

    void draw(Clock::time_point now, bool close) {
        if (m_fonts.needs_rebuild()) upload_fonts(m_fonts, false);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        hold_quick_keys();
        hand_over_clicks();
        ImGui::NewFrame();
        ShellFrame frame(m_ui, close);
        m_ui.begin_frame();
        m_app->update(frame);
        m_ui.end_frame();
        ImGui::Render();
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(m_window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(14 / 255.0F, 43 / 255.0F, 41 / 255.0F, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(m_window);
        // A face or glyph that was missing, or a layout that moved, is drawn right in the next
        // frame, at once; the widget list waits for that.
        const bool settled = !m_fonts.needs_rebuild() && !m_ui.unsettled();
        if (settled) m_widget_map.write(m_ui.widgets());
        if (!settled || m_after_input > 0) wake_by(Clock::now());
        if (m_after_input > 0) --m_after_input;
        if (m_ui.animating()) wake_by(now + k_animation_frame);
        if (ImGui::GetIO().WantTextInput) wake_by(now + k_caret_frame);
        finish(frame, now);
    }

    void finish(const ShellFrame& frame, Clock::time_point now) {
        if (frame.closes()) {
            m_done = true;
            return;
        }
        glfwSetWindowShouldClose(m_window, GLFW_FALSE);
        if (frame.within()) wake_by(now + *frame.within());
    }

    void rescale() {
        m_activity.rescaled = false;
        const float scale = content_scale(m_window);
        if (scale == m_fonts.scale()) return;
        m_fonts.set_scale(scale);
        m_context.rescale(scale);
        set_size_limits(m_window, m_options, scale);
    }

    GLFWwindow* m_window;
    const WindowOptions& m_options;
    std::shared_ptr<QueuedWindow> m_handle;
    GlfwContext m_context;
    FontSet m_fonts;
    ImGuiUi m_ui;
    HiddenUi m_hidden_ui;
    WidgetMap m_widget_map;
    std::unique_ptr<ShellApp> m_app;
    Activity m_activity;
    std::vector<int> m_held;  // quick keys held down for the current frame
    std::array<bool, k_mouse_buttons> m_buttons{};  // as the toolkit was told
    std::optional<Clock::time_point> m_due;
    int m_after_input = 0;
    bool m_close_asked = false;
    bool m_done = false;
};

GLFWwindow* create_window(const WindowOptions& options) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) return nullptr;
    if (options.icon && !options.icon->rgba.empty()) {
        // GLFW copies the pixels; it only reads them.
        GLFWimage image{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                        const_cast<unsigned char*>(options.icon->rgba.data())};
        glfwSetWindowIcon(window, 1, &image);
    }
    return window;
}

}  // namespace

std::expected<void, std::string> run_shell(const WindowOptions& options, const AppFactory& factory) {
    glfwSetErrorCallback(note_glfw_error);
    if (glfwInit() == GLFW_FALSE) {
        return std::unexpected(last_glfw_error("the window system cannot be reached"));
    }
    GLFWwindow* window = create_window(options);
    if (window == nullptr) {
        std::string error = last_glfw_error("the window cannot be created");
        glfwTerminate();
        return std::unexpected(std::move(error));
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    const float scale = content_scale(window);
    set_size_limits(window, options, scale);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Nothing of the window is kept between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    {
        Shell shell(window, options, scale);
        glfwSetWindowUserPointer(window, shell.activity());
        watch_activity(window);
        ImGui_ImplGlfw_InitForOpenGL(window, true);
        ImGui_ImplOpenGL3_Init("#version 130");
        shell.run(factory);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return {};
}

}  // namespace brimvale::desktop
