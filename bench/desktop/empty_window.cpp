// The baseline of the desktop benchmark: an empty GLFW window with an OpenGL 3 context that
// draws one cleared frame a second while it is shown and none while hidden, as the program's
// window does at rest.
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

int main() {
    if (glfwInit() == GLFW_FALSE) {
        std::fputs("Error: no display\n", stderr);
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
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
