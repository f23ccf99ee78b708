#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/fonts.h"
#include "desktop/ui.h"

struct ImFont;

namespace brimvale::desktop {

/// `text` with line feeds in place of the blanks where it wraps at `width` pixels in `font`, so
/// that lines break between words only (never after a dot inside "brimvale.app"); a word wider
/// than the line stays whole on a line of its own.
[[nodiscard]] std::string wrap_at_blanks(ImFont* font, std::string_view text, float width);

/// Whether an item may wrap over several lines (texts) or keeps its size.
enum class ItemFlow : std::uint8_t { Whole, Wraps };

/// Where a row's next item goes.
enum class RowPlace : std::uint8_t { Beside, WrapBeside, NextLine };

/// A row's current line, in pixels.
struct RowLine {
    /// Something stands on the line and the next item may go beside it.
    bool open = false;
    /// Where an item beside the last one starts.
    float beside = 0;
    float left = 0;
    float right = 0;
};

/// Where an item `width` pixels wide goes in a row: beside the last one when it fits there
/// whole; a text that does not, with `RowWrap::Beside`, wraps beside it while that leaves half
/// the line or more; otherwise on the next line.
[[nodiscard]] RowPlace place_in_row(const RowLine& line, float width, ItemFlow flow, RowWrap wrap);

/// The window's look at `scale` pixels per point: the toolkit's dark theme in the palette's colours.
void apply_theme(float scale);

/// Where a labelled thing was drawn, in window pixels.
struct DrawnWidget {
    std::string kind;
    std::string label;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const DrawnWidget&, const DrawnWidget&) = default;
};

/// `Ui` drawn with Dear ImGui, between the toolkit's NewFrame and Render, inside the one
/// full-window host that `begin_frame` opens.
class ImGuiUi final : public Ui {
public:
    explicit ImGuiUi(FontSet& fonts);

    /// Opens the host window over the whole window; `end_frame` closes it.
    void begin_frame();
    void end_frame();
    /// Something animates (a spinner): the next frame should come soon.
    [[nodiscard]] bool animating() const { return m_animating; }
    /// The layout moved since the frame before (a row's line or group changed size): the next
    /// frame, drawn with the new sizes, should come at once.
    [[nodiscard]] bool unsettled() const { return m_unsettled; }
    /// What the last frame drew with a label, when `record_widgets` is on.
    [[nodiscard]] const std::vector<DrawnWidget>& widgets() const { return m_widgets; }
    void record_widgets(bool on) { m_record = on; }

    void text(std::string_view text, const TextStyle& style) override;
    void dot_row(Rgb dot, std::string_view text, const TextStyle& style) override;
    bool button(std::string_view label, bool enabled) override;
    bool primary_button(std::string_view label, bool enabled) override;
    std::optional<bool> checkbox(std::string_view label, bool value, bool enabled) override;
    FieldResult text_field(std::string_view id, std::string& value, float width) override;
    void screen(std::string_view name) override;
    void default_focus() override;
    bool escape_pressed() override { return m_keys.escape; }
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
    enum class Layout : std::uint8_t { Stack, Row };
    struct Level {
        Layout layout = Layout::Stack;
        RowWrap wrap = RowWrap::Beside;
        /// The right edge of the content, in screen pixels.
        float right = 0;
        bool first = true;
        /// The item before took the rest of its line: the next one starts a new line.
        bool line_full = false;
        // A row's current line: its index, where it starts and how tall it is so far.
        std::size_t row = 0;
        std::size_t line = 0;
        float line_left = 0;
        float line_top = 0;
        float line_height = 0;
    };
    enum class Fit : std::uint8_t { SameLine, NewLine, Wrap };
    /// The keys of this frame that move the focus or use the focused control.
    struct Keys {
        bool next = false;
        bool previous = false;
        bool enter = false;
        bool space = false;
        bool escape = false;
    };
    /// Whether Enter on a control clicks it (a button, a section) or goes to the screen's main
    /// action (a box).
    enum class OnEnter : std::uint8_t { Clicks, MainAction };
    /// The next control in drawing order: its place in the focus order, or -1 when it cannot
    /// take the focus (disabled, or outside the dialog that shows).
    int take_control(bool enabled, OnEnter on_enter);
    [[nodiscard]] bool focused(int control) const { return control >= 0 && control == m_focus; }
    /// The keys click `control` this frame: Space when it has the focus, Enter when it has the
    /// focus with its outline shown and takes Enter, or when it is the main action and Enter
    /// does not stay with the focused control.
    [[nodiscard]] bool pressed(int control) const;
    /// After a control's item: a click on it moves the focus there; the focused one gets its
    /// outline and is scrolled into view when the focus just moved to it.
    void after_control(int control, std::string_view label);
    void read_keys();
    /// Tab and the arrows: the focus to the next or the previous control of the frame before.
    void move_focus();
    [[nodiscard]] float px(float points) const;
    [[nodiscard]] ImFont* font(const TextStyle& style);
    /// Places the next item of `width` pixels: in a row as `place_in_row` says, else on a line
    /// of its own.
    Fit place(float width, ItemFlow flow = ItemFlow::Whole);
    /// In a row, moves the item about to be drawn down to the middle of its line, as tall as the
    /// line was a frame ago.
    void align(float height);
    /// After an item: a row's line grows to hold it.
    void placed();
    /// Starts a thing that takes the whole width on a line of its own.
    void place_block();
    /// Puts the cursor below a row's current line.
    static void end_line(const Level& level);
    void note(std::string_view kind, std::string_view label);
    void draw_text(std::string_view text, const TextStyle& style);
    void outline_hovered();
    /// A row or column: inside a row a group beside what came before, elsewhere a new level.
    void group(Layout layout, const std::function<void()>& body, RowWrap wrap = RowWrap::Beside);
    /// After an item: `placed`, and its place in the widget list.
    void done(std::string_view kind, std::string_view label);
    /// Runs `body` one level down, in `layout`, with content up to `right`.
    void nest(Layout layout, float right, const std::function<void()>& body);
    [[nodiscard]] float window_right() const;
    [[nodiscard]] std::string child_id(std::string_view kind);

    FontSet& m_fonts;
    std::vector<Level> m_levels;
    bool m_animating = false;
    bool m_unsettled = false;
    bool m_record = false;
    std::vector<DrawnWidget> m_widgets;
    /// Groups in rows and the lines of rows as measured in the frame before, by their order in
    /// the frame: the next frame lays out with them.
    std::vector<float> m_column_widths;
    std::vector<float> m_next_column_widths;
    std::vector<std::vector<float>> m_line_heights;
    std::vector<std::vector<float>> m_next_line_heights;
    /// The content heights of the scroll boxes, by their order in the frame.
    std::vector<float> m_box_heights;
    std::vector<float> m_next_box_heights;
    int m_children = 0;
    std::set<std::string, std::less<>> m_modals;
    std::set<std::string, std::less<>> m_modals_drawn;
    Keys m_keys;
    /// The focused control by its place in the order; -1 for none.
    int m_focus = -1;
    /// Whether the outline shows: after a key moved the focus, until the next click.
    bool m_focus_visible = false;
    bool m_focus_moved = false;
    int m_controls = 0;
    int m_last_controls = 0;
    /// The place of the control drawn last; -1 when it could not take the focus.
    int m_last_control = -1;
    /// Whether each control of this frame and of the frame before takes Enter, by its place.
    std::vector<bool> m_takes_enter;
    std::vector<bool> m_last_takes_enter;
    /// The control that `default_focus` marked first in this frame and in the frame before.
    int m_main_action = -1;
    int m_last_main_action = -1;
    /// The control that Enter clicks this frame; -1 for none.
    int m_enter_target = -1;
    /// The screen `screen` named last.
    std::string m_screen;
    bool m_in_modal = false;
    /// A dialog showed in the frame before: only its controls take the focus.
    bool m_modal_shown = false;
};

/// `Ui` for a hidden window: draws nothing, clicks nothing; containers still run their content.
class HiddenUi final : public Ui {
public:
    void text(std::string_view, const TextStyle&) override {}
    void dot_row(Rgb, std::string_view, const TextStyle&) override {}
    bool button(std::string_view, bool) override { return false; }
    bool primary_button(std::string_view, bool) override { return false; }
    std::optional<bool> checkbox(std::string_view, bool, bool) override { return std::nullopt; }
    FieldResult text_field(std::string_view, std::string&, float) override { return {}; }
    void screen(std::string_view) override {}
    void default_focus() override {}
    bool escape_pressed() override { return false; }
    void spinner() override {}
    void image(TextureId, float, float) override {}
    void space(float) override {}
    void separator() override {}
    void row(const std::function<void()>& body, RowWrap) override { body(); }
    void column(const std::function<void()>& body) override { body(); }
    void card(const std::function<void()>& body) override { body(); }
    void collapsing(std::string_view, const std::function<void()>&) override {}
    void scroll_area(const std::function<void()>& body) override { body(); }
    void scroll_box(float, const std::function<void()>& body) override { body(); }
    void modal(std::string_view, const std::function<void()>& body) override { body(); }
    void top_bar(const std::function<void()>& body) override { body(); }
    void central_panel(const std::function<void()>& body) override { body(); }
};

}  // namespace brimvale::desktop
