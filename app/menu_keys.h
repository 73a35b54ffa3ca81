#pragma once

class wxFrame;
class wxMenuBar;

// The bookmark commands keep the ids 5032 and 5033, which the toolkit also knows as its stock
// Copy and Paste; on GTK that gives their menu items Ctrl+C and Ctrl+V. They have no key of their
// own, so those two keys are taken off them again: Ctrl+C must never move the user's bookmark.
void DropStockKeysOfBookmarkCommands(wxMenuBar* bar);

// GTK lets the focused control see a key before the menu bar does, and its text areas keep some
// function keys for themselves (F7 turns on caret browsing). So the frame looks every key up among
// its menu bar's keys before any control sees it. A key is added by naming it in a menu item's
// label ("&Faster\tCtrl+Up"); nothing else needs to change.
void RouteMenuKeysFromEveryControl(wxFrame* frame);

// Runs the enabled menu command whose key is `keyCode` with exactly `modifiers` (wxMOD_ALT,
// wxMOD_CONTROL, wxMOD_SHIFT), as a click on its item would. Returns whether a command had that key.
bool RunMenuCommandForKey(wxMenuBar* bar, int keyCode, int modifiers);
