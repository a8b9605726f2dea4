/* Preloaded into window-less runs: any call into the window system ends the
   process with a mark, so a run that must not touch it proves it did not. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void Trap(const char* name)
{
    fprintf(stderr, "WINDOW SYSTEM CALLED: %s\n", name);
    fflush(stderr);
    _exit(99);
}

int glfwInit(void) { Trap("glfwInit"); return 0; }
void* glfwGetMonitors(int* count) { (void)count; Trap("glfwGetMonitors"); return NULL; }
void* glfwCreateWindow(int w, int h, const char* t, void* m, void* s)
{
    (void)w; (void)h; (void)t; (void)m; (void)s;
    Trap("glfwCreateWindow");
    return NULL;
}
void glfwPollEvents(void) { Trap("glfwPollEvents"); }
double glfwGetTime(void) { Trap("glfwGetTime"); return 0.0; }
