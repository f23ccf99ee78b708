// The drawing interface's layout over frames, without a window: the toolkit's frames on their own.
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/imgui_ui.h"

namespace brimvale::desktop {
namespace {

class Layout : public ::testing::Test {
protected:
    Layout() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(600, 640);
        apply_theme(1);
    }
    ~Layout() override { ImGui::DestroyContext(); }

    /// One frame, after the font rebuild that the one before asked for; whether it was unsettled.
    bool frame(const std::function<void(Ui&)>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        if (fonts.needs_rebuild()) {
            fonts.rebuild(*io.Fonts);
            io.FontDefault = fonts.font({});
            unsigned char* pixels = nullptr;
            int width = 0;
            int height = 0;
            io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        }
        io.DeltaTime = 1.0F / 60;
        ImGui::NewFrame();
        ui.begin_frame();
        draw(ui);
        ui.end_frame();
        ImGui::Render();
        return ui.unsettled();
    }

    FontSet fonts{system_font_source(), 1};
    ImGuiUi ui{fonts};
};

TEST_F(Layout, RowsFarDownAScrolledListSettle) {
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
        for (int i = 0; i < 20; ++i) unsettled += frame(draw) && i >= 10 ? 1 : 0;
        EXPECT_EQ(unsettled, 0);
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
    for (int i = 0; i < 10; ++i) frame(draw);
    const auto& drawn = ui.widgets();
    const auto find = [&](std::string_view kind) {
        return std::ranges::find_if(drawn, [&](const DrawnWidget& w) { return w.kind == kind; });
    };
    const auto spinner = find("spinner");
    const auto text = find("text");
    ASSERT_NE(spinner, drawn.end());
    ASSERT_NE(text, drawn.end());
    EXPECT_GT(text->x, spinner->x + spinner->width);
    EXPECT_LT(text->y, spinner->y + spinner->height);
    EXPECT_GT(text->height, spinner->height);  // over two lines
    // Buttons keep their size: one that does not fit beside goes below.
    const auto beside = std::ranges::find_if(drawn, [](const DrawnWidget& w) { return w.label.starts_with("A label"); });
    const auto button = find("button");
    ASSERT_NE(beside, drawn.end());
    ASSERT_NE(button, drawn.end());
    EXPECT_EQ(button->x, beside->x);
    EXPECT_GT(button->y, beside->y);
}

}  // namespace
}  // namespace brimvale::desktop
