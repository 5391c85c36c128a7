#pragma once

#include "MessageLoop.h"
#include "ObservedBrowserView.h"
#include "ProcessorFixture.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace revura::test
{

/** A processor whose views are headless fakes that record what they evaluate. */
struct ProcessorWithViews
{
    explicit ProcessorWithViews (ProcessorHarness::Options options = {})
        : harness (options)
    {
        harness.processor->getWebView().setViewFactory ([this] (const browser::BrowserViewOptions&, browser::BrowserViewCallbacks callbacks)
        {
            auto view = std::make_unique<ObservedBrowserView> (scripts, std::move (callbacks));
            current = view.get();
            ++viewsMade;
            return view;
        });
    }

    IntegrationAudioProcessor& processor() { return *harness.processor; }

    /** Creates a view and lets it become ready (the page functions are bound then). */
    void openView()
    {
        processor().createWebViewIfNeeded();
        current->becomeReady();
        scripts->clear();
    }

    /** Plays the page calling a bound function; returns the scripts evaluated in reply. */
    std::vector<std::string> call (const std::string& function, const nlohmann::json& params)
    {
        const auto before = scripts->size();
        current->postPageMessage (nlohmann::json { { "id", ++lastId }, { "fn", function }, { "params", params } }.dump());
        return { scripts->begin() + static_cast<std::ptrdiff_t> (before), scripts->end() };
    }

    /** Runs the message loop until the last call has been settled (replies from pool jobs come
        through posted calls); returns the settling script, or "" when none came within the limit. */
    std::string awaitSettled (std::chrono::milliseconds limit = std::chrono::seconds (10))
    {
        const auto target = "window._fnBindings[" + std::to_string (lastId) + "]";
        std::string found;
        runMessageLoopUntil ([&] {
            for (const auto& script : *scripts)
                if (script.rfind (target, 0) == 0)
                    found = script;
            return ! found.empty();
        }, limit);
        return found;
    }

    /** The value a settlement (see below) resolves with; the settlement itself when it rejects. */
    static nlohmann::json resolvedValue (const std::string& settlement)
    {
        const std::string prefix = ".resolve(";
        if (settlement.rfind (prefix, 0) != 0)
            return settlement;
        return nlohmann::json::parse (settlement.substr (prefix.size(), settlement.size() - prefix.size() - 1));
    }

    /** What a settling script does, without the call's number: ".resolve(value)" or
        ".reject(text)" (compared against resolves and rejects). */
    static std::string settlement (const std::string& script)
    {
        const auto open = script.find ("].");
        const auto close = script.rfind ("; delete");
        if (open == std::string::npos || close == std::string::npos)
            return script;
        return script.substr (open + 1, close - open - 1);
    }

    static std::string resolves (const nlohmann::json& value) { return ".resolve(" + value.dump() + ")"; }
    static std::string rejects (const std::string& error) { return ".reject(" + nlohmann::json (error).dump() + ")"; }

    std::string resolved (const nlohmann::json& value) const
    {
        const auto target = "window._fnBindings[" + std::to_string (lastId) + "]";
        return target + ".resolve(" + value.dump() + "); delete " + target + ";";
    }

    std::string rejected (const std::string& error) const
    {
        const auto target = "window._fnBindings[" + std::to_string (lastId) + "]";
        return target + ".reject(" + nlohmann::json (error).dump() + "); delete " + target + ";";
    }

    ProcessorHarness harness;
    ObservedBrowserView::Scripts scripts = std::make_shared<std::vector<std::string>>();
    ObservedBrowserView* current = nullptr;
    int viewsMade = 0;
    int lastId = 1;
};

} // namespace revura::test
