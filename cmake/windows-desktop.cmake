# The window toolkit of the Windows desktop program, built with the cross compiler from Debian's
# source packages that scripts/deb-sources unpacks into BRIMVALE_DEB_SOURCES: GLFW (static, as
# the target glfw) and Dear ImGui with its GLFW and OpenGL 3 backends (brimvale_imgui). The stb
# headers are Debian's, as on Linux (brimvale_stb, with stb_image compiled in).
set(BRIMVALE_DEB_SOURCES "" CACHE PATH "Folder with the unpacked glfw and imgui source packages (scripts/deb-sources)")
if(NOT EXISTS "${BRIMVALE_DEB_SOURCES}/glfw/CMakeLists.txt" OR NOT EXISTS "${BRIMVALE_DEB_SOURCES}/imgui/imgui.h")
  message(FATAL_ERROR "The Windows desktop program needs BRIMVALE_DEB_SOURCES: the folder that scripts/deb-sources "
                      "fills (scripts/build-windows fetches and names it)")
endif()

set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
add_subdirectory(${BRIMVALE_DEB_SOURCES}/glfw ${CMAKE_BINARY_DIR}/glfw EXCLUDE_FROM_ALL SYSTEM)

# Debian's stb headers, under a folder of their own: /usr/include must stay out of the cross
# compiler's search path.
set(brimvale_stb_include ${CMAKE_BINARY_DIR}/stb-include)
if(NOT EXISTS ${brimvale_stb_include}/stb/stb_image.h)
  file(MAKE_DIRECTORY ${brimvale_stb_include})
  file(CREATE_LINK /usr/include/stb ${brimvale_stb_include}/stb SYMBOLIC)
endif()
set(brimvale_stb_image ${CMAKE_BINARY_DIR}/stb-include/stb_image.c)
file(CONFIGURE OUTPUT ${brimvale_stb_image} CONTENT "#define STB_IMAGE_IMPLEMENTATION\n#include <stb_image.h>\n")
add_library(brimvale_stb STATIC ${brimvale_stb_image})
target_include_directories(brimvale_stb SYSTEM PUBLIC ${brimvale_stb_include}/stb)

set(imgui ${BRIMVALE_DEB_SOURCES}/imgui)
add_library(brimvale_imgui STATIC
  ${imgui}/imgui.cpp
  ${imgui}/imgui_draw.cpp
  ${imgui}/imgui_tables.cpp
  ${imgui}/imgui_widgets.cpp
  ${imgui}/misc/cpp/imgui_stdlib.cpp
  ${imgui}/backends/imgui_impl_glfw.cpp
  ${imgui}/backends/imgui_impl_opengl3.cpp)
target_include_directories(brimvale_imgui SYSTEM PUBLIC ${imgui} ${imgui}/misc/cpp ${brimvale_stb_include})
# The same stb_truetype and stb_rect_pack as the Linux build's, compiled into ImGui here.
target_compile_definitions(brimvale_imgui PRIVATE
  "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
  "IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>")
target_link_libraries(brimvale_imgui PUBLIC glfw opengl32)

# The desktop benchmark's empty window, built as the program is (a program without a console,
# linked statically, on this GLFW), for measuring what Wine itself costs at rest.
add_executable(bench_desktop_empty_window WIN32 ${CMAKE_SOURCE_DIR}/bench/desktop/empty_window.cpp)
set_target_properties(bench_desktop_empty_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/desktop)
target_compile_options(bench_desktop_empty_window PRIVATE ${BRIMVALE_WARNINGS})
target_link_libraries(bench_desktop_empty_window PRIVATE glfw opengl32)
