// The drawing interface's layout over frames, without a window: the toolkit's frames on their own.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/imgui_ui.h"

namespace brimvale::desktop {
namespace {

// Draws frames through an ImGui context that has no window or renderer, and checks where controls
// land, whether the layout settles and how the keyboard focus moves. A fixture test describes its
// screen in a draw callback, runs it through frame() or press(), then reads the result from
// unsettled(), the recorded widgets or the raw vertices. Tests that read widgets turn recording on
// before their first frame. The callback runs anew each frame and keeps its state in captured
// variables, so a click may show only a frame or more later; that is why frames are drawn in short
// loops before a check. The row placement table calls its function directly, without the fixture.
class Layout : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so fonts and ui are constructed while no
    // ImGui context exists yet.
    Layout() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, ImGui neither loads nor saves window state, so one run cannot
        // influence the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(600, 640);
        // Key numbers of their own, as a window backend maps them.
        for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = 100 + key;
        apply_theme(1);
    }
    ~Layout() override { ImGui::DestroyContext(); }

    /// One frame, after the font rebuild that the one before asked for; whether it was unsettled.
    bool frame(const std::function<void(Ui&)>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        // The atlas may only change between frames, as ImGui locks it from NewFrame to Render, so
        // a rebuild asked for during one frame is done here before the next.
        if (fonts.needs_rebuild()) {
            fonts.rebuild(*io.Fonts);
            io.FontDefault = fonts.font({});
            unsigned char* pixels = nullptr;
            int width = 0;
            int height = 0;
            // Fetching the pixels is what builds the atlas. A renderer would normally do it while
            // uploading the texture; here nothing else does, and NewFrame asserts on an unbuilt
            // atlas. The pixels themselves are not used.
            io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        }
        // A fixed step keeps timing independent of the machine; ImGui also requires a positive
        // step after the first frame.
        io.DeltaTime = 1.0F / 60;
        ImGui::NewFrame();
        ui.begin_frame();
        draw(ui);
        ui.end_frame();
        ImGui::Render();
        return ui.unsettled();
    }

    /// One frame with `key` held down, then one with it let go.
    void press(const std::function<void(Ui&)>& draw, ImGuiKey key, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        // KeysDown is indexed by the backend's key number, not by ImGuiKey, so the key goes
        // through KeyMap: key k sits at 100 + k.
        io.KeysDown[io.KeyMap[key]] = true;
        io.KeyShift = shift;
        frame(draw);
        io.KeysDown[io.KeyMap[key]] = false;
        io.KeyShift = false;
        // The frame with the key up lets the next press of the same key count as a new one. Checks
        // made after press() therefore see this second frame, not the one with the key down.
        frame(draw);
    }
    /// The label of the control whose focus outline shows; empty for none.
    [[nodiscard]] std::string focused() const {
        // Outlines are recorded as widgets of kind "focus" that carry the label of their control,
        // so a focus without a visible outline also gives an empty string here.
        for (const DrawnWidget& widget : ui.widgets()) {
            if (widget.kind == "focus") return widget.label;
        }
        return {};
    }

    // Declared before ui, which is constructed from it; swapping the two would hand ui a font set
    // that is not constructed yet.
    FontSet fonts{system_font_source(), 1};
    ImGuiUi ui{fonts};
};

TEST_F(Layout, RowsFarDownAScrolledListSettle) {
    // The display is 640 high, so from 777.7 on the space alone pushes the second card beyond the
    // first view. One ui serves all the heights, so each starts from the state the last one left.
    for (const float above : {0.0F, 300.0F, 520.0F, 557.3F, 601.7F, 777.7F, 1200.1F}) {
        SCOPED_TRACE(above);
        const auto draw = [&](Ui& ui) {
            ui.central_panel([&] {
                ui.text("Heading", TextStyle{.strong = true, .size = TextSize::Heading});
                ui.scroll_area([&] {
                    ui.card([&] { ui.space(above); });
                    ui.card([&] {
                        ui.text("Last uploads", TextStyle{.strong = true});
                        for (int i = 0; i < 8; ++i) {
                            ui.row([&] {
                                ui.dot_row(palette::orange, "Pull 3 of a long night", TextStyle{.strong = true});
                                ui.text("Boss wipe · 12 s ago", TextStyle{.color = palette::muted});
                            });
                        }
                    });
                });
            });
        };
        // A few frames to load the faces and find the sizes; after that the layout holds still.
        int unsettled = 0;
        // frame() stands first in the condition so that it runs in all 20 rounds; with the order
        // swapped, short-circuiting would skip the first ten frames. Only rounds 10 to 19 can add
        // to the count.
        for (int i = 0; i < 20; ++i) unsettled += frame(draw) && i >= 10 ? 1 : 0;
        EXPECT_EQ(unsettled, 0);
    }
}

// The table pins down the rule on a line of 500. An item fits whole while beside + width stays
// within 500: 200 + 300 does, 200 + 301 does not. One that does not fit wraps beside only if it
// may wrap, the row allows it, and at least half the line is left: starting at 250 leaves 250 and
// wraps, starting at 251 leaves 249 and goes to the next line. A row that is not open yet gives
// NextLine whatever the widths.
TEST(RowPlace, AnItemGoesBesideTheLastWholeOrWrapsBesideOnlyWhereTheRowAllowsIt) {
    struct Case {
        bool open;
        float beside;
        float width;
        ItemFlow flow;
        RowWrap wrap;
        RowPlace expected;
    };
    // A line from 0 to 500: what stands on it ends where the next item would start.
    const Case cases[] = {
        {false, 0, 10, ItemFlow::Wraps, RowWrap::Beside, RowPlace::NextLine},
        {true, 200, 300, ItemFlow::Wraps, RowWrap::Below, RowPlace::Beside},
        {true, 200, 300, ItemFlow::Whole, RowWrap::Beside, RowPlace::Beside},
        {true, 200, 301, ItemFlow::Wraps, RowWrap::Beside, RowPlace::WrapBeside},
        {true, 250, 301, ItemFlow::Wraps, RowWrap::Beside, RowPlace::WrapBeside},
        {true, 251, 301, ItemFlow::Wraps, RowWrap::Beside, RowPlace::NextLine},
        {true, 200, 301, ItemFlow::Whole, RowWrap::Beside, RowPlace::NextLine},
        // A title with its detail: a detail that does not fit beside whole goes beneath,
        // however much room the title leaves.
        {true, 200, 301, ItemFlow::Wraps, RowWrap::Below, RowPlace::NextLine},
        {true, 40, 900, ItemFlow::Wraps, RowWrap::Below, RowPlace::NextLine},
    };
    for (const Case& c : cases) {
        // The trace prints the inputs of the case, since a failed comparison alone would not tell
        // which row of the table it came from.
        SCOPED_TRACE(::testing::Message() << c.open << " " << c.beside << " " << c.width << " "
                                          << static_cast<int>(c.flow) << " " << static_cast<int>(c.wrap));
        EXPECT_EQ(place_in_row(RowLine{.open = c.open, .beside = c.beside, .left = 0, .right = 500}, c.width, c.flow,
                               c.wrap),
                  c.expected);
    }
}

TEST_F(Layout, ATextTooLongToStandBesideASpinnerWrapsBesideIt) {
    const std::string line = "Installing v0.5.0: downloading and verifying. Brimvale restarts when done.";
    ui.record_widgets(true);
    const auto draw = [&](Ui& ui) {
        ui.central_panel([&] {
            ui.row([&] {
                ui.spinner();
                ui.text(line, TextStyle{.strong = true});
            });
            ui.row([&] {
                ui.text("A label of a medium length, about half", {});
                ui.button("A button too wide to stand beside that label", true);
            });
        });
    };
    // Sizes found in one frame can shift the layout of the next, so the positions are read only
    // after several.
    for (int i = 0; i < 10; ++i) frame(draw);
    const auto& drawn = ui.widgets();
    // Gives the first recorded widget of a kind. That is enough for the spinner and the long line;
    // the label in the second row is a second "text" and is looked up by its label instead.
    const auto find = [&](std::string_view kind) {
        return std::ranges::find_if(drawn, [&](const DrawnWidget& w) { return w.kind == kind; });
    };
    const auto spinner = find("spinner");
    const auto text = find("text");
    ASSERT_NE(spinner, drawn.end());
    ASSERT_NE(text, drawn.end());
    // Starting right of the spinner's edge and above its bottom means the text shares the
    // spinner's line instead of standing beneath it.
    EXPECT_GT(text->x, spinner->x + spinner->width);
    EXPECT_LT(text->y, spinner->y + spinner->height);
    EXPECT_GT(text->height, spinner->height);  // over two lines
    // Buttons keep their size: one that does not fit beside goes below.
    const auto beside = std::ranges::find_if(drawn, [](const DrawnWidget& w) { return w.label.starts_with("A label"); });
    const auto button = find("button");
    ASSERT_NE(beside, drawn.end());
    ASSERT_NE(button, drawn.end());
    // The same left edge with a greater y means the button began a new line at the start of the
    // row.
    EXPECT_EQ(button->x, beside->x);
    EXPECT_GT(button->y, beside->y);
}

}  // namespace
}  // namespace brimvale::desktop

namespace brimvale::desktop {
namespace {

TEST_F(Layout, TheKeyboardReachesEveryEnabledControlInOrder) {
    ui.record_widgets(true);
    std::vector<std::string> said;
    bool ticked = false;
    bool dialog = false;
    std::string text;
    const auto draw = [&](Ui& ui) {
        // The flag is read before the panel is drawn, so a dialog opened by "Last" first appears
        // in the following frame.
        if (dialog) {
            ui.modal("dialog", [&] {
                if (ui.primary_button("Close")) dialog = false;
                if (ui.escape_pressed()) said.push_back("escape");
            });
        }
        ui.central_panel([&] {
            ui.scroll_area([&] {
                if (ui.primary_button("First")) said.push_back("First");
                ui.button("Greyed", false);
                // The checkbox does not change the value itself: it returns the new state on a
                // toggle and nothing otherwise, and the caller stores it.
                if (const auto on = ui.checkbox("Box", ticked)) ticked = *on;
                if (ui.text_field("field", text, 200).submitted) said.push_back("submitted " + text);
                if (ui.button("Last")) {
                    said.push_back("Last");
                    dialog = true;
                }
            });
        });
    };
    for (int i = 0; i < 5; ++i) frame(draw);
    EXPECT_EQ(focused(), "") << "no outline before a key is used";

    press(draw, ImGuiKey_Tab);
    EXPECT_EQ(focused(), "First");
    press(draw, ImGuiKey_Enter);
    EXPECT_EQ(said, std::vector<std::string>{"First"});
    press(draw, ImGuiKey_Tab);
    EXPECT_EQ(focused(), "Box") << "a disabled control is passed over";
    press(draw, ImGuiKey_Space);
    EXPECT_TRUE(ticked);
    press(draw, ImGuiKey_Tab);
    EXPECT_EQ(focused(), "field");
    // The character waits in ImGui's input queue for the next NewFrame. It gets a frame of its own
    // so that the field holds "x" before Enter submits it.
    ImGui::GetIO().AddInputCharacter('x');
    frame(draw);
    press(draw, ImGuiKey_Enter);
    EXPECT_EQ(said.back(), "submitted x");
    press(draw, ImGuiKey_Tab, true);
    EXPECT_EQ(focused(), "Box");
    // The order is First, Box, field, Last. From Box, the first Up goes to First and the second
    // wraps round to Last.
    press(draw, ImGuiKey_UpArrow);
    press(draw, ImGuiKey_UpArrow);
    EXPECT_EQ(focused(), "Last") << "the order wraps around";
    press(draw, ImGuiKey_KeyPadEnter);
    EXPECT_EQ(said.back(), "Last");

    // A dialog has the keyboard to itself.
    for (int i = 0; i < 3; ++i) frame(draw);
    press(draw, ImGuiKey_Tab);
    EXPECT_EQ(focused(), "Close");
    // "Close" is the only control in the dialog, so Tab comes back to it instead of leaving for
    // the panel behind.
    press(draw, ImGuiKey_Tab);
    EXPECT_EQ(focused(), "Close");
    // Escape is only reported to the callback, which notes it and leaves the dialog open; the
    // Space that follows still needs "Close" to be there.
    press(draw, ImGuiKey_Escape);
    EXPECT_EQ(said.back(), "escape");
    press(draw, ImGuiKey_Space);
    EXPECT_FALSE(dialog);
}

}  // namespace
}  // namespace brimvale::desktop

namespace brimvale::desktop {
namespace {

TEST_F(Layout, ANewScreenTakesTheFocusToItsMarkedControlOrToNone) {
    ui.record_widgets(true);
    int screen = 0;
    std::vector<std::string> said;
    // The ui used here is the fixture's member, the same object that frame() passes to the draw
    // callback. A click is noted in said, so an empty said at the end shows that none of these
    // controls was clicked by mistake.
    const auto control = [&](std::string_view label, bool marked) {
        if (ui.button(label, true)) said.emplace_back(label);
        if (marked) ui.default_focus();
    };
    // The third control of the first screen moves on; the second screen has "Back" third.
    const auto draw = [&](Ui& ui) {
        ui.central_panel([&] {
            // The name is how the interface learns that the screen changed: the same name in the
            // next frame keeps the focus, a new one moves it.
            ui.screen(std::to_string(screen));
            if (screen == 0) {
                control("Choose", false);
                control("Search", false);
                // The change takes effect in the next frame, as the branch for this screen was
                // already chosen.
                if (ui.primary_button("Continue")) screen = 1;
                ui.default_focus();
            } else if (screen == 1) {
                if (ui.primary_button("Link")) screen = 2;
                ui.default_focus();
                control("Other", false);
                control("Section", false);
                if (ui.button("Back")) screen = 0;
                // A second mark on the same screen, on the control that stands third just as
                // "Continue" did. It must lose to "Link", which is marked first.
                ui.default_focus();
            } else {
                control("Top", false);
                ui.button("Greyed", false);
                // The mark applies to the control drawn just before it, here a disabled one, so
                // this screen has no control to take the focus.
                ui.default_focus();
            }
        });
    };
    for (int i = 0; i < 3; ++i) frame(draw);
    // With three controls, three Tabs end on "Continue" whether the focus starts on none or on
    // "Continue" itself, going round through "Choose" and "Search".
    for (int i = 0; i < 3; ++i) press(draw, ImGuiKey_Tab);
    ASSERT_EQ(focused(), "Continue");
    press(draw, ImGuiKey_Enter);
    EXPECT_EQ(screen, 1);
    frame(draw);  // the frame that opened the screen drew no focus yet
    EXPECT_EQ(focused(), "Link") << "the first control marked, not the one where the focus was";
    press(draw, ImGuiKey_Enter);
    EXPECT_EQ(screen, 2);
    frame(draw);
    EXPECT_EQ(focused(), "") << "a greyed-out control does not take it";
    press(draw, ImGuiKey_Enter);
    EXPECT_TRUE(said.empty());
    press(draw, ImGuiKey_Tab);
    EXPECT_EQ(focused(), "Top");
    // "Top" is the only enabled control on this screen, so Tab wraps round to it.
    press(draw, ImGuiKey_Tab);
    EXPECT_EQ(focused(), "Top") << "the focus stays while the screen does";
}

TEST_F(Layout, EnterOnABoxClicksTheScreensMainActionAndSpaceTogglesIt) {
    ui.record_widgets(true);
    bool ticked = false;
    bool ready = false;
    std::vector<std::string> said;
    const auto draw = [&](Ui& ui) {
        ui.central_panel([&] {
            ui.screen("step");
            if (const auto on = ui.checkbox("Box", ticked)) ticked = *on;
            if (ui.button("Back")) said.emplace_back("Back");
            // While ready is false the button is disabled, and the mark that follows gives it no
            // focus. Once ready turns true, the same mark takes effect without a change of screen.
            if (ui.primary_button("Continue", ready)) said.emplace_back("Continue");
            ui.default_focus();
        });
    };
    for (int i = 0; i < 3; ++i) frame(draw);
    EXPECT_EQ(focused(), "");
    ready = true;
    for (int i = 0; i < 2; ++i) frame(draw);
    EXPECT_EQ(focused(), "Continue") << "the outline shows on the main action once it can be clicked";

    // A click takes the focus to what it clicked, without the outline.
    const auto click = [&](std::string_view kind) {
        const auto widget = std::ranges::find(ui.widgets(), kind, &DrawnWidget::kind);
        // Inside a lambda a failed ASSERT returns from the lambda only, so the test goes on after
        // it.
        ASSERT_NE(widget, ui.widgets().end());
        ImGuiIO& io = ImGui::GetIO();
        // Five pixels in from the left edge at half height lands on the tick box itself rather
        // than on its label.
        io.MousePos = ImVec2(widget->x + 5, widget->y + widget->height / 2);
        io.MouseDown[0] = true;
        // Press and release need a frame each, because ImGui sees the mouse button only as it
        // stands at each NewFrame.
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
    };
    click("checkbox");
    ASSERT_TRUE(ticked);
    EXPECT_EQ(focused(), "");
    // The focus is on the box, though without an outline; Enter still goes to "Continue" and
    // leaves the box to Space.
    press(draw, ImGuiKey_Enter);
    EXPECT_TRUE(ticked) << "Enter toggled the box";
    EXPECT_EQ(said, std::vector<std::string>{"Continue"});
    press(draw, ImGuiKey_Space);
    EXPECT_FALSE(ticked);
    press(draw, ImGuiKey_KeyPadEnter);
    EXPECT_FALSE(ticked);
    EXPECT_EQ(said, (std::vector<std::string>{"Continue", "Continue"}));
    // Enter on a button clicks that one where its outline shows, else the main action.
    press(draw, ImGuiKey_Tab);
    ASSERT_EQ(focused(), "Back");
    press(draw, ImGuiKey_Enter);
    EXPECT_EQ(said.back(), "Back");
    click("button");
    ASSERT_EQ(said.back(), "Back");
    // Cleared so that the next entry can only come from the Enter below.
    said.clear();
    // "Back" has the focus from the mouse click but shows no outline, so Enter goes to the main
    // action, while Space below still goes to "Back".
    press(draw, ImGuiKey_Enter);
    EXPECT_EQ(said, std::vector<std::string>{"Continue"});
    press(draw, ImGuiKey_Space);
    EXPECT_EQ(said.back(), "Back") << "Space clicks the focused button";
}

/// The rightmost point the last frame filled in `color`; -1 for none.
float right_of_fill(ImU32 color) {
    float right = -1;
    // The draw data holds from Render() until the next NewFrame(), so this must be called between
    // frames.
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            // The whole colour is compared, alpha included, so the faded outer vertices of an
            // anti-aliased shape do not count.
            if (vertex.col == color) right = std::max(right, vertex.pos.x);
        }
    }
    return right;
}

TEST_F(Layout, ASectionsHighlightAndScrollBoxStayInsideTheMarginOfTheCardOrBarThatHoldsIt) {
    ui.record_widgets(true);
    bool notes_open = false;
    const auto draw = [&](Ui& ui) {
        ui.top_bar([&] {
            // Set before the section in each frame, since it applies only to the next item; the
            // section then opens without a click that would move the pointer.
            if (notes_open) ImGui::SetNextItemOpen(true);
            ui.collapsing("What's new", [&] { ui.scroll_box(1.0F / 3, [&] { ui.text("Notes"); }); });
        });
        ui.central_panel([&] {
            ui.scroll_area([&] { ui.card([&] { ui.collapsing("Advanced: server URL", [] {}); }); });
        });
    };
    for (int i = 0; i < 5; ++i) frame(draw);
    // The bar's margin is 20; the panel's 20 and the card's 14.
    const std::pair<std::string, float> sections[] = {{"What's new", 600 - 20}, {"Advanced: server URL", 600 - 20 - 14}};
    for (const auto& [title, right] : sections) {
        SCOPED_TRACE(title);
        const auto section = std::ranges::find_if(
            ui.widgets(), [&](const DrawnWidget& w) { return w.kind == "section" && w.label == title; });
        ASSERT_NE(section, ui.widgets().end());
        ImGui::GetIO().MousePos = ImVec2(section->x + section->width / 2, section->y + section->height / 2);
        // Hovering is worked out from the pointer as frames go by, so the highlight needs a few of
        // them to show.
        for (int i = 0; i < 3; ++i) frame(draw);
        const float highlight = right_of_fill(ImGui::GetColorU32(ImGuiCol_HeaderHovered));
        // The highlight reaches further right than the recorded widget, so the widget's own width
        // could not show whether the margin is kept; the vertices are measured instead.
        EXPECT_GT(highlight, section->x + section->width) << "the hovered section is highlighted";
        EXPECT_LE(highlight, right);
    }
    notes_open = true;
    for (int i = 0; i < 3; ++i) frame(draw);
    const auto box = std::ranges::find_if(ui.widgets(), [](const DrawnWidget& w) { return w.kind == "box"; });
    ASSERT_NE(box, ui.widgets().end());
    EXPECT_LE(box->x + box->width, 600 - 20);
}

TEST_F(Layout, LinesBreakBetweenWordsAndLabelsWrapToTheirCard) {
    ImGuiIO& io = ImGui::GetIO();
    // Replaces the size set by the fixture, before the first frame is drawn.
    io.DisplaySize = ImVec2(480, 520);
    ui.record_widgets(true);
    const std::string address = "On another device? Open https://brimvale.app/link and enter the code.";
    const std::string label = "Analyze my pulls (upload a ~2 KB summary after each pull)";
    const auto draw = [&](Ui& ui) {
        ui.central_panel([&] {
            ui.scroll_area([&] {
                ui.card([&] {
                    ui.text(address);
                    (void)ui.checkbox(label, false);
                });
                ImGui::SetNextItemOpen(true);
                ui.collapsing("What's new", [&] {
                    ui.scroll_box(1.0F / 3, [&] {
                        // Forty lines need far more than a third of the window, so the height
                        // limit of the box comes into play.
                        for (int i = 0; i < 40; ++i) ui.text("A line of the release notes");
                    });
                });
            });
        });
    };
    for (int i = 0; i < 10; ++i) frame(draw);
    // Taken after the frames, which have loaded the fonts by then; wrapping measures the text with
    // it.
    ImFont* font = fonts.font({});
    ASSERT_NE(font, nullptr);
    for (const float width : {120.0F, 200.0F, 260.0F, 330.0F}) {
        const std::string wrapped = wrap_at_blanks(font, address, width);
        EXPECT_NE(wrapped.find("https://brimvale.app/link"), std::string::npos) << wrapped;
        std::string words = wrapped;
        // Turning the breaks back into blanks must give the original text, which holds no line
        // break of its own. So each break replaced exactly one blank, and nothing was lost or
        // added.
        std::ranges::replace(words, '\n', ' ');
        EXPECT_EQ(words, address);
    }
    // A break already in the text stays, and at a width of 1000 no other is added.
    EXPECT_EQ(wrap_at_blanks(font, "one\ntwo three", 1000), "one\ntwo three");

    const auto widget = [&](std::string_view kind) {
        const auto it = std::ranges::find_if(ui.widgets(), [&](const DrawnWidget& w) { return w.kind == kind; });
        EXPECT_NE(it, ui.widgets().end()) << kind;
        // Returns a copy, or an empty widget when none is found: ASSERT cannot be used in a lambda
        // that returns a value, so the miss is reported by the EXPECT above.
        return it != ui.widgets().end() ? *it : DrawnWidget{};
    };
    // Inside the panel's margin of 20 and the card's of 14.
    const DrawnWidget box = widget("checkbox");
    EXPECT_LE(box.x + box.width, 480 - 20 - 14);
    // A label on one line would make the checkbox about one frame height tall.
    EXPECT_GT(box.height, ImGui::GetFrameHeight() * 1.5F) << "over two lines";
    const DrawnWidget notes_box = widget("box");
    // A third of the 520 high window is about 173.3, with one pixel allowed for rounding. The
    // lower bound that follows shows that the box did open and did not shrink to a few lines.
    EXPECT_LE(notes_box.height, 520.0F / 3 + 1);
    EXPECT_GT(notes_box.height, 100);
}

}  // namespace
}  // namespace brimvale::desktop
