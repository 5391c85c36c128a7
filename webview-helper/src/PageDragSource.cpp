#include "PageDragSource.h"

namespace revura::webview
{
namespace
{
constexpr const char* dataTargetName = "application/x-revura-drag-data";
constexpr const char* dataTextTargetNames[] = { "text/plain;charset=utf-8", "UTF8_STRING" };
}

PageDragSource::PageDragSource (HelperChannel& channelIn, GtkWidget* windowIn, GtkWidget* viewIn)
    : channel (channelIn), window (windowIn), view (viewIn)
{
    g_signal_connect (view, "button-press-event", G_CALLBACK (&PageDragSource::onButtonPress), this);
    g_signal_connect (view, "button-release-event", G_CALLBACK (&PageDragSource::onButtonRelease), this);
    g_signal_connect (view, "drag-begin", G_CALLBACK (&PageDragSource::onViewDragBegin), this);
    g_signal_connect (view, "drag-end", G_CALLBACK (&PageDragSource::onViewDragEnd), this);
    g_signal_connect (window, "drag-data-get", G_CALLBACK (&PageDragSource::onDataGet), this);
    g_signal_connect (window, "drag-failed", G_CALLBACK (&PageDragSource::onFailed), this);
    g_signal_connect (window, "drag-end", G_CALLBACK (&PageDragSource::onEnd), this);
}

PageDragSource::~PageDragSource()
{
    g_signal_handlers_disconnect_by_data (view, this);
    g_signal_handlers_disconnect_by_data (window, this);
    if (pendingBegin != 0)
        g_source_remove (pendingBegin);
    if (lastPress != nullptr)
        gdk_event_free (lastPress);
}

// The press is remembered, not taken: the page sees it as usual and decides to drag.
gboolean PageDragSource::onButtonPress (GtkWidget*, GdkEventButton* event, gpointer self)
{
    auto& source = *static_cast<PageDragSource*> (self);
    if (source.lastPress != nullptr)
        gdk_event_free (source.lastPress);
    source.lastPress = gdk_event_copy (reinterpret_cast<GdkEvent*> (event));
    return FALSE;
}

gboolean PageDragSource::onButtonRelease (GtkWidget*, GdkEventButton*, gpointer self)
{
    auto& source = *static_cast<PageDragSource*> (self);
    if (source.lastPress != nullptr)
        gdk_event_free (source.lastPress);
    source.lastPress = nullptr;
    return FALSE;
}

void PageDragSource::start (browser::command::StartDrag drag)
{
    if (current || lastPress == nullptr)
        return finish (drag.requestId, false);

    current = std::move (drag);
    currentFailed = false;

    // The page asked from its dragstart handler without preventing the default: its own drag has
    // begun. It holds the pointer until it has ended, so ours begins after it.
    if (viewDrag != nullptr)
        return gtk_drag_cancel (viewDrag);
    begin();
}

void PageDragSource::begin()
{
    auto* targets = gtk_target_list_new (nullptr, 0);
    if (! current->fileUri.empty())
        gtk_target_list_add_uri_targets (targets, fileTarget);
    if (! current->text.empty())
    {
        gtk_target_list_add_text_targets (targets, textTarget);
    }
    else if (! current->customData.empty())
    {
        // The page's data reaches every drop target that takes text, not only ours.
        for (const auto* name : dataTextTargetNames)
            gtk_target_list_add (targets, gdk_atom_intern_static_string (name), 0, dataTextTarget);
    }
    if (! current->customData.empty())
        gtk_target_list_add (targets, gdk_atom_intern_static_string (dataTargetName), 0, dataTarget);

    // The page holds the button on the view; the drag takes the pointer over from there. It
    // takes the drag selection at the current time, not at the press's: the previous drag's end
    // may have given the selection up after this press (its data then reached the target first),
    // and the server ignores an owner older than that, so the drop would deliver nothing.
    GdkDragContext* context = nullptr;
    if (lastPress != nullptr)
    {
        auto* trigger = gdk_event_copy (lastPress);
        trigger->button.time = GDK_CURRENT_TIME;
        // Copy only: a target that moved a dragged file would take it away from the user.
        context = gtk_drag_begin_with_coordinates (window, targets, GDK_ACTION_COPY,
                                                   static_cast<gint> (lastPress->button.button), trigger, -1, -1);
        gdk_event_free (trigger);
    }
    gtk_target_list_unref (targets);
    currentContext = context;

    if (context == nullptr)
    {
        const auto requestId = current->requestId;
        current.reset();
        finish (requestId, false);
    }
}

void PageDragSource::onDataGet (GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint target, guint, gpointer self)
{
    auto& source = *static_cast<PageDragSource*> (self);
    if (! source.current)
        return;

    const auto& drag = *source.current;
    if (target == fileTarget)
    {
        gchar* uris[] = { const_cast<gchar*> (drag.fileUri.c_str()), nullptr };
        gtk_selection_data_set_uris (data, uris);
    }
    else if (target == textTarget)
    {
        gtk_selection_data_set_text (data, drag.text.c_str(), static_cast<gint> (drag.text.size()));
    }
    else if (target == dataTarget || target == dataTextTarget)
    {
        // As the page sent it (UTF-8), under the type asked for: GTK's own text conversion would
        // turn its line ends into CR LF for the text/plain types.
        gtk_selection_data_set (data, gtk_selection_data_get_target (data), 8,
                                reinterpret_cast<const guchar*> (drag.customData.data()), static_cast<gint> (drag.customData.size()));
    }
}

// Emitted before drag-end when the drag was cancelled (Escape, released over nothing) or the
// target refused it. Returning TRUE skips GTK's animation of the drag going back: a press that
// starts the next drag while it runs lost that drag on its way to the target.
gboolean PageDragSource::onFailed (GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer self)
{
    auto& source = *static_cast<PageDragSource*> (self);
    if (context == source.currentContext)
        source.currentFailed = true;
    return TRUE;
}

void PageDragSource::onEnd (GtkWidget*, GdkDragContext* context, gpointer self)
{
    auto& source = *static_cast<PageDragSource*> (self);
    if (! source.current || context != source.currentContext)
        return;
    source.currentContext = nullptr;

    const auto requestId = source.current->requestId;
    const auto dropped = ! source.currentFailed;
    source.current.reset();
    source.finish (requestId, dropped);
}

void PageDragSource::onViewDragBegin (GtkWidget*, GdkDragContext* context, gpointer self)
{
    static_cast<PageDragSource*> (self)->viewDrag = context;
}

void PageDragSource::onViewDragEnd (GtkWidget*, GdkDragContext* context, gpointer self)
{
    auto& source = *static_cast<PageDragSource*> (self);
    if (source.viewDrag != context)
        return;
    source.viewDrag = nullptr;

    // Ours waited for it; it begins once GTK has let go of the ended drag.
    if (source.current && source.pendingBegin == 0)
        source.pendingBegin = g_idle_add (+[] (gpointer data) -> gboolean {
            auto& waiting = *static_cast<PageDragSource*> (data);
            waiting.pendingBegin = 0;
            if (waiting.current)
                waiting.begin();
            return G_SOURCE_REMOVE;
        }, &source);
}

void PageDragSource::finish (std::uint64_t requestId, bool dropped)
{
    channel.send (browser::event::DragFinished { requestId, dropped });
}

} // namespace revura::webview
