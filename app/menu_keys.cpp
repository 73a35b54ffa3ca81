/*
 * Takes two keys off the bookmark items on GTK, and runs menu commands from key presses caught at
 * the frame. The hook passes each key to RunMenuCommandForKey, which searches the menus in order,
 * submenus included, and sends the event of the first matching item. A key that no item has is
 * skipped, so that it goes on to the focused control.
 */
#include "app/menu_keys.h"

#include <wx/accel.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <memory>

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

namespace {
// Accelerators and key events use different flag sets, so wxACCEL_CTRL has to become wxMOD_CONTROL
// before the two can be compared.
int ModifiersOf(const wxAcceleratorEntry& accel) {
    const int flags = accel.GetFlags();
    return ((flags & wxACCEL_ALT) ? wxMOD_ALT : 0) | ((flags & wxACCEL_CTRL) ? wxMOD_CONTROL : 0) |
           ((flags & wxACCEL_SHIFT) ? wxMOD_SHIFT : 0);
}

wxMenuItem* FindItemForKey(wxMenu* menu, int keyCode, int modifiers) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (wxMenu* sub = item->GetSubMenu()) {
            if (wxMenuItem* found = FindItemForKey(sub, keyCode, modifiers)) return found;
            continue;
        }
        // GetAccel returns a new object that the caller owns, or null for an item without a key.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (accel && accel->GetKeyCode() == keyCode && ModifiersOf(*accel) == modifiers) return item;
    }
    return nullptr;
}
}  // namespace

bool RunMenuCommandForKey(wxMenuBar* bar, int keyCode, int modifiers) {
    if (!bar) return false;
    // The comparison is exact, so a bit outside these three would keep every item from matching.
    modifiers &= wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT;
    wxMenuItem* item = nullptr;
    for (size_t i = 0; !item && i < bar->GetMenuCount(); ++i) item = FindItemForKey(bar->GetMenu(i), keyCode, modifiers);
    if (!item) return false;
    if (!item->IsEnabled()) return true;  // the key is the command's even while it cannot run
    // Stays -1 for a plain item, which tells SendEvent that the command has no checked state.
    int checked = -1;
    if (item->IsCheck()) {
        item->Check(!item->IsChecked());
        checked = item->IsChecked() ? 1 : 0;
    } else if (item->IsRadio()) {
        if (item->IsChecked()) return true;  // a click on the chosen radio item sends nothing either
        item->Check(true);
        checked = 1;
    }
    item->GetMenu()->SendEvent(item->GetId(), checked);
    return true;
}

void RouteMenuKeysFromEveryControl(wxFrame* frame) {
    frame->Bind(wxEVT_CHAR_HOOK, [frame](wxKeyEvent& event) {
        if (!RunMenuCommandForKey(frame->GetMenuBar(), event.GetKeyCode(), event.GetModifiers())) event.Skip();
    });
}
