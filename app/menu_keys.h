#pragma once

class wxMenuBar;

// The bookmark commands keep the ids 5032 and 5033, which the toolkit also knows as its stock
// Copy and Paste; on GTK that gives their menu items Ctrl+C and Ctrl+V. They have no key of their
// own, so those two keys are taken off them again: Ctrl+C must never move the user's bookmark.
void DropStockKeysOfBookmarkCommands(wxMenuBar* bar);
