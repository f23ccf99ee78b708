// The baseline of the desktop benchmark: an empty GLFW window with an OpenGL 3 context that
// draws one cleared frame a second while it is shown and none while hidden, as the program's
// window does at rest. With --hidden it is created hidden, as the program is when it starts into
// the tray. The same source is built for Windows, to be measured under Wine.
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

int main(int argc, char** argv) {
    if (glfwInit() == GLFW_FALSE) {
        std::fputs("Error: no display\n", stderr);
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    if (argc > 1 && std::strcmp(argv[1], "--hidden") == 0) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(600, 640, "Empty window", nullptr, nullptr);
    if (window == nullptr) {
        std::fputs("Error: no window\n", stderr);
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        if (glfwGetWindowAttrib(window, GLFW_VISIBLE) != 0) {
            int width = 0;
            int height = 0;
            glfwGetFramebufferSize(window, &width, &height);
            glViewport(0, 0, width, height);
            glClearColor(14 / 255.0F, 43 / 255.0F, 41 / 255.0F, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glfwSwapBuffers(window);
        }
        glfwWaitEventsTimeout(1.0);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
