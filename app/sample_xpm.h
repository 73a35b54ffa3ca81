#pragma once
// The reader's window icon: a small voiceprint, dark bars on white.
/* XPM */
static const char* const sample_xpm[] = {
"16 16 3 1",
"  c #FFFFFF",
". c #2F4F7F",
"+ c #9FB7D7",
"                ",
"                ",
"      .         ",
"      .     .   ",
"   .  .  .  .   ",
"   .  .. .  .   ",
"  ..  .. .. ..  ",
" +..+ ..+..+..+ ",
" +..+ ..+..+..+ ",
"  ..  .. .. ..  ",
"   .  .. .  .   ",
"   .  .  .  .   ",
"      .     .   ",
"      .         ",
"                ",
"                "};
