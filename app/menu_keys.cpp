#include "app/menu_keys.h"

#include <wx/menu.h>

#include "app/frame.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

void DropStockKeysOfBookmarkCommands(wxMenuBar* bar) {
#ifdef __WXGTK__
    const struct {
        int id;
        guint key;
    } stockKeys[] = {{ID_SET_BOOKMARK, GDK_KEY_c}, {ID_GOTO_BOOKMARK, GDK_KEY_v}};
    for (const auto& stock : stockKeys) {
        wxMenu* menu = nullptr;
        wxMenuItem* item = bar->FindItem(stock.id, &menu);
        if (!item || !menu || !item->GetMenuItem() || !menu->m_accel) continue;
        gtk_widget_remove_accelerator(item->GetMenuItem(), menu->m_accel, stock.key, GDK_CONTROL_MASK);
    }
#else
    (void)bar;
#endif
}
