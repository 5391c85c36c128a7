#include "WebView.h"

namespace revura
{

WebView::WebView (std::string userDataFolderIn, std::string nameIn, std::string versionIn)
    : userDataFolder (std::move (userDataFolderIn)),
      name (std::move (nameIn)),
      version (std::move (versionIn))
{
}

WebView::~WebView() = default;

void WebView::create()
{
    // No browser layer is built in yet, so no view comes into being.
}

void WebView::destroy()
{
    onDestroyed.emit();
    view.reset();
}

bool WebView::isCreated() const noexcept
{
    return view != nullptr;
}

void WebView::evaluateJavascript (std::string_view)
{
    // Without a view there is no page to run the script in.
}

void WebView::setClipboardShortcutsEnabled (bool enabled) noexcept
{
    clipboardShortcutsEnabled = enabled;
}

bool WebView::areClipboardShortcutsEnabled() const noexcept
{
    return clipboardShortcutsEnabled;
}

} // namespace revura
