#pragma once

#include "HelperChannel.h"
#include "revura/browser/Messages.h"

#include <gtk/gtk.h>
#include <optional>

namespace revura::webview
{

/** Drags that the page starts out of its window (a file, a text, the page's own data).

    The helper holds the pointer while the page's button is down, so the drag must start here:
    from the last button press on the view, with `gtk_drag_begin_with_coordinates` on the
    window (the view's own drag handlers belong to the page's HTML5 drags). The targets are
    text/uri-list for a file, then the text targets for a text, or, for the page's data without
    a text, the UTF-8 text targets (text/plain;charset=utf-8, UTF8_STRING) carrying that data,
    then a private target ("application/x-revura-drag-data") for the page's data; the data is
    supplied on request. Every drag offers the copy action only.
    A drag that ends without failing is a drop; every drag is answered with one DragFinished.
    A press that is no longer held, or a drag already under way, fails the new one at once. A
    drag of the page's own (HTML5, started by the view) that is under way when the page asks for
    one of ours is cancelled first and ours begins when it has ended, so that only ours reaches
    the drop target.

    Threading: the GTK main thread only.
*/
class PageDragSource
{
public:
    PageDragSource (HelperChannel& channel, GtkWidget* window, GtkWidget* view);
    ~PageDragSource();

    PageDragSource (const PageDragSource&) = delete;
    PageDragSource& operator= (const PageDragSource&) = delete;

    void start (browser::command::StartDrag drag);

private:
    enum Target : guint { fileTarget = 1, textTarget, dataTextTarget, dataTarget };

    static gboolean onButtonPress (GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean onButtonRelease (GtkWidget*, GdkEventButton* event, gpointer self);
    static void onDataGet (GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint target, guint, gpointer self);
    static gboolean onFailed (GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer self);
    static void onEnd (GtkWidget*, GdkDragContext* context, gpointer self);
    static void onViewDragBegin (GtkWidget*, GdkDragContext* context, gpointer self);
    static void onViewDragEnd (GtkWidget*, GdkDragContext* context, gpointer self);

    void begin();
    void finish (std::uint64_t requestId, bool dropped);

    HelperChannel& channel;
    GtkWidget* window;
    GtkWidget* view;
    GdkEvent* lastPress = nullptr; // while the button is held
    GdkDragContext* viewDrag = nullptr; // the page's own drag, while under way
    guint pendingBegin = 0;             // idle source that begins ours after the page's drag
    std::optional<browser::command::StartDrag> current;
    GdkDragContext* currentContext = nullptr; // of `current`, once begun
    bool currentFailed = false;
};

} // namespace revura::webview
