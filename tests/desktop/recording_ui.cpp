/*
 * Plays scripted input into drawing code and records what it drew as a flat list in drawing order,
 * where depth alone shows which container holds an item. Clicks, typed text and Enter wait until a
 * draw call with the same label or id takes them, so they are set up before the frame that is to
 * see them. begin_frame goes before each frame: it drops the recording but keeps open sections and
 * input not yet taken.
 */
#include "recording_ui.h"

#include <algorithm>
#include <utility>

namespace brimvale::desktop::testing {

void RecordingUi::begin_frame() {
    m_drawn.clear();
    m_depth = 0;
    m_screen.clear();
    m_last_control.reset();
    m_default_focus.reset();
    // The request moves into this frame and is cleared in the same step, so one press_escape lasts
    // exactly one frame.
    m_escape = std::exchange(m_escape_next, false);
}

void RecordingUi::click(std::string label) { m_clicks.push_back(std::move(label)); }

void RecordingUi::type(std::string id, std::string text) { m_typed[std::move(id)] = std::move(text); }

void RecordingUi::open_section(std::string title) { m_open.insert(std::move(title)); }

const Drawn* RecordingUi::find(std::string_view text, std::string_view kind) const {
    const auto it = std::ranges::find_if(m_drawn, [&](const Drawn& item) {
        return item.text == text && (kind.empty() || item.kind == kind);
    });
    // This points into m_drawn, so the next item drawn or the next begin_frame can invalidate it.
    return it == m_drawn.end() ? nullptr : &*it;
}

std::vector<Drawn> RecordingUi::within(std::string_view kind, std::size_t index) const {
    std::vector<Drawn> inside;
    std::size_t seen = 0;
    for (auto it = m_drawn.begin(); it != m_drawn.end(); ++it) {
        // seen goes up only for items of the right kind, since || stops at the first true operand.
        // With row, text, row and index 1, the first row leaves seen at 1 and the second matches.
        // Nested containers of the same kind count too.
        if (it->kind != kind || seen++ != index) continue;
        // Contents follow their container directly with a greater depth, so the first item at the
        // same or a smaller depth ends it.
        for (auto item = it + 1; item != m_drawn.end() && item->depth > it->depth; ++item) inside.push_back(*item);
        break;
    }
    return inside;
}

std::vector<std::string> RecordingUi::texts() const {
    std::vector<std::string> out;
    for (const Drawn& item : m_drawn) {
        if (!item.text.empty() && item.kind != "modal" && item.kind != "field") out.push_back(item.text);
    }
    return out;
}

Drawn& RecordingUi::add(std::string kind, std::string_view text) {
    m_drawn.push_back(Drawn{.kind = std::move(kind), .text = std::string(text), .depth = m_depth});
    return m_drawn.back();
}

Drawn& RecordingUi::add_control(std::string kind, std::string_view text, bool enabled) {
    // A disabled control clears the mark, so default_focus right after it picks nothing rather
    // than an earlier control.
    m_last_control = enabled ? std::optional<std::string>(text) : std::nullopt;
    Drawn& item = add(std::move(kind), text);
    item.enabled = enabled;
    return item;
}

void RecordingUi::default_focus() {
    // The first control marked in a frame wins.
    if (!m_default_focus) m_default_focus = m_last_control;
}

bool RecordingUi::take_click(std::string_view label, bool enabled) {
    const auto it = std::ranges::find(m_clicks, label);
    // A click on a disabled control stays queued. Each match uses up one entry, so a label clicked
    // twice needs two draws.
    if (!enabled || it == m_clicks.end()) return false;
    m_clicks.erase(it);
    return true;
}

void RecordingUi::container(std::string kind, std::string_view text, const std::function<void()>& body) {
    add(std::move(kind), text);
    ++m_depth;
    body();
    --m_depth;
}

void RecordingUi::text(std::string_view text, const TextStyle& style) {
    Drawn& item = add("text", text);
    item.color = style.color;
    item.strong = style.strong;
    item.size = style.size;
    item.monospace = style.monospace;
}

void RecordingUi::dot_row(Rgb dot, std::string_view text, const TextStyle& style) {
    Drawn& item = add("dot", text);
    item.color = dot;
    item.strong = style.strong;
}

bool RecordingUi::button(std::string_view label, bool enabled) {
    add_control("button", label, enabled);
    return take_click(label, enabled);
}

bool RecordingUi::primary_button(std::string_view label, bool enabled) {
    add_control("primary", label, enabled);
    return take_click(label, enabled);
}

std::optional<bool> RecordingUi::checkbox(std::string_view label, bool value, bool enabled) {
    add_control("checkbox", label, enabled).checked = value;
    if (!take_click(label, enabled)) return std::nullopt;
    return !value;
}

FieldResult RecordingUi::text_field(std::string_view id, std::string& value, float) {
    add_control("field", id, true);
    FieldResult result;
    if (const auto entered = m_submitted.find(id); entered != m_submitted.end()) {
        m_submitted.erase(entered);
        result.submitted = true;
    }
    const auto it = m_typed.find(id);
    if (it == m_typed.end()) return result;
    value = it->second;
    m_typed.erase(it);
    // Set even when the typed text equals the old value.
    result.changed = true;
    return result;
}

void RecordingUi::submit(std::string id) { m_submitted.insert(std::move(id)); }

void RecordingUi::spinner() { add("spinner", ""); }

void RecordingUi::image(TextureId, float, float) { add("image", ""); }

void RecordingUi::space(float) { add("space", ""); }

void RecordingUi::separator() { add("separator", ""); }

void RecordingUi::row(const std::function<void()>& body, RowWrap) { container("row", "", body); }

void RecordingUi::column(const std::function<void()>& body) { container("column", "", body); }

void RecordingUi::card(const std::function<void()>& body) { container("card", "", body); }

void RecordingUi::collapsing(std::string_view title, const std::function<void()>& body) {
    add_control("section", title, true);
    // A click on a section that is already open is used up and leaves it open; one on a closed
    // section shows the body in this same frame.
    if (take_click(title, true)) m_open.insert(std::string(title));
    if (!m_open.contains(title)) return;
    ++m_depth;
    body();
    --m_depth;
}

void RecordingUi::scroll_area(const std::function<void()>& body) { container("scroll", "", body); }

void RecordingUi::scroll_box(float max_share, const std::function<void()>& body) {
    // std::to_string writes six decimals, so a share of 0.5 is recorded as "0.500000".
    container("scrollbox", std::to_string(max_share), body);
}

void RecordingUi::modal(std::string_view id, const std::function<void()>& body) { container("modal", id, body); }

void RecordingUi::top_bar(const std::function<void()>& body) { container("bar", "", body); }

void RecordingUi::central_panel(const std::function<void()>& body) { container("panel", "", body); }

std::vector<std::string> RecordingWindow::requests() const {
    // The copy is made under the lock, because requests may arrive from another thread.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RecordingWindow::clear() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void RecordingWindow::note(std::string request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

}  // namespace brimvale::desktop::testing
