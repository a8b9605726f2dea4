// The OpenGL renderer of the interface. The only unit, with the window
// system's, that calls OpenGL.
#include "Platform/GlRenderer.h"

// Draws the interface's ImDrawData with OpenGL 3.3 shaders, and makes, deletes and reads back
// pixels for it. CreateDeviceObjects must run first, with a context current, because it builds the
// program and buffers that RenderDrawData uses. RenderDrawData saves the GL state, lets
// SetupRenderState set its own, uploads and draws each command list, then restores what it saved.
// The macro must stand before the GL header, which declares its function prototypes only when it
// is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>
#include <vector>

namespace Platform
{
namespace
{
// Carries no version line, because Compile puts one in front. ProjMtx takes positions from display
// coordinates to clip space, and the colour arrives already scaled to 0..1.
const char* VertexBody = R"(
layout (location = 0) in vec2 Position;
layout (location = 1) in vec2 UV;
layout (location = 2) in vec4 Color;
uniform mat4 ProjMtx;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main()
{
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";

// The draw data's colours are sRGB; the framebuffer encodes on write, so the
// shader hands it linear light.
const char* FragmentBody = R"(
in vec2 Frag_UV;
in vec4 Frag_Color;
uniform sampler2D Texture;
layout (location = 0) out vec4 Out_Color;
vec3 SrgbToLinear(vec3 c)
{
    vec3 low = c / 12.92;
    vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(high, low, vec3(lessThanEqual(c, vec3(0.04045))));
}
void main()
{
    vec4 t = texture(Texture, Frag_UV.st);
    Out_Color = vec4(SrgbToLinear(Frag_Color.rgb * t.rgb), Frag_Color.a * t.a);
}
)";

// A log length of 1 is just the terminating NUL, so only longer logs are printed. The buffer is
// zero-filled and one byte larger than asked for, so it always ends in a NUL.
void PrintProgramLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 1)
    {
        std::vector<char> log(static_cast<size_t>(length) + 1, 0);
        glGetProgramInfoLog(program, length, nullptr, log.data());
        std::fprintf(stderr, "%s\n", log.data());
    }
}

// The version directive has to precede all other GLSL, so it goes in as a first source string,
// with a newline to end the directive. GL copies both strings in glShaderSource, so header may go
// out of scope afterwards. The result is not checked here; the caller passes the shader to
// CheckShader.
GLuint Compile(GLenum kind, const std::string& version, const char* body)
{
    const std::string header = version + "\n";
    const GLchar* sources[2] = {header.c_str(), body};
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    return shader;
}

// Everything RenderDrawData changes, put back when it is done.
struct SavedState
{
    GLint activeTexture = 0, program = 0, texture = 0, sampler = 0, arrayBuffer = 0, vertexArray = 0;
    GLint polygonMode[2] = {0, 0};
    GLint viewport[4] = {0, 0, 0, 0}, scissor[4] = {0, 0, 0, 0};
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0, blendEqRgb = 0, blendEqAlpha = 0;
    GLboolean blend = 0, cull = 0, depth = 0, scissorTest = 0;

    void Save()
    {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        // The texture and sampler bindings belong to the active unit, so the caller's unit is read
        // first and unit 0, the one drawn with, is selected before those are queried.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        // The query may give separate front and back modes, hence room for two values; Restore
        // applies the first to both faces.
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEqRgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEqAlpha);
        blend = glIsEnabled(GL_BLEND);
        cull = glIsEnabled(GL_CULL_FACE);
        depth = glIsEnabled(GL_DEPTH_TEST);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    }

    static void Toggle(GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); }

    void Restore() const
    {
        glUseProgram(static_cast<GLuint>(program));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glBindSampler(0, static_cast<GLuint>(sampler));
        // The caller's unit comes back only after the texture and sampler are rebound, since
        // glBindTexture acts on the active unit and the saved texture belongs to unit 0.
        glActiveTexture(static_cast<GLenum>(activeTexture));
        // The index buffer binding is part of the vertex array object, so rebinding the object
        // brings it back. The GL_ARRAY_BUFFER binding is not, and is restored on its own.
        glBindVertexArray(static_cast<GLuint>(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
        glBlendEquationSeparate(static_cast<GLenum>(blendEqRgb), static_cast<GLenum>(blendEqAlpha));
        glBlendFuncSeparate(static_cast<GLenum>(blendSrcRgb), static_cast<GLenum>(blendDstRgb),
                            static_cast<GLenum>(blendSrcAlpha), static_cast<GLenum>(blendDstAlpha));
        Toggle(GL_BLEND, blend);
        Toggle(GL_CULL_FACE, cull);
        Toggle(GL_DEPTH_TEST, depth);
        Toggle(GL_SCISSOR_TEST, scissorTest);
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
};
} // namespace

// The result follows the compile status alone. The log is printed whenever it has text, so
// warnings from a successful compile appear too.
bool GlRenderer::CheckShader(std::uint32_t shader, const char* description)
{
    GLint status = 0, length = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (status == GL_FALSE)
        std::fprintf(stderr, "ERROR: ImGui_ImplOpenGL3_CreateDeviceObjects: failed to compile %s!\n", description);
    if (length > 1)
    {
        std::vector<char> log(static_cast<size_t>(length) + 1, 0);
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        std::fprintf(stderr, "%s\n", log.data());
    }
    return status == GL_TRUE;
}

// Compile and link errors go to stderr and are not returned to the caller. The texture, array
// buffer and vertex array bindings are put back at the end, but GL_FRAMEBUFFER_SRGB is left
// enabled, because the fragment shader outputs linear colour and relies on the framebuffer to
// encode it.
void GlRenderer::CreateDeviceObjects()
{
    GLint lastTexture = 0, lastArrayBuffer = 0, lastVertexArray = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastArrayBuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVertexArray);

    GlslVersion = "#version 330";
    VertexShader = Compile(GL_VERTEX_SHADER, GlslVersion, VertexBody);
    CheckShader(VertexShader, "vertex shader");
    FragmentShader = Compile(GL_FRAGMENT_SHADER, GlslVersion, FragmentBody);
    CheckShader(FragmentShader, "fragment shader");

    ShaderProgram = glCreateProgram();
    glAttachShader(ShaderProgram, VertexShader);
    glAttachShader(ShaderProgram, FragmentShader);
    glLinkProgram(ShaderProgram);
    GLint linked = 0;
    glGetProgramiv(ShaderProgram, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE)
    {
        std::fprintf(stderr, "ERROR: ImGui_ImplOpenGL3_CreateDeviceObjects: failed to link %s!\n", "shader program");
        PrintProgramLog(ShaderProgram);
    }

    TextureLocation = glGetUniformLocation(ShaderProgram, "Texture");
    ProjectionLocation = glGetUniformLocation(ShaderProgram, "ProjMtx");
    PositionLocation = glGetAttribLocation(ShaderProgram, "Position");
    UvLocation = glGetAttribLocation(ShaderProgram, "UV");
    ColourLocation = glGetAttribLocation(ShaderProgram, "Color");
    glGenBuffers(1, &VertexBuffer);
    glGenBuffers(1, &IndexBuffer);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lastTexture));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(lastArrayBuffer));
    glBindVertexArray(static_cast<GLuint>(lastVertexArray));
    glEnable(GL_FRAMEBUFFER_SRGB);
}

// Clears to transparent black. The viewport does not limit glClear, but an enabled scissor test
// does.
void GlRenderer::ClearFrame(std::int32_t framebufferWidth, std::int32_t framebufferHeight)
{
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Runs at the start of RenderDrawData and again whenever a command asks for a state reset, so it
// sets everything the draw calls depend on and assumes nothing about the state it finds.
void GlRenderer::SetupRenderState(ImDrawData* drawData, std::int32_t width, std::int32_t height,
                                  std::uint32_t vertexArray)
{
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, width, height);

    const float L = drawData->DisplayPos.x;
    const float R = drawData->DisplayPos.x + drawData->DisplaySize.x;
    const float T = drawData->DisplayPos.y;
    const float B = drawData->DisplayPos.y + drawData->DisplaySize.y;
    // Column-major orthographic projection with y pointing down. For a display at 0,0 of size
    // 800x600, x = 0 gives -1 and x = 800 gives 2/800*800 - 1 = 1, while y = 0 gives 1 and y = 600
    // gives -1. DisplayPos shifts the range, so a display that does not start at 0,0 maps the same
    // way.
    const float projection[4][4] = {
        {2.0f / (R - L), 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f / (T - B), 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {(R + L) / (L - R), (T + B) / (B - T), 0.0f, 1.0f},
    };
    // The uniform calls below write to the program in use, so it must be bound first.
    glUseProgram(ShaderProgram);
    glUniform1i(TextureLocation, 0);
    glUniformMatrix4fv(ProjectionLocation, 1, GL_FALSE, &projection[0][0]);
    // With no sampler object on unit 0, the texture's own filter settings apply.
    glBindSampler(0, 0);
    // The vertex array must be bound before the index buffer and the attributes, which are
    // recorded in it. VertexBuffer must be bound before the pointer calls, since each captures the
    // current GL_ARRAY_BUFFER.
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, VertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, IndexBuffer);
    glEnableVertexAttribArray(static_cast<GLuint>(PositionLocation));
    glEnableVertexAttribArray(static_cast<GLuint>(UvLocation));
    glEnableVertexAttribArray(static_cast<GLuint>(ColourLocation));
    glVertexAttribPointer(static_cast<GLuint>(PositionLocation), 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, pos)));
    glVertexAttribPointer(static_cast<GLuint>(UvLocation), 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, uv)));
    // The four colour bytes are normalised, so 255 reaches the shader as 1.0 and 128 as about
    // 0.502.
    glVertexAttribPointer(static_cast<GLuint>(ColourLocation), 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(IM_OFFSETOF(ImDrawVert, col)));
}

void GlRenderer::RenderDrawData(ImDrawData* drawData, const TextureResolver& resolve)
{
    if (!drawData)
        return;
    // Display units become framebuffer pixels: a width of 800 at scale 1.5 gives 1200. An empty
    // area, such as a minimised window may give, returns before any GL state is touched.
    const int width = static_cast<int>(drawData->DisplaySize.x * drawData->FramebufferScale.x);
    const int height = static_cast<int>(drawData->DisplaySize.y * drawData->FramebufferScale.y);
    if (width <= 0 || height <= 0)
        return;

    SavedState saved;
    saved.Save();
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    SetupRenderState(drawData, width, height, vertexArray);

    const ImVec2 origin = drawData->DisplayPos;
    const ImVec2 scale = drawData->FramebufferScale;
    for (int n = 0; n < drawData->CmdListsCount; ++n)
    {
        const ImDrawList* list = drawData->CmdLists[n];
        // Replaces the whole contents of the bound vertex buffer, so the offsets in the commands
        // below count from the start of this list.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);
        for (int c = 0; c < list->CmdBuffer.Size; ++c)
        {
            const ImDrawCmd* cmd = &list->CmdBuffer[c];
            if (cmd->UserCallback)
            {
                // The reset marker is a special value to compare against, not a function to call.
                // Other callbacks are called in place of a draw and may change GL state, which
                // stays changed until a reset command follows.
                if (cmd->UserCallback == ImDrawCallback_ResetRenderState)
                    SetupRenderState(drawData, width, height, vertexArray);
                else
                    cmd->UserCallback(list, cmd);
                continue;
            }
            // Clip rectangles are in display coordinates; subtracting the origin and scaling gives
            // framebuffer pixels with y measured from the top.
            const float x1 = (cmd->ClipRect.x - origin.x) * scale.x;
            const float y1 = (cmd->ClipRect.y - origin.y) * scale.y;
            const float x2 = (cmd->ClipRect.z - origin.x) * scale.x;
            const float y2 = (cmd->ClipRect.w - origin.y) * scale.y;
            // Skips rectangles wholly outside the framebuffer. Written as a negated test, it also
            // skips any with a NaN coordinate.
            if (!(x1 < width && y1 < height && x2 >= 0.0f && y2 >= 0.0f))
                continue;
            // GL measures the scissor box from the bottom left, so y is flipped: with height 600,
            // y1 = 100 and y2 = 250, the box starts at 350 and is 150 high.
            glScissor(static_cast<int>(x1), static_cast<int>(height - y2), static_cast<int>(x2 - x1),
                      static_cast<int>(y2 - y1));
            std::uint32_t glTexture = 0;
            // The resolver turns the interface's texture id into a GL name. Without an id, a
            // resolver or a successful lookup, the binding stays as it was.
            if (cmd->TextureId && resolve && resolve(cmd->TextureId, glTexture))
                glBindTexture(GL_TEXTURE_2D, glTexture);
            // IdxOffset counts indices, while GL wants a byte offset. VtxOffset is added to each
            // index, which lets 16-bit indices reach vertices beyond 65535.
            glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd->ElemCount),
                                     sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>(cmd->IdxOffset * sizeof(ImDrawIdx)),
                                     static_cast<GLint>(cmd->VtxOffset));
        }
    }
    // Deleting the bound vertex array resets the binding to zero; Restore then binds the caller's.
    glDeleteVertexArrays(1, &vertexArray);
    saved.Restore();
}

// Expects tightly packed RGBA rows, four bytes a pixel. The caller owns the returned name and
// releases it with DeleteGlTexture. The previous 2D texture binding is put back.
std::uint32_t CreateGlTexture(const std::uint8_t* pixels, std::int32_t width, std::int32_t height)
{
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded, and the default minifying filter needs mipmaps; without this the
    // texture would be incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A row length left over from another upload would make GL step through pixels with the wrong
    // stride; zero means rows are width pixels long.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
    return texture;
}

void DeleteGlTexture(std::uint32_t texture)
{
    if (texture)
        glDeleteTextures(1, &texture);
}

// Returns four bytes a pixel, so 2 by 3 pixels give 24 bytes. Rows run from the bottom up, as GL
// stores them, and x and y count from the bottom left. Width and height must not be negative,
// since they are cast to an unsigned size. The pack alignment and read buffer stay as set here.
std::vector<std::uint8_t> ReadFramebufferPixels(std::int32_t x, std::int32_t y, std::int32_t width,
                                                std::int32_t height)
{
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
} // namespace Platform
