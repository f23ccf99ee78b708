/*
 * Draws the application's widgets with Dear ImGui, laying them out in rows and stacks and moving
 * one keyboard focus through them. `begin_frame` reads the keys and opens a window over the whole
 * viewport, the widget calls follow, and `end_frame` closes it and hands this frame's records to
 * the next. A stack of levels holds the layout and right edge in force: an ordinary item asks
 * `place` for its spot, centres itself with `align`, draws, and reports to `done`. Controls are
 * numbered in drawing order, and the focus and Enter's target are such numbers. Sizes known only
 * after drawing are used one frame later, and `m_unsettled` tells when they changed.
 */
#include "desktop/imgui_ui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

namespace brimvale::desktop {
namespace {

/// The seed of the modal dialogs' identifiers, so that a dialog is the same wherever it is drawn.
constexpr ImGuiID k_modal_seed = 0x6272696dU;

/// Sizes a frame apart that differ by less than this are the same: an item's size comes from its
/// corners' screen positions, whose rounding moves with where the item sits.
constexpr float k_layout_tolerance = 0.05F;

// Lists of different lengths are never the same, so an item that comes or goes counts as a change
// too.
bool same_sizes(const std::vector<float>& a, const std::vector<float>& b) {
    return std::ranges::equal(a, b, [](float x, float y) { return std::abs(x - y) < k_layout_tolerance; });
}

bool same_sizes(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return same_sizes(x, y); });
}

ImVec4 color(Rgb rgb, float alpha = 1) {
    return ImVec4(static_cast<float>(rgb.r) / 255.0F, static_cast<float>(rgb.g) / 255.0F,
                  static_cast<float>(rgb.b) / 255.0F, alpha);
}

// `GetColorU32` also applies the style's overall alpha, so these shapes fade with the widgets
// around them.
ImU32 packed(Rgb rgb, float alpha = 1) { return ImGui::GetColorU32(color(rgb, alpha)); }

/// `rgb` moved towards white by `amount` (0 to 1).
Rgb lighter(Rgb rgb, float amount) {
    const auto mix = [&](std::uint8_t c) {
        // Adds a share of what is missing to 255: 100 with 0.08 gives 100 + 155 * 0.08 = 112.4,
        // stored as 112. An amount of 0 to 1 keeps the result within a byte.
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(c) + (255.0F - static_cast<float>(c)) * amount));
    };
    return {mix(rgb.r), mix(rgb.g), mix(rgb.b)};
}

Rgb darker(Rgb rgb, float amount) {
    const auto mix = [&](std::uint8_t c) {
        // Takes a share off each channel: 100 with 0.12 gives 88.
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(c) * (1.0F - amount)));
    };
    return {mix(rgb.r), mix(rgb.g), mix(rgb.b)};
}

// The width without wrapping; where the text has line breaks, that of its longest line. With no
// face yet, the current font measures, the same one that `draw_text` then draws with.
float text_width(ImFont* font, std::string_view text) {
    if (font == nullptr) return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

/// Where a new line starts in the current window (or group), in screen pixels.
float line_start() {
    // The indent is relative to the window, and ImGui sets it anew inside a group, so the sum
    // holds in both.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x;
}

/// The x of an item put beside the last one.
float beside_last() {
    return ImGui::GetCurrentWindow()->DC.CursorPosPrevLine.x + ImGui::GetStyle().ItemSpacing.x;
}

/// Text wrapping at `right` (screen pixels) for what follows, until `ImGui::PopTextWrapPos`.
void wrap_at(float right) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui takes the wrap position relative to the window's scrolled content: 500 on the screen
    // in an unscrolled window at 100 becomes 400. At least 1, because 0 means the window's edge
    // and a negative value turns wrapping off.
    ImGui::PushTextWrapPos(std::max(1.0F, right - window->Pos.x + window->Scroll.x));
}

FontKey key_of(const TextStyle& style) {
    return FontKey{.size = style.size, .strong = style.strong, .monospace = style.monospace};
}

/// Keeps the next item's top where the cursor is: a space adds only its own height.
void take_back_spacing() { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y); }

}  // namespace

// Turns blanks into line breaks so that lines fit `width`. With room for "aa bb", the text "aa bb
// cc" becomes "aa bb\ncc": at its end the line from 0 is too wide, and the last blank seen, at 5,
// becomes the break. One character replaces another, so the length and the positions still to
// visit stay valid. A word wider than `width` stays whole on its line.
std::string wrap_at_blanks(ImFont* font, std::string_view text, float width) {
    if (font == nullptr) font = ImGui::GetFont();
    std::string out(text);
    const auto too_wide = [&](std::size_t from, std::size_t to) {
        const char* begin = out.data() + from;
        return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, begin, out.data() + to).x > width;
    };
    std::size_t line = 0;
    std::size_t blank = std::string::npos;
    // Runs one past the last character, because the end of the text also ends a word.
    for (std::size_t i = 0; i <= out.size(); ++i) {
        if (i < out.size() && out[i] == '\n') {
            // A break already in the text starts a new line, and a blank from before it must not
            // be used to end that one.
            line = i + 1;
            blank = std::string::npos;
            continue;
        }
        if (i < out.size() && out[i] != ' ') continue;
        // The word that ends here does not fit: the line ends at the blank before it.
        if (blank != std::string::npos && too_wide(line, i)) {
            out[blank] = '\n';
            line = blank + 1;
        }
        // This blank becomes the candidate for the next break, also when the line was just broken
        // at the one before.
        blank = i;
    }
    return out;
}

void apply_theme(float scale) {
    // A fresh style rather than the one in use: `ScaleAllSizes` multiplies what it finds, so a
    // second call on the same style would scale twice. This way a padding of 10 at scale 1.5 is 15
    // however often the theme is applied.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    ImVec4* colors = style.Colors;
    colors[ImGuiCol_Text] = color(palette::text);
    colors[ImGuiCol_TextDisabled] = color(palette::muted, 0.7F);
    colors[ImGuiCol_WindowBg] = color(palette::card);
    // Fully transparent, so a child window shows what lies under it; `central_panel` pushes an
    // opaque colour for its own.
    colors[ImGuiCol_ChildBg] = color(palette::panel, 0);
    colors[ImGuiCol_PopupBg] = color(palette::card);
    colors[ImGuiCol_Border] = color(palette::border);
    colors[ImGuiCol_BorderShadow] = color(palette::deep, 0);
    colors[ImGuiCol_FrameBg] = color(palette::widget_fill);
    colors[ImGuiCol_FrameBgHovered] = color(lighter(palette::widget_fill, 0.08F));
    colors[ImGuiCol_FrameBgActive] = color(palette::deep);
    colors[ImGuiCol_Button] = color(palette::widget_fill);
    colors[ImGuiCol_ButtonHovered] = color(lighter(palette::widget_fill, 0.08F));
    colors[ImGuiCol_ButtonActive] = color(palette::deep);
    colors[ImGuiCol_Header] = color(palette::widget_fill);
    colors[ImGuiCol_HeaderHovered] = color(lighter(palette::widget_fill, 0.08F));
    colors[ImGuiCol_HeaderActive] = color(palette::deep);
    colors[ImGuiCol_CheckMark] = color(palette::orange);
    colors[ImGuiCol_SliderGrab] = color(palette::orange);
    colors[ImGuiCol_SliderGrabActive] = color(palette::outline);
    colors[ImGuiCol_Separator] = color(palette::border);
    colors[ImGuiCol_SeparatorHovered] = color(palette::outline);
    colors[ImGuiCol_SeparatorActive] = color(palette::orange);
    colors[ImGuiCol_ScrollbarBg] = color(palette::deep, 0);
    colors[ImGuiCol_ScrollbarGrab] = color(palette::border);
    colors[ImGuiCol_ScrollbarGrabHovered] = color(lighter(palette::border, 0.15F));
    colors[ImGuiCol_ScrollbarGrabActive] = color(palette::outline);
    colors[ImGuiCol_TitleBg] = color(palette::deep);
    colors[ImGuiCol_TitleBgActive] = color(palette::deep);
    colors[ImGuiCol_TextSelectedBg] = color(palette::orange, 0.35F);
    colors[ImGuiCol_NavHighlight] = color(palette::outline);
    colors[ImGuiCol_ModalWindowDimBg] = color(palette::deep, 0.7F);
    style.WindowPadding = ImVec2(16, 16);
    style.FramePadding = ImVec2(10, 5);
    style.ItemSpacing = ImVec2(8, 6);
    style.ItemInnerSpacing = ImVec2(6, 4);
    style.IndentSpacing = 18;
    style.ScrollbarSize = 12;
    style.WindowRounding = 6;
    style.ChildRounding = 0;
    style.FrameRounding = 6;
    style.PopupRounding = 6;
    style.ScrollbarRounding = 6;
    style.GrabRounding = 6;
    style.TabRounding = 6;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 1;
    style.ChildBorderSize = 0;
    // Comes after all the sizes above, which are in points, and before the style is put in use.
    style.ScaleAllSizes(scale);
    ImGui::GetStyle() = style;
}

ImGuiUi::ImGuiUi(FontSet& fonts) : m_fonts(fonts) {}

// Whole pixels keep edges sharp: 5 points at a scale of 1.25 are 6.25, so 6 pixels.
float ImGuiUi::px(float points) const { return std::round(points * m_fonts.scale()); }

ImFont* ImGuiUi::font(const TextStyle& style) { return m_fonts.font(key_of(style)); }

// ImGui gives the content's edge relative to the window, hence the window's position is added. It
// is the edge of whichever window is current, so inside a child it must be asked after
// `BeginChild`.
float ImGuiUi::window_right() const { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

// The counter is shared by all kinds and starts at 0 in each frame, giving "##scroll0", then
// "##box1". ImGui keeps a child's scroll position under its identifier, so it lasts as long as the
// children are drawn in the same order.
std::string ImGuiUi::child_id(std::string_view kind) {
    return std::string("##") + std::string(kind) + std::to_string(m_children++);
}

namespace {

bool key_pressed(ImGuiKey key, bool repeat) {
    // A key without a mapping has a negative index, which must not reach `IsKeyPressed`.
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, repeat);
}

}  // namespace

// Turns the frame's key presses into moves and clicks before any control is drawn. The numbers it
// works with are therefore those of the frame before: `m_last_controls`, `m_last_takes_enter` and
// `m_last_main_action`.
void ImGuiUi::read_keys() {
    const ImGuiIO& io = ImGui::GetIO();
    // A text field that has the keyboard keeps the arrows, Space, Enter and Escape for itself.
    const bool typing = io.WantTextInput;
    // Tab moves the focus even out of a text field; with Ctrl or Alt held it is left alone.
    const bool tab = key_pressed(ImGuiKey_Tab, true) && !io.KeyCtrl && !io.KeyAlt;
    m_keys = Keys{
        .next = (tab && !io.KeyShift) || (!typing && key_pressed(ImGuiKey_DownArrow, true)),
        .previous = (tab && io.KeyShift) || (!typing && key_pressed(ImGuiKey_UpArrow, true)),
        .enter = !typing && (key_pressed(ImGuiKey_Enter, false) || key_pressed(ImGuiKey_KeyPadEnter, false)),
        .space = !typing && key_pressed(ImGuiKey_Space, false),
        .escape = !typing && key_pressed(ImGuiKey_Escape, false),
    };
    // A dialog that opens or closes starts the order afresh.
    const bool modal = !m_modals.empty();
    if (modal != m_modal_shown) {
        m_modal_shown = modal;
        m_focus = -1;
        m_last_main_action = -1;
    }
    // Before Enter's target is chosen, since a move changes the focus and makes its outline
    // visible.
    move_focus();
    // Enter clicks what the outline shows. On a box, which it would toggle, or on a control the
    // mouse last clicked, where nothing shows, the player means to go on.
    const bool focus_takes_enter = m_focus_visible && m_focus >= 0 &&
                                   static_cast<std::size_t>(m_focus) < m_last_takes_enter.size() &&
                                   m_last_takes_enter[static_cast<std::size_t>(m_focus)];
    // With the outline on button 2, Enter targets 2; with it on a checkbox, the main action. -1
    // stands for no target.
    m_enter_target = !m_keys.enter ? -1 : focus_takes_enter ? m_focus : m_last_main_action;
}

// Steps through the controls of the last frame and wraps at both ends. With three controls, next
// goes from 2 to 0 and previous from 0 to 2; from no focus (-1), next gives 0 and previous 2. When
// both are pressed, next wins.
void ImGuiUi::move_focus() {
    if ((!m_keys.next && !m_keys.previous) || m_last_controls == 0) return;
    if (m_keys.next) {
        m_focus = m_focus + 1 >= m_last_controls ? 0 : m_focus + 1;
    } else {
        m_focus = m_focus <= 0 ? m_last_controls - 1 : m_focus - 1;
    }
    m_focus_visible = true;
    // Kept until the focused control is drawn: `text_field` takes the keyboard on it, and
    // `after_control` scrolls to the control and clears it.
    m_focus_moved = true;
}

// Gives the control the next number, or -1 when it is disabled or lies behind a dialog. Such a
// control uses up no number, so the focus order has no gaps, and `m_takes_enter` grows in step
// with the numbers that index it.
int ImGuiUi::take_control(bool enabled, OnEnter on_enter) {
    m_last_control = !enabled || (m_modal_shown && !m_in_modal) ? -1 : m_controls++;
    if (m_last_control >= 0) m_takes_enter.push_back(on_enter == OnEnter::Clicks);
    return m_last_control;
}

bool ImGuiUi::pressed(int control) const {
    // Without this, a disabled control would be clicked in frames without Enter, where its -1
    // equals the -1 of `m_enter_target`.
    if (control < 0) return false;
    return (focused(control) && m_keys.space) || control == m_enter_target;
}

// Called with the same name in each frame it does nothing; a new name drops the focus, and
// `end_frame` then gives it to the new screen's main action.
void ImGuiUi::screen(std::string_view name) {
    if (name == m_screen) return;
    m_screen = name;
    m_focus = -1;
    // The places of the screen before mean other controls now.
    m_enter_target = -1;
}

// Makes the control drawn last the main action, so it belongs right after that control. The first
// enabled one wins: a disabled control leaves -1, and a later call can still set it.
void ImGuiUi::default_focus() {
    if (m_main_action < 0) m_main_action = m_last_control;
}

// Must follow the control's item at once, with no other item between, because the ImGui queries
// here are about the last item drawn.
void ImGuiUi::after_control(int control, std::string_view label) {
    if (control < 0) return;
    // A mouse click moves the focus without showing it, so Enter still goes to the main action
    // until a key moves the focus.
    if (ImGui::IsItemClicked()) {
        m_focus = control;
        m_focus_visible = false;
    }
    if (!focused(control)) return;
    const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // Once for each move: scrolling in every frame would hold the view on the control and keep the
    // player from scrolling away.
    if (m_focus_moved) {
        m_focus_moved = false;
        ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(), rect);
    }
    if (!m_focus_visible) return;
    const float gap = px(2);
    // The outline lies 2 points outside the item, and its corners are rounder by as much, so that
    // both curves run in parallel.
    ImGui::GetWindowDrawList()->AddRect(ImVec2(rect.Min.x - gap, rect.Min.y - gap), ImVec2(rect.Max.x + gap, rect.Max.y + gap),
                                        packed(palette::outline), ImGui::GetStyle().FrameRounding + gap, 0, px(2));
    if (m_record) {
        m_widgets.push_back(DrawnWidget{"focus", std::string(label), rect.Min.x, rect.Min.y, rect.GetWidth(), rect.GetHeight()});
    }
}

void ImGuiUi::begin_frame() {
    // Ahead of every control, since the controls ask `pressed` while they are drawn.
    read_keys();
    m_controls = 0;
    m_last_control = -1;
    m_takes_enter.clear();
    m_main_action = -1;
    m_levels.clear();
    m_animating = false;
    m_widgets.clear();
    m_children = 0;
    m_next_column_widths.clear();
    m_next_line_heights.clear();
    m_next_box_heights.clear();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    // `Begin` reads these three, and they are popped right after it, so children and dialogs keep
    // the theme's values. Without them the root window would have a margin, a border and round
    // corners.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##brimvale", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoNavFocus);
    ImGui::PopStyleVar(3);
    // The bottom level, a stack up to the window's right edge unless `Level` says otherwise;
    // widgets read `m_levels.back()`, so none can be drawn before this.
    m_levels.push_back(Level{.right = window_right()});
}

void ImGuiUi::end_frame() {
    // A dialog the application no longer draws is closed: only the application closes dialogs.
    for (const std::string& name : m_modals) {
        if (m_modals_drawn.contains(name)) continue;
        // The same seed and name as in `modal`, and so the same identifier, without being inside
        // the dialog.
        const ImGuiID id = ImGui::GetIDWithSeed(name.data(), name.data() + name.size(), k_modal_seed);
        const ImVector<ImGuiPopupData>& open = GImGui->OpenPopupStack;
        for (int level = 0; level < open.Size; ++level) {
            if (open[level].PopupId != id) continue;
            // Closes the dialog and any popup opened above it, which shortens the stack being
            // walked; hence the loop ends here.
            ImGui::ClosePopupToLevel(level, true);
            break;
        }
    }
    // The names drawn now are what the next frame compares with. A moved-from container has no
    // promised content, so it is cleared before reuse.
    m_modals = std::move(m_modals_drawn);
    m_modals_drawn.clear();
    m_last_controls = m_controls;
    m_last_takes_enter = std::move(m_takes_enter);
    m_takes_enter.clear();
    m_last_main_action = m_main_action;
    // Fewer controls than before can leave the focus on a number that no longer exists: 4 with
    // three controls becomes none.
    if (m_focus >= m_controls) m_focus = -1;
    // A move whose control was not drawn is dropped here, before the main action below may ask for
    // a new one.
    m_focus_moved = false;
    // A screen that opens, or whose main action comes enabled while nothing has the focus, has it
    // there: shown, so that the player sees what Enter does, and brought into view by the next
    // frame.
    if (m_focus < 0 && m_main_action >= 0) {
        m_focus = m_main_action;
        m_focus_visible = true;
        m_focus_moved = true;
    }
    ImGui::End();
    // Compared before the lists are handed over: a difference means that this frame was laid out
    // with sizes that no longer hold, and that another one would come out differently.
    m_unsettled = !same_sizes(m_next_column_widths, m_column_widths) || !same_sizes(m_next_line_heights, m_line_heights) ||
                  !same_sizes(m_next_box_heights, m_box_heights);
    m_column_widths = std::move(m_next_column_widths);
    m_line_heights = std::move(m_next_line_heights);
    m_box_heights = std::move(m_next_box_heights);
}

// Decides where an item of `width` goes, without moving anything. On a line from 0 to 400 with the
// next spot at 150, a width of 300 would end at 450. The 250 left are at least half the line, so a
// wrapping item in a `Beside` row wraps there; from 250 on, only 150 are left and it takes the
// next line.
RowPlace place_in_row(const RowLine& line, float width, ItemFlow flow, RowWrap wrap) {
    if (!line.open) return RowPlace::NextLine;
    if (line.beside + width <= line.right) return RowPlace::Beside;
    const bool half_left = line.right - line.beside >= (line.right - line.left) / 2;
    if (flow == ItemFlow::Wraps && wrap == RowWrap::Beside && half_left) return RowPlace::WrapBeside;
    return RowPlace::NextLine;
}

// Moves the cursor to the item's spot in a row and tells how the item fits. In a stack the cursor
// is already right, and only the fit is worked out. An item that cannot wrap may ignore the
// answer.
ImGuiUi::Fit ImGuiUi::place(float width, ItemFlow flow) {
    Level& level = m_levels.back();
    if (level.layout != Layout::Row) return width <= level.right - line_start() ? Fit::NewLine : Fit::Wrap;
    // Nothing goes beside a wrapped item: it may have used the whole width, and its right edge
    // says little about its last line.
    const bool open = !level.first && !level.line_full;
    const RowPlace where = place_in_row(
        RowLine{.open = open, .beside = open ? beside_last() : 0, .left = level.line_left, .right = level.right}, width,
        flow, level.wrap);
    const bool beside = where == RowPlace::Beside;
    const bool wrap_beside = where == RowPlace::WrapBeside;
    if (level.first) {
        // The row's first item fixes where all its lines start; the cursor is where the content
        // before the row left it.
        level.line_left = line_start();
        level.line_top = ImGui::GetCursorScreenPos().y;
    } else if (!beside && !wrap_beside) {
        // The new line starts below the tallest item: a top of 100, a height of 24 and a spacing
        // of 6 give 130.
        level.line_top += level.line_height + ImGui::GetStyle().ItemSpacing.y;
        level.line_height = 0;
        ++level.line;
    }
    const float x = beside || wrap_beside ? beside_last() : level.line_left;
    level.first = false;
    level.line_full = false;
    // The top is set as well, because the item before may have been moved down by `align`.
    ImGui::SetCursorScreenPos(ImVec2(x, level.line_top));
    if (beside) return Fit::SameLine;
    if (!wrap_beside && width <= level.right - x) return Fit::NewLine;
    // The item fills the rest of this line, so the next one starts a new line.
    level.line_full = true;
    return Fit::Wrap;
}

// Centres an item of `height` on its line, whose height is known from the last frame: 24 in a line
// of 40 moves down by 8. A line not seen before, or one no taller than the item, leaves it at the
// top. Call it after `place`, which sets the line.
void ImGuiUi::align(float height) {
    const Level& level = m_levels.back();
    if (level.layout != Layout::Row || level.row >= m_line_heights.size()) return;
    const std::vector<float>& lines = m_line_heights[level.row];
    if (level.line >= lines.size() || lines[level.line] <= height) return;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, level.line_top + (lines[level.line] - height) / 2));
}

// Reads the last item, so it must come right after it. Two heights are kept: `line_height`
// includes the shift from `align`, while the list for the next frame takes the item's own size. An
// item of 24 centred in 40 ends at 32 but is listed as 24, so the line can shrink once its tall
// item is gone.
void ImGuiUi::placed() {
    Level& level = m_levels.back();
    if (level.layout != Layout::Row) return;
    // The next line starts below every item of this one; the next frame centres on the tallest.
    level.line_height = std::max(level.line_height, ImGui::GetItemRectMax().y - level.line_top);
    std::vector<float>& lines = m_next_line_heights[level.row];
    if (lines.size() <= level.line) lines.resize(level.line + 1, 0);
    lines[level.line] = std::max(lines[level.line], ImGui::GetItemRectSize().y);
}

// Takes a level that may already be off the stack, as `group` passes its copy.
void ImGuiUi::end_line(const Level& level) {
    // Below the line's tallest item; the empty item then adds the usual spacing, as after any
    // line, without counting it as content.
    ImGui::SetCursorScreenPos(ImVec2(level.line_left, level.line_top + level.line_height));
    ImGui::Dummy(ImVec2(0, 0));
}

// Makes room for a block that spans the width. In a stack, or in a row that has nothing yet, the
// cursor is already at a line's start.
void ImGuiUi::place_block() {
    Level& level = m_levels.back();
    if (level.layout != Layout::Row || level.first) return;
    // The line so far ends; what follows the block starts a line of its own.
    end_line(level);
    // The next item reads the line's start and top from the cursor again, below the block.
    level.first = true;
    level.line_height = 0;
    ++level.line;
}

void ImGuiUi::note(std::string_view kind, std::string_view label) {
    // Items scrolled or clipped out of view are not recorded.
    if (!m_record || !ImGui::IsItemVisible()) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    m_widgets.push_back(DrawnWidget{std::string(kind), std::string(label), min.x, min.y, max.x - min.x, max.y - min.y});
}

// Characters the face lacks are noted first, for the next rebuild. The text goes to ImGui as a
// range and unformatted, so it needs no terminating zero and a "%" in it is plain text.
void ImGuiUi::draw_text(std::string_view text, const TextStyle& style) {
    m_fonts.check_text(key_of(style), text);
    ImFont* font = this->font(style);
    const std::optional<Rgb>& text_color = style.color;
    if (font != nullptr) ImGui::PushFont(font);
    if (text_color) ImGui::PushStyleColor(ImGuiCol_Text, color(*text_color));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (text_color) ImGui::PopStyleColor();
    if (font != nullptr) ImGui::PopFont();
}

void ImGuiUi::outline_hovered() {
    // About the last item, so it comes before another is drawn. An item held with the mouse keeps
    // its outline when the pointer leaves it.
    if (!ImGui::IsItemHovered() && !ImGui::IsItemActive()) return;
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), packed(palette::outline),
                                        ImGui::GetStyle().FrameRounding, 0, px(1));
}

// Runs `body` with its own right edge; the cursor is the caller's business. It is used for stacks:
// a row also needs a list of line heights, which `group` adds.
void ImGuiUi::nest(Layout layout, float right, const std::function<void()>& body) {
    m_levels.push_back(Level{.layout = layout, .right = right});
    body();
    m_levels.pop_back();
}

/// How tall `text` is in `font`, wrapped at `right` when `wrap`.
float text_height(ImFont* font, std::string_view text, bool wrap, float right) {
    if (font == nullptr) font = ImGui::GetFont();
    if (!wrap) return font->FontSize;
    // At least 1, because ImGui takes a wrap width of 0 as no wrapping.
    const float width = std::max(1.0F, right - ImGui::GetCursorScreenPos().x);
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, width, text.data(), text.data() + text.size()).y;
}

void ImGuiUi::done(std::string_view kind, std::string_view label) {
    placed();
    note(kind, label);
}

// The order matters: `place` sets the cursor, from which the room for wrapping follows; the
// wrapped lines give the height that `align` needs. In a stack the text is always treated as
// wrapping, which changes nothing when it fits.
void ImGuiUi::text(std::string_view text, const TextStyle& style) {
    ImFont* face = font(style);
    const Fit fit = place(text_width(face, text), ItemFlow::Wraps);
    const float right = m_levels.back().right;
    const bool wrap = fit == Fit::Wrap || m_levels.back().layout == Layout::Stack;
    const std::string lines = wrap ? wrap_at_blanks(face, text, right - ImGui::GetCursorScreenPos().x) : std::string(text);
    align(text_height(face, lines, wrap, right));
    // Still needed after `wrap_at_blanks`, which leaves a word wider than the line whole; ImGui
    // breaks such a word here.
    if (wrap) wrap_at(right);
    draw_text(lines, style);
    if (wrap) ImGui::PopTextWrapPos();
    // Recorded as the caller gave it, without the line breaks put in.
    done("text", text);
}

// A dot in a slot of 10 points, a gap of 6, then the text, which wraps in its own column beside
// the dot.
void ImGuiUi::dot_row(Rgb dot, std::string_view text, const TextStyle& style) {
    ImFont* face = font(style);
    const float slot_width = px(10);
    const float gap = px(6);
    const Fit fit = place(slot_width + gap + text_width(face, text), ItemFlow::Wraps);
    const float right = m_levels.back().right;
    const bool wrap = fit == Fit::Wrap || m_levels.back().layout == Layout::Stack;
    // The slot is at least 18 points high, and higher for a larger font.
    const float line = std::max(px(18), face != nullptr ? face->FontSize : ImGui::GetFontSize());
    const float text_left = ImGui::GetCursorScreenPos().x + slot_width + gap;
    const std::string lines = wrap ? wrap_at_blanks(face, text, right - text_left) : std::string(text);
    // `text_height` measures from the cursor, which is still at the dot; taking the slot and the
    // gap off the right edge gives the width the text really has.
    align(std::max(line, text_height(face, lines, wrap, right - slot_width - gap)));
    // The group makes one item of dot and text, so `done` measures and records both together.
    ImGui::BeginGroup();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(slot_width, line));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + slot_width / 2, at.y + line / 2), px(5), packed(dot));
    ImGui::SameLine(0, gap);
    // The text's first line sits in the middle of the dot's slot.
    const float first_line = face != nullptr ? face->FontSize : ImGui::GetFontSize();
    // A slot of 18 and a font of 14 put the text 2 lower.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (line - first_line) / 2));
    if (wrap) wrap_at(right);
    draw_text(lines, style);
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    done("dot", text);
}

// Returns true in the frame of a click, by mouse or by key. ImGui needs a terminated string, hence
// the copy of the label.
bool ImGuiUi::button(std::string_view label, bool enabled) {
    const std::string name(label);
    ImFont* face = font({});
    m_fonts.check_text(FontKey{}, label);
    // The width that ImGui will give the button, text and padding on both sides, so that it is
    // known before drawing whether it fits the line.
    place(text_width(face, label) + ImGui::GetStyle().FramePadding.x * 2);
    align(ImGui::GetFrameHeight());
    const int control = take_control(enabled, OnEnter::Clicks);
    ImGui::BeginDisabled(!enabled);
    // `Button` stands first because it also draws; after a true `pressed` it would be skipped for
    // that frame.
    const bool clicked = ImGui::Button(name.c_str()) || pressed(control);
    ImGui::EndDisabled();
    if (enabled) outline_hovered();
    // Both calls read the button as the last item; the outlines are only drawn shapes and do not
    // change that.
    after_control(control, label);
    done("button", label);
    return clicked;
}

bool ImGuiUi::primary_button(std::string_view label, bool enabled) {
    const std::string name(label);
    ImFont* face = font(TextStyle{.strong = true});
    m_fonts.check_text(FontKey{.strong = true}, label);
    place(text_width(face, label) + ImGui::GetStyle().FramePadding.x * 2);
    // The same height goes to `align` and to the button, or it would sit off the line's middle.
    const float height = std::max(px(32), ImGui::GetFrameHeight());
    align(height);
    const int control = take_control(enabled, OnEnter::Clicks);
    ImGui::BeginDisabled(!enabled);
    if (face != nullptr) ImGui::PushFont(face);
    ImGui::PushStyleColor(ImGuiCol_Text, color(palette::accent_text));
    ImGui::PushStyleColor(ImGuiCol_Button, color(palette::accent_fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color(lighter(palette::accent_fill, 0.15F)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, color(darker(palette::accent_fill, 0.12F)));
    ImGui::PushStyleColor(ImGuiCol_Border, color(darker(palette::accent_fill, 0.2F)));
    const bool clicked = ImGui::Button(name.c_str(), ImVec2(0, height)) || pressed(control);
    // One for each of the five colours pushed above.
    ImGui::PopStyleColor(5);
    if (face != nullptr) ImGui::PopFont();
    ImGui::EndDisabled();
    after_control(control, label);
    done("primary", label);
    return clicked;
}

// Gives the new state in the frame it changes and none otherwise; the caller keeps the state and
// passes it in again.
std::optional<bool> ImGuiUi::checkbox(std::string_view label, bool value, bool enabled) {
    ImFont* face = font({});
    m_fonts.check_text(FontKey{}, label);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
    // Asks for room for the whole label on one line; `place` then tells by the cursor where the
    // box starts, and the label wraps from there.
    place(box + text_width(face, label), ItemFlow::Wraps);
    // The label wraps to what is left of the line; its own text names the box, whatever the wrap.
    const float room = m_levels.back().right - ImGui::GetCursorScreenPos().x - box;
    const std::string name = wrap_at_blanks(face, label, room) + "###" + std::string(label);
    align(ImGui::GetFrameHeight());
    bool ticked = value;
    // Space toggles the box, while Enter goes past it to the main action.
    const int control = take_control(enabled, OnEnter::MainAction);
    ImGui::BeginDisabled(!enabled);
    bool changed = ImGui::Checkbox(name.c_str(), &ticked);
    // A click and a key in the same frame toggle once, not there and back.
    if (!changed && pressed(control)) {
        ticked = !ticked;
        changed = true;
    }
    ImGui::EndDisabled();
    after_control(control, label);
    done("checkbox", label);
    // A test reads the box's state from the widget list.
    if (value) note("ticked", label);
    if (!changed) return std::nullopt;
    return ticked;
}

// Edits `value` in place and tells whether it changed and whether Enter was pressed in it. `width`
// is in points.
FieldResult ImGuiUi::text_field(std::string_view id, std::string& value, float width) {
    m_fonts.check_text(FontKey{}, value);
    place(px(width));
    align(ImGui::GetFrameHeight());
    // The field's own label is the same everywhere, so the pushed identifier is what tells two
    // fields apart.
    ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::SetNextItemWidth(px(width));
    // Enter belongs to the field, which submits it.
    const int control = take_control(true, OnEnter::Clicks);
    // The field takes the keyboard a frame after the focus came to it.
    if (focused(control) && m_focus_moved) ImGui::SetKeyboardFocusHere();
    // With the flag used below, `InputText` returns true for Enter and not for each edit, so a
    // change is found by comparing.
    const std::string before = value;
    // The toolkit's own tabbing would stop only at text fields; the focus order here has them all.
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
    const bool submitted = ImGui::InputText("##field", &value, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopItemFlag();
    // The focus has moved to another control while this field still holds the keyboard; it must
    // let go, or typing would continue here.
    if (ImGui::IsItemActive() && !focused(control) && (m_keys.next || m_keys.previous)) ImGui::ClearActiveID();
    outline_hovered();
    after_control(control, id);
    ImGui::PopID();
    done("field", id);
    return FieldResult{.changed = value != before, .submitted = submitted};
}

void ImGuiUi::spinner() {
    const float size = ImGui::GetTextLineHeight();
    place(size);
    align(size);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    // 6 radians a second, about one turn a second. The angle comes from the clock, so the speed
    // does not depend on the frame rate.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0F;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Three quarters of a circle; the gap makes the turning visible.
    draw->PathArcTo(centre, size * 0.38F, start, start + IM_PI * 1.5F, 24);
    draw->PathStroke(packed(palette::text), 0, std::max(1.0F, px(2)));
    // Cleared by `begin_frame`, so it holds for frames in which a spinner was drawn.
    m_animating = true;
    done("spinner", "");
}

void ImGuiUi::image(TextureId texture, float width, float height) {
    place(px(width));
    align(px(height));
    // The texture is a number, not an address; it is widened to pointer size before the cast.
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), ImVec2(px(width), px(height)));
    done("image", "");
}

// In a row the space is an item of its own, with the usual spacing on both sides: 10 points at
// scale 1 part two items by 8 + 10 + 8 = 26 pixels. In a stack the height given is all it adds.
void ImGuiUi::space(float points) {
    const float size = px(points);
    if (m_levels.back().layout == Layout::Row) {
        place(size);
        ImGui::Dummy(ImVec2(size, 0));
        return;
    }
    ImGui::Dummy(ImVec2(0, size));
    take_back_spacing();
}

void ImGuiUi::separator() {
    place_block();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = m_levels.back().right;
    ImGui::Dummy(ImVec2(std::max(0.0F, right - at.x), px(1)));
    // The middle of the reserved strip, so the line's thickness stays inside it.
    const float y = at.y + px(1) / 2;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, y), ImVec2(right, y), packed(palette::border), px(1));
}

void ImGuiUi::row(const std::function<void()>& body, RowWrap wrap) { group(Layout::Row, body, wrap); }

void ImGuiUi::column(const std::function<void()>& body) { group(Layout::Stack, body); }

// Runs `body` on a level of its own. Inside a row the group is placed like one item, by its width
// of the last frame; elsewhere it is a block and needs no measuring.
void ImGuiUi::group(Layout layout, const std::function<void()>& body, RowWrap wrap) {
    const bool in_row = m_levels.back().layout == Layout::Row;
    std::size_t index = 0;
    if (in_row) {
        // The group goes beside what came before when it was that narrow a frame ago.
        index = m_next_column_widths.size();
        // The entry is reserved before the body runs, so that groups inside take later ones and
        // the order is the same in each frame. It is kept by index, since those groups can make
        // the list move in memory. A group not seen before counts as 0 wide.
        m_next_column_widths.push_back(0);
        place(index < m_column_widths.size() ? m_column_widths[index] : 0);
        ImGui::BeginGroup();
    } else {
        place_block();
    }
    m_levels.push_back(
        Level{.layout = layout, .wrap = wrap, .right = m_levels.back().right, .row = m_next_line_heights.size()});
    // The entry that `row` in the new level already points to; it must exist before the first item
    // calls `placed`.
    if (layout == Layout::Row) m_next_line_heights.emplace_back();
    body();
    const Level level = m_levels.back();
    m_levels.pop_back();
    // A row that drew nothing, or whose last item was a block, has no open line to end.
    if (layout == Layout::Row && !level.first) end_line(level);
    if (!in_row) return;
    ImGui::EndGroup();
    m_next_column_widths[index] = ImGui::GetItemRectSize().x;
    // The finished group is now the last item, and counts towards the outer row's line height.
    placed();
}

// The background's height is known only after the content, but must lie under it. So the content
// goes to channel 1 and the background later to channel 0, and merging draws 0 first. The splitter
// is local, which lets blocks inside split the same draw list again.
void ImGuiUi::card(const std::function<void()>& body) {
    place_block();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = m_levels.back().right;
    const float margin = px(14);
    ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
    ImGui::BeginGroup();
    nest(Layout::Stack, right - margin, body);
    ImGui::EndGroup();
    // Content 100 high at scale 1 makes a card of 14 + 100 + 14 = 128.
    const ImVec2 end(right, ImGui::GetItemRectMax().y + margin);
    splitter.SetCurrentChannel(draw, 0);
    draw->AddRectFilled(start, end, packed(palette::card), px(10));
    draw->AddRect(start, end, packed(palette::border), px(10), 0, px(1));
    splitter.Merge(draw);
    // The cursor goes back to the corner, and an empty item of the card's full size moves it below
    // the card, margin included.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
}

// The body runs only while the section is open, so the controls in a closed one take no numbers
// and the focus skips them.
void ImGuiUi::collapsing(std::string_view title, const std::function<void()>& body) {
    place_block();
    const std::string name(title);
    m_fonts.check_text(FontKey{}, title);
    const int control = take_control(true, OnEnter::Clicks);
    // Must precede the node it applies to. The open state is looked up by the same identifier the
    // node will have, then reversed; ImGui handles the mouse itself.
    if (pressed(control)) ImGui::SetNextItemOpen(!ImGui::TreeNodeBehaviorIsOpen(ImGui::GetID(name.c_str())));
    // The toolkit stretches a section's highlight to its window's right edge; here it ends where
    // the content does, inside the card's or the bar's margin.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float work_right = window->WorkRect.Max.x;
    window->WorkRect.Max.x = std::min(work_right, m_levels.back().right);
    const bool open = ImGui::TreeNodeEx(name.c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen);
    // Restored at once, since the window's later items use it too.
    window->WorkRect.Max.x = work_right;
    after_control(control, title);
    note("section", title);
    if (!open) return;
    ImGui::Indent();
    nest(Layout::Stack, m_levels.back().right, body);
    ImGui::Unindent();
}

void ImGuiUi::scroll_area(const std::function<void()>& body) {
    place_block();
    // A size of 0 takes all that is left of the window.
    ImGui::BeginChild(child_id("scroll").c_str(), ImVec2(0, 0), false);
    // `window_right` now means the child's content edge.
    nest(Layout::Stack, window_right(), body);
    // Needed whatever `BeginChild` returned.
    ImGui::EndChild();
}

void ImGuiUi::scroll_box(float max_share, const std::function<void()>& body) {
    place_block();
    const std::size_t index = m_next_box_heights.size();
    m_next_box_heights.push_back(0);
    // Never below 40 points, however small the window: a height of 800 and a share of 0.5 allow
    // 400.
    const float most = std::max(px(40), std::round(ImGui::GetMainViewport()->Size.y * max_share));
    // As tall as the content was a frame ago, up to the most; the first frame at the most.
    const float height = index < m_box_heights.size() ? std::min(m_box_heights[index], most) : most;
    // As wide as the content: in the top bar the window's width would run past the bar's margin.
    const float width = std::max(1.0F, m_levels.back().right - ImGui::GetCursorScreenPos().x);
    ImGui::BeginChild(child_id("box").c_str(), ImVec2(width, height), false);
    const float top = ImGui::GetCursorPosY();
    nest(Layout::Stack, window_right(), body);
    // The cursor ends one spacing below the last item, which is taken off: three lines of 20 with
    // a spacing of 6 move it by 78, for a height of 72. These positions count from the content's
    // start, so scrolling does not change the result. Rounded up so that no fraction of the
    // content is cut off.
    m_next_box_heights[index] = std::ceil(ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y);
    ImGui::EndChild();
    note("box", "");
}

// Called in each frame for as long as the dialog is to stay: the first call opens it, and
// `end_frame` closes it after a frame without one.
void ImGuiUi::modal(std::string_view id, const std::function<void()>& body) {
    const std::string name(id);
    ImGui::PushOverrideID(k_modal_seed);
    // Opened only when it is not open at any level, so the calls of later frames leave it as it
    // is.
    if (!ImGui::IsPopupOpen(ImGui::GetID(name.c_str()), ImGuiPopupFlags_AnyPopupLevel)) ImGui::OpenPopup(name.c_str());
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5F, 0.5F));
    // 420 points, or less in a narrow window: at scale 2 and 600 pixels, the smaller of 840 and
    // 520. The height of 0 fits the content.
    ImGui::SetNextWindowSize(ImVec2(std::min(px(420), viewport->Size.x - px(40)), 0));
    // No close button, and no title bar to drag: only the dialog's own controls end it.
    if (ImGui::BeginPopupModal(name.c_str(), nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        if (m_record) {
            const ImVec2 at = ImGui::GetWindowPos();
            const ImVec2 size = ImGui::GetWindowSize();
            m_widgets.push_back(DrawnWidget{"modal", name, at.x, at.y, size.x, size.y});
        }
        // While a dialog is up, `take_control` gives numbers only to controls drawn under this
        // mark.
        m_in_modal = true;
        nest(Layout::Stack, window_right(), body);
        m_in_modal = false;
        ImGui::EndPopup();
    }
    ImGui::PopID();
    // Tells `end_frame` that the dialog is still wanted.
    m_modals_drawn.insert(name);
}

// Layered like a card, but from edge to edge of the window, with the content 20 points in from the
// sides and 8 from the top and bottom.
void ImGuiUi::top_bar(const std::function<void()>& body) {
    place_block();
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float left = window->Pos.x;
    const float right = window->Pos.x + window->Size.x;
    const ImVec2 start(left, ImGui::GetCursorScreenPos().y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    splitter.Split(draw, 2);
    splitter.SetCurrentChannel(draw, 1);
    ImGui::SetCursorScreenPos(ImVec2(left + px(20), start.y + px(8)));
    ImGui::BeginGroup();
    nest(Layout::Stack, right - px(20), body);
    ImGui::EndGroup();
    // An empty bar is still 20 points high.
    const float bottom = std::max(ImGui::GetItemRectMax().y + px(8), start.y + px(20));
    splitter.SetCurrentChannel(draw, 0);
    draw->AddRectFilled(start, ImVec2(right, bottom), packed(palette::card));
    const float line = bottom + px(1) / 2;
    draw->AddLine(ImVec2(left, line), ImVec2(right, line), packed(palette::border), px(1));
    splitter.Merge(draw);
    ImGui::SetCursorScreenPos(start);
    // One point more than the background, for the line under it; then the spacing is taken back so
    // that what follows touches the bar.
    ImGui::Dummy(ImVec2(right - left, bottom - start.y + px(1)));
    take_back_spacing();
}

void ImGuiUi::central_panel(const std::function<void()>& body) {
    place_block();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(20), px(20)));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, color(palette::panel));
    // Takes all the space left. A child without a border has no padding unless the flag asks for
    // it, and scrolling is left to the areas inside.
    ImGui::BeginChild("##central", ImVec2(0, 0), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    // `BeginChild` has read both by now; popped before the body, they do not reach the windows
    // opened inside.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    nest(Layout::Stack, window_right(), body);
    ImGui::EndChild();
}

}  // namespace brimvale::desktop
