// The Dear ImGui context, its colours, the frame and its drawing.
#include "CoreSystems/UI/CoreUI.h"

#include "CoreSystems/Window/Application.h"
#include "Platform/GlRenderer.h"
#include "Platform/GlfwWindow.h"
#include "System/Texture.h"

#include <imgui.h>

namespace
{
// One row of the colour table, with red, green, blue and alpha from 0 to 1.
struct StyleColour
{
    ImGuiCol Index;
    float R, G, B, A;
};

// Each row names its own index, so the order of the rows does not matter to SetStyleColours.
const StyleColour StyleColours[] = {
    {ImGuiCol_Text, 0.86f, 0.86f, 0.86f, 1.00f},
    {ImGuiCol_TextDisabled, 0.50f, 0.50f, 0.50f, 1.00f},
    {ImGuiCol_WindowBg, 0.00f, 0.00f, 0.00f, 1.00f},
    {ImGuiCol_ChildBg, 0.00f, 0.00f, 0.00f, 0.00f},
    {ImGuiCol_PopupBg, 0.08f, 0.08f, 0.08f, 0.94f},
    {ImGuiCol_Border, 0.43f, 0.43f, 0.50f, 0.50f},
    {ImGuiCol_BorderShadow, 0.00f, 0.00f, 0.00f, 0.00f},
    {ImGuiCol_FrameBg, 0.18f, 0.18f, 0.18f, 0.50f},
    {ImGuiCol_FrameBgHovered, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_FrameBgActive, 0.30f, 0.54f, 0.64f, 1.00f},
    {ImGuiCol_TitleBg, 0.04f, 0.04f, 0.04f, 1.00f},
    {ImGuiCol_TitleBgActive, 0.16f, 0.29f, 0.48f, 1.00f},
    {ImGuiCol_TitleBgCollapsed, 0.00f, 0.00f, 0.00f, 0.51f},
    {ImGuiCol_MenuBarBg, 0.14f, 0.14f, 0.14f, 1.00f},
    {ImGuiCol_ScrollbarBg, 0.30f, 0.54f, 0.64f, 0.24f},
    {ImGuiCol_ScrollbarGrab, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_ScrollbarGrabHovered, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_ScrollbarGrabActive, 0.22f, 0.40f, 0.47f, 1.00f},
    {ImGuiCol_CheckMark, 0.30f, 0.54f, 0.64f, 1.00f},
    {ImGuiCol_SliderGrab, 0.30f, 0.54f, 0.64f, 0.24f},
    {ImGuiCol_SliderGrabActive, 0.22f, 0.40f, 0.47f, 1.00f},
    {ImGuiCol_Button, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_ButtonHovered, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_ButtonActive, 0.22f, 0.40f, 0.47f, 1.00f},
    {ImGuiCol_Header, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_HeaderHovered, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_HeaderActive, 0.22f, 0.40f, 0.47f, 1.00f},
    {ImGuiCol_Separator, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_SeparatorHovered, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_SeparatorActive, 0.22f, 0.40f, 0.47f, 1.00f},
    {ImGuiCol_ResizeGrip, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_ResizeGripHovered, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_ResizeGripActive, 0.22f, 0.40f, 0.47f, 1.00f},
    {ImGuiCol_Tab, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_TabHovered, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_TabActive, 0.22f, 0.40f, 0.47f, 1.00f},
    {ImGuiCol_TabUnfocused, 0.07f, 0.10f, 0.15f, 0.97f},
    {ImGuiCol_TabUnfocusedActive, 0.14f, 0.26f, 0.42f, 1.00f},
    {ImGuiCol_PlotLines, 0.61f, 0.61f, 0.61f, 1.00f},
    {ImGuiCol_PlotLinesHovered, 1.00f, 0.43f, 0.35f, 1.00f},
    {ImGuiCol_PlotHistogram, 0.90f, 0.70f, 0.00f, 1.00f},
    {ImGuiCol_PlotHistogramHovered, 1.00f, 0.60f, 0.00f, 1.00f},
    {ImGuiCol_TableHeaderBg, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_TableBorderStrong, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_TableBorderLight, 0.25f, 0.46f, 0.55f, 1.00f},
    {ImGuiCol_TableRowBg, 0.25f, 0.46f, 0.55f, 0.04f},
    {ImGuiCol_TableRowBgAlt, 1.00f, 1.00f, 1.00f, 0.06f},
    {ImGuiCol_TextSelectedBg, 0.26f, 0.59f, 0.98f, 0.35f},
    {ImGuiCol_DragDropTarget, 1.00f, 1.00f, 0.00f, 0.90f},
    {ImGuiCol_NavHighlight, 0.26f, 0.59f, 0.98f, 1.00f},
    {ImGuiCol_NavWindowingHighlight, 1.00f, 1.00f, 1.00f, 0.70f},
    {ImGuiCol_NavWindowingDimBg, 0.80f, 0.80f, 0.80f, 0.20f},
    {ImGuiCol_ModalWindowDimBg, 0.80f, 0.80f, 0.80f, 0.35f},
};
// A Dear ImGui release with more or fewer colours stops the build here until the table has been
// adapted.
static_assert(sizeof(StyleColours) / sizeof(StyleColours[0]) == ImGuiCol_COUNT, "every style colour is set");

// Dear ImGui key -> GLFW key code.
const std::pair<ImGuiKey, int> KeyMap[] = {
    {ImGuiKey_Tab, 258},      {ImGuiKey_LeftArrow, 263}, {ImGuiKey_RightArrow, 262}, {ImGuiKey_UpArrow, 265},
    {ImGuiKey_DownArrow, 264}, {ImGuiKey_PageUp, 266},   {ImGuiKey_PageDown, 267},   {ImGuiKey_Home, 268},
    {ImGuiKey_End, 269},      {ImGuiKey_Insert, 260},    {ImGuiKey_Delete, 261},     {ImGuiKey_Backspace, 259},
    {ImGuiKey_Space, 32},     {ImGuiKey_Enter, 257},     {ImGuiKey_Escape, 256},     {ImGuiKey_KeyPadEnter, 335},
    {ImGuiKey_A, 65},         {ImGuiKey_C, 67},          {ImGuiKey_V, 86},           {ImGuiKey_X, 88},
    {ImGuiKey_Y, 89},         {ImGuiKey_Z, 90},
};

// Dear ImGui cursor shape -> the window system's (0 arrow, 1 I-beam, 2 and 3 resize, 4 hand).
std::int32_t CursorShape(ImGuiMouseCursor cursor)
{
    // Shapes without a counterpart, such as ImGuiMouseCursor_ResizeAll, fall back to the arrow.
    switch (cursor)
    {
    case ImGuiMouseCursor_TextInput: return 1;
    case ImGuiMouseCursor_ResizeNS: return 2;
    case ImGuiMouseCursor_ResizeEW: return 3;
    case ImGuiMouseCursor_Hand: return 4;
    default: return 0;
    }
}

// Turns the reference in a draw command into the OpenGL texture name at the moment of the call.
// Drawing and DescribeFrame share it, so the comparison sees the same binding as the renderer. On
// false glTexture is left untouched.
bool ResolveTexture(ImTextureID id, std::uint32_t& glTexture)
{
    const std::wstring text = TextureIdFromReference(id);
    if (text.empty())
        return false;
    const std::shared_ptr<Texture> texture = TextureCache::Find(text);
    if (!texture)
        return false;
    glTexture = texture->GlTexture;
    return true;
}
} // namespace

std::shared_ptr<CoreUI> CoreUI::GetInstance()
{
    // Allocated once and not deleted, so the object and its renderer are not destroyed in the
    // uncertain order of statics at exit.
    static auto* instance = new std::shared_ptr<CoreUI>(std::make_shared<CoreUI>());
    return *instance;
}

CoreUI::CoreUI() : Renderer(std::make_unique<Platform::GlRenderer>()) {}

// Defined here, where Platform::GlRenderer is a complete type, as the deleter of the unique_ptr
// needs.
CoreUI::~CoreUI() = default;

bool CoreUI::Init()
{
    Renderer->CreateDeviceObjects();
    FontBuildMode = 0;
    RasterizerMultiply = 0.95f;
    GlyphPadding = 3;
    FreeTypeBuilderFlags = 0;

    // Stops the program when the headers and the linked library differ in version or structure
    // sizes.
    IMGUI_CHECKVERSION();
    // The context must exist before GetIO and every other call below that reads or changes its
    // state.
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // These flags are promises to Dear ImGui: EndFrame applies the cursor shape it asks for, and
    // the renderer must honour VtxOffset, which lets one draw list exceed 65,536 vertices with
    // 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos |
                       ImGuiBackendFlags_RendererHasVtxOffset;
    io.BackendPlatformName = "imgui_impl_glfw";
    // Without a file name Dear ImGui neither loads nor saves window positions in an imgui.ini.
    io.IniFilename = nullptr;

    // The context's own atlas: built, never uploaded; the size-16 atlas takes
    // its place before any frame, and it is put back before the context goes.
    ContextAtlas = io.Fonts;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels is what builds the atlas; the returned pointer and sizes are not
    // needed.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    ImGui::StyleColorsDark();
    SetStyleColours();

    // Dear ImGui uses these values to find its named keys in the array of key states, which is
    // therefore indexed by GLFW codes.
    for (const auto& [imguiKey, glfwKey] : KeyMap)
        io.KeyMap[imguiKey] = glfwKey;

    // Without a window the interface still starts, only without input callbacks.
    if (void* window = Application::GetWindowHandle())
    {
        Platform::WindowInput input;
        input.MouseButton = &CoreUI::OnMouseButton;
        input.Scroll = &CoreUI::OnScroll;
        input.CursorPos = &CoreUI::OnCursorPos;
        input.Key = &CoreUI::OnKey;
        input.Char = &CoreUI::OnChar;
        Platform::SetInputCallbacks(window, input);
    }
    // Set last, because NewFrame does nothing until it is true.
    Initialized = true;
    return true;
}

void CoreUI::SetStyleColours()
{
    ImVec4* colours = ImGui::GetStyle().Colors;
    for (const StyleColour& c : StyleColours)
        colours[c.Index] = ImVec4(c.R, c.G, c.B, c.A);
}

void CoreUI::NewFrame()
{
    if (!Initialized)
        return;
    // Dear ImGui needs each begun frame ended before the next one. A frame that nobody drew is
    // finished and drawn here.
    if (FramePending)
        Render();

    ImGuiIO& io = ImGui::GetIO();
    // The application's own size serves when there is no window; otherwise the window's current
    // sizes replace it.
    std::int32_t width = Application::GetWidth(), height = Application::GetHeight();
    std::int32_t framebufferWidth = width, framebufferHeight = height;
    if (void* window = Application::GetWindowHandle())
    {
        Platform::GetWindowSize(window, width, height);
        Platform::GetFramebufferSize(window, framebufferWidth, framebufferHeight);
    }
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    // Framebuffer pixels per window unit: 1600 over 800 gives 2. A window of zero size gives the
    // scale 0 instead of a division by zero.
    io.DisplayFramebufferScale =
        ImVec2(width > 0 ? static_cast<float>(framebufferWidth) / static_cast<float>(width) : 0.0f,
               height > 0 ? static_cast<float>(framebufferHeight) / static_cast<float>(height) : 0.0f);

    const double now = Platform::WindowTime();
    // The first frame has no predecessor and takes a sixtieth of a second.
    const double step = PreviousFrameTime > 0.0 ? now - PreviousFrameTime : 1.0 / 60.0;
    // Dear ImGui refuses a step of zero, which a coarse timer can give.
    io.DeltaTime = step > 0.0 ? static_cast<float>(step) : 1e-6f;
    PreviousFrameTime = now;

    // Input and fonts must be settled before ImGui::NewFrame, which reads the mouse state and
    // locks the atlas until the frame has ended.
    LatchMouseButtons();
    RebakeFonts();
    ImGui::NewFrame();
    FramePending = true;
}

void CoreUI::Render()
{
    if (!FramePending)
        return;
    EndFrame();
    DrawFrame();
    // This path does not describe what it drew. The empty record makes the next RenderIfChanged
    // draw instead of comparing with an older frame.
    ShownFrame.clear();
}

// Ends the pending frame in either case but draws only when needed; true tells the caller that new
// pixels were drawn.
bool CoreUI::RenderIfChanged(bool windowDamaged)
{
    if (!FramePending)
        return false;
    EndFrame();
    // The same draw data over the same textures gives the same pixels: the
    // frame on screen stays, and the software renderer has nothing to do.
    DescribeFrame(ImGui::GetDrawData(), NextFrame);
    // Damage forces drawing even for equal data, as the pixels on screen may be lost. An empty
    // record means there is no described frame to compare with.
    if (!windowDamaged && !ShownFrame.empty() && NextFrame == ShownFrame)
        return false;
    DrawFrame();
    // Swapping keeps the memory of both buffers for the following frames; the old description left
    // in NextFrame is cleared before its next use.
    ShownFrame.swap(NextFrame);
    return true;
}

// ImGui::Render closes the frame and makes the draw data, which stay valid until the next
// ImGui::NewFrame. Clearing FramePending keeps the frame from being ended twice.
void CoreUI::EndFrame()
{
    if (void* window = Application::GetWindowHandle())
        Platform::SetCursorShape(window, CursorShape(ImGui::GetMouseCursor()));
    ImGui::Render();
    FramePending = false;
}

void CoreUI::DrawFrame()
{
    const ImGuiIO& io = ImGui::GetIO();
    // The frame is cleared in framebuffer pixels: a width of 800 at scale 2 gives 1600.
    Renderer->ClearFrame(static_cast<std::int32_t>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                         static_cast<std::int32_t>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    RenderDrawData(ImGui::GetDrawData());
}

// Writes what decides the picture into one row of bytes, so that two frames can be compared as a
// whole. Anything new that affects drawing must be added here, or a changed frame would be taken
// for the one on screen.
void CoreUI::DescribeFrame(const ImDrawData* drawData, std::vector<std::uint8_t>& out)
{
    out.clear();
    const auto put = [&out](const void* data, std::size_t bytes) {
        const auto* first = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), first, first + bytes);
    };
    const ImGuiIO& io = ImGui::GetIO();
    // A new window size or pixel scale must force a redraw even if the draw lists stay the same.
    put(&io.DisplaySize, sizeof(io.DisplaySize));
    put(&io.DisplayFramebufferScale, sizeof(io.DisplayFramebufferScale));
    if (!drawData)
        return;
    put(&drawData->DisplayPos, sizeof(drawData->DisplayPos));
    put(&drawData->DisplaySize, sizeof(drawData->DisplaySize));
    for (int n = 0; n < drawData->CmdListsCount; ++n)
    {
        const ImDrawList* list = drawData->CmdLists[n];
        // The counts come before the data so that the border between vertices and indices is part
        // of the comparison.
        const std::uint64_t sizes[2] = {static_cast<std::uint64_t>(list->VtxBuffer.Size),
                                        static_cast<std::uint64_t>(list->IdxBuffer.Size)};
        put(sizes, sizeof(sizes));
        put(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        put(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer)
        {
            // The texture as the renderer will bind it: one loaded since the
            // last frame changes the pixels under the same draw data.
            std::uint32_t glTexture = 0;
            const bool bound = ResolveTexture(cmd.TextureId, glTexture);
            // The name is shifted by one so that 0 means no texture: name 0 is stored as 1 and
            // name 5 as 6. Callbacks are compared by address, not by what they draw.
            const std::uint64_t fields[6] = {static_cast<std::uint64_t>(bound ? glTexture + 1u : 0u),
                                             cmd.VtxOffset,
                                             cmd.IdxOffset,
                                             cmd.ElemCount,
                                             reinterpret_cast<std::uintptr_t>(cmd.UserCallback),
                                             reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData)};
            // The members are written singly because padding bytes in a whole ImDrawCmd could
            // differ between equal commands.
            put(&cmd.ClipRect, sizeof(cmd.ClipRect));
            put(fields, sizeof(fields));
        }
    }
}

void CoreUI::RenderDrawData(ImDrawData* drawData) { Renderer->RenderDrawData(drawData, &ResolveTexture); }

void CoreUI::Shutdown()
{
    // Makes a call before Init, or a second call, do nothing.
    if (!ImGui::GetCurrentContext())
        return;
    // The context frees the atlas it holds: it must be its own, not a size's.
    ImGui::GetIO().Fonts = ContextAtlas;
    // The default font may belong to the atlas just taken out, so the context must not keep
    // pointing to it.
    ImGui::GetIO().FontDefault = nullptr;
    ImGui::DestroyContext();
    // With both flags down, later calls of NewFrame and Render return before they touch the
    // destroyed context.
    Initialized = false;
    FramePending = false;
}
