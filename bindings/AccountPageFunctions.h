#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The page functions of the signed-in user: credentials in the instance's token store and the
    user's sounds folder.

    Threads: message thread. The credential functions read and write the store on a pool thread,
    then raise the credentials signal on the message thread before the page's promise settles.
*/

/** Replies the stored credentials text ("" when none) and raises the credentials signal with it. */
void getAuthCredentials (const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** One string: stores it as the credentials and raises the credentials signal with it. */
void storeAuthCredentials (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Three strings, userId, folderId and environment ("staging" exactly, else production): looks the
    user's sounds folder up and holds it; a failed lookup replies its text and keeps the old one.
*/
void setUser (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

void clearUser (const PageView::Reply& reply, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
