#pragma once

#include "revura/browser/FakeBrowserView.h"

#include <memory>
#include <string>
#include <vector>

namespace revura::test
{

/** A FakeBrowserView whose evaluated scripts also go into a list that outlives the view, so a
    test can see that nothing was evaluated after the view was destroyed.
*/
class ObservedBrowserView : public browser::FakeBrowserView
{
public:
    using Scripts = std::shared_ptr<std::vector<std::string>>;

    explicit ObservedBrowserView (Scripts scriptsIn, browser::BrowserViewCallbacks callbacks = {})
        : FakeBrowserView (std::move (callbacks)), scripts (std::move (scriptsIn)) {}

    bool evaluateJavascript (std::string_view script) override
    {
        const auto issued = FakeBrowserView::evaluateJavascript (script);
        if (issued)
            scripts->emplace_back (script);
        return issued;
    }

private:
    Scripts scripts;
};

} // namespace revura::test
