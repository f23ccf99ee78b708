#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brimvale::desktop {

/// An opaque colour.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// The window's palette.
namespace palette {
inline constexpr Rgb panel{14, 43, 41};
inline constexpr Rgb card{18, 50, 47};
inline constexpr Rgb border{43, 86, 81};
inline constexpr Rgb text{255, 243, 223};
inline constexpr Rgb green{127, 224, 181};
inline constexpr Rgb orange{255, 154, 87};
inline constexpr Rgb red{229, 72, 77};
inline constexpr Rgb muted{195, 214, 207};
inline constexpr Rgb accent_fill{255, 138, 61};
inline constexpr Rgb accent_text{14, 43, 41};
inline constexpr Rgb widget_fill{26, 64, 60};
inline constexpr Rgb outline{255, 184, 134};
inline constexpr Rgb deep{11, 35, 33};
}  // namespace palette

enum class TextSize : std::uint8_t {
    Body,
    Small,
    Heading,
    /// The "Ready" line of the wizard.
    Large,
    /// The device code.
    Code,
};

/// How a text is drawn; the default is body text in the theme's text colour.
struct TextStyle {
    std::optional<Rgb> color = std::nullopt;
    bool strong = false;
    TextSize size = TextSize::Body;
    bool monospace = false;
};

/// Body text in the palette's muted colour.
[[nodiscard]] inline TextStyle muted_text() { return TextStyle{.color = palette::muted}; }

/// What a text field did this frame: its text changed, or Enter was pressed in it.
struct FieldResult {
    bool changed = false;
    bool submitted = false;
    explicit operator bool() const { return changed; }
};

/// How a row places an item that does not fit beside the one before it.
enum class RowWrap : std::uint8_t {
    /// A text wraps beside it while it has half the line or more, so that a spinner or a short
    /// label is not left alone on its line; anything else starts the next line.
    Beside,
    /// It starts the next line, where a text wraps at the row's full width: a pair such as a
    /// title and its detail keeps one shape whatever the title's length.
    Below,
};

/// A picture the window has loaded.
using TextureId = std::uint64_t;

/// What the views draw with: one immediate-mode frame at a time, always on the GUI thread.
/// The window draws it with the GUI toolkit; tests record it. Containers take their content as
/// a function that is called at once (or not, for a closed section).
///
/// The keyboard reaches every enabled control: Tab and the down arrow move the focus to the
/// next one in drawing order, Shift+Tab and the up arrow to the one before (only a dialog's own
/// while a dialog shows), and the focused control shows an outline; a click moves the focus to
/// what it clicked, without the outline. Space clicks the focused button, ticks the focused box
/// or opens the focused section; Enter does so for a button or section whose outline shows, and
/// otherwise (a box, a control last clicked, nothing focused) clicks the screen's main action
/// (`default_focus`). In a text field Enter submits it.
class Ui {
public:
    virtual ~Ui() = default;

    virtual void text(std::string_view text, const TextStyle& style = {}) = 0;
    /// A filled circle in `dot` (radius 5, centred in a 10 by 18 slot), then the text.
    virtual void dot_row(Rgb dot, std::string_view text, const TextStyle& style = {}) = 0;
    /// A plain button; true on the frame it is clicked. A disabled one is greyed out.
    virtual bool button(std::string_view label, bool enabled = true) = 0;
    /// The accent button: strong dark text on the accent fill, at least 32 points high.
    virtual bool primary_button(std::string_view label, bool enabled = true) = 0;
    /// The new value on the frame the box is toggled.
    virtual std::optional<bool> checkbox(std::string_view label, bool value, bool enabled = true) = 0;
    /// A one-line text field of `width` points editing `value`.
    virtual FieldResult text_field(std::string_view id, std::string& value, float width) = 0;
    /// Names the screen this frame shows (a wizard step, the status screen). When it is not the
    /// frame before's, the focus leaves its control, whose place in the order another control
    /// now holds: it goes to the screen's main action, with its outline shown, else to none, so
    /// that Tab starts at the first control.
    virtual void screen(std::string_view name) = 0;
    /// The control drawn last, when enabled, is the screen's main action: the focus goes there,
    /// with its outline shown, as its screen opens or as it comes enabled while nothing has the
    /// focus, and Enter clicks it where Enter does not stay with the focused control. Of several
    /// marked in a frame, the first enabled one.
    virtual void default_focus() = 0;
    /// Escape was pressed this frame (and no text field took it).
    [[nodiscard]] virtual bool escape_pressed() = 0;
    virtual void spinner() = 0;
    virtual void image(TextureId texture, float width, float height) = 0;
    virtual void space(float points) = 0;
    virtual void separator() = 0;

    /// Lays out what `body` draws side by side, wrapping onto a new line where the width ends
    /// as `wrap` says.
    virtual void row(const std::function<void()>& body, RowWrap wrap = RowWrap::Beside) = 0;
    /// Stacks what `body` draws (inside a row: one column).
    virtual void column(const std::function<void()>& body) = 0;
    /// A framed box of the full available width: card background, 1-point border, corner radius
    /// 10, inner margin 14.
    virtual void card(const std::function<void()>& body) = 0;
    /// A section that is closed until opened; `body` runs only while it is open.
    virtual void collapsing(std::string_view title, const std::function<void()>& body) = 0;
    /// A vertical scroll area filling the rest of its container.
    virtual void scroll_area(const std::function<void()>& body) = 0;
    /// A vertical scroll area of the full available width, as tall as its content up to
    /// `max_share` of the window's height.
    virtual void scroll_box(float max_share, const std::function<void()>& body) = 0;
    /// A modal dialog over the dimmed, inert window; only its own controls respond.
    virtual void modal(std::string_view id, const std::function<void()>& body) = 0;
    /// The bar across the top of the window (fill `card`, margins 20 by 8, a separator below).
    virtual void top_bar(const std::function<void()>& body) = 0;
    /// The rest of the window (fill `panel`, margins 20).
    virtual void central_panel(const std::function<void()>& body) = 0;
};

}  // namespace brimvale::desktop
