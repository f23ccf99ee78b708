#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell.h"
#include "desktop/ui.h"

namespace brimvale::desktop::testing {

/// One thing a frame drew.
struct Drawn {
    /// "text", "dot", "button", "primary", "checkbox", "field", "spinner", "image", "space",
    /// "separator", or a container: "row", "column", "card", "section", "scroll", "scrollbox", "modal", "bar",
    /// "panel".
    std::string kind = {};
    std::string text = {};
    std::optional<Rgb> color = {};
    bool strong = false;
    TextSize size = TextSize::Body;
    bool monospace = false;
    bool enabled = true;
    /// A checkbox's value as drawn.
    std::optional<bool> checked = {};
    /// How many containers hold it.
    int depth = 0;
};

/// A `Ui` that keeps what each frame drew and plays clicks, ticks and typing back by label.
class RecordingUi final : public Ui {
public:
    /// Forgets the last frame.
    void begin_frame();
    [[nodiscard]] const std::vector<Drawn>& drawn() const { return m_drawn; }

    /// The next frame's enabled button or checkbox with this label is clicked (a checkbox toggles).
    void click(std::string label);
    /// The next frame's text field with this id gets this text.
    void type(std::string id, std::string text);
    /// The next frame's text field with this id reports Enter.
    void submit(std::string id);
    /// The next frame reports Escape.
    void press_escape() { m_escape_next = true; }
    /// Sections with this title are open from now on.
    void open_section(std::string title);

    /// The first item with this text (and kind, when given).
    [[nodiscard]] const Drawn* find(std::string_view text, std::string_view kind = {}) const;
    /// What the `index`-th container of this kind ("card", "row", ...) holds, at any depth.
    [[nodiscard]] std::vector<Drawn> within(std::string_view kind, std::size_t index) const;
    /// Every text, button label and row text in drawing order.
    [[nodiscard]] std::vector<std::string> texts() const;
    /// The screen the last frame named, and the control it marked as where the focus goes
    /// when that screen opens (none when it marked none, or a disabled one).
    [[nodiscard]] const std::string& shown_screen() const { return m_screen; }
    [[nodiscard]] const std::optional<std::string>& default_focused() const { return m_default_focus; }
    /// Whether a click asked for is still waiting for its label.
    [[nodiscard]] bool click_pending() const { return !m_clicks.empty(); }

    void text(std::string_view text, const TextStyle& style) override;
    void dot_row(Rgb dot, std::string_view text, const TextStyle& style) override;
    bool button(std::string_view label, bool enabled) override;
    bool primary_button(std::string_view label, bool enabled) override;
    std::optional<bool> checkbox(std::string_view label, bool value, bool enabled) override;
    FieldResult text_field(std::string_view id, std::string& value, float width) override;
    void screen(std::string_view name) override { m_screen = name; }
    void default_focus() override;
    bool escape_pressed() override { return m_escape; }
    void spinner() override;
    void image(TextureId texture, float width, float height) override;
    void space(float points) override;
    void separator() override;
    void row(const std::function<void()>& body, RowWrap wrap) override;
    void column(const std::function<void()>& body) override;
    void card(const std::function<void()>& body) override;
    void collapsing(std::string_view title, const std::function<void()>& body) override;
    void scroll_area(const std::function<void()>& body) override;
    void scroll_box(float max_share, const std::function<void()>& body) override;
    void modal(std::string_view id, const std::function<void()>& body) override;
    void top_bar(const std::function<void()>& body) override;
    void central_panel(const std::function<void()>& body) override;

private:
    Drawn& add(std::string kind, std::string_view text);
    /// `add` for a control, which `default_focus` may mark.
    Drawn& add_control(std::string kind, std::string_view text, bool enabled);
    bool take_click(std::string_view label, bool enabled);
    void container(std::string kind, std::string_view text, const std::function<void()>& body);

    std::vector<Drawn> m_drawn;
    std::vector<std::string> m_clicks;
    std::map<std::string, std::string, std::less<>> m_typed;
    std::set<std::string, std::less<>> m_open;
    std::set<std::string, std::less<>> m_submitted;
    std::string m_screen;
    std::optional<std::string> m_last_control;
    std::optional<std::string> m_default_focus;
    bool m_escape = false;
    bool m_escape_next = false;
    int m_depth = 0;
};

/// The window requests an application made, in order: "show", "hide", "restore", "focus",
/// "repaint", "close".
class RecordingWindow final : public WindowHandle {
public:
    void show() override { note("show"); }
    void hide() override { note("hide"); }
    void restore() override { note("restore"); }
    void focus() override { note("focus"); }
    void request_repaint(std::chrono::milliseconds) override { note("repaint"); }
    void close() override { note("close"); }

    [[nodiscard]] std::vector<std::string> requests() const;
    void clear();

private:
    void note(std::string request);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

/// One frame: a recording and the close request of the window.
class FakeFrame final : public Frame {
public:
    explicit FakeFrame(RecordingUi& ui) : m_ui(ui) {}
    Ui& ui() override { return m_ui; }
    bool close_requested() const override { return close_asked; }
    void cancel_close() override { close_cancelled = true; }
    void request_frame_within(std::chrono::milliseconds within) override {
        if (!next_frame || within < *next_frame) next_frame = within;
    }

    bool close_asked = false;
    bool close_cancelled = false;
    std::optional<std::chrono::milliseconds> next_frame;

private:
    RecordingUi& m_ui;
};

class FakeShellContext final : public ShellContext {
public:
    std::shared_ptr<WindowHandle> window() override { return handle; }
    TextureId load_texture(std::string_view name, const Picture&) override {
        textures.emplace_back(name);
        return textures.size();
    }
    void apply_theme() override { ++themes; }

    std::shared_ptr<RecordingWindow> handle = std::make_shared<RecordingWindow>();
    std::vector<std::string> textures;
    int themes = 0;
};

}  // namespace brimvale::desktop::testing
