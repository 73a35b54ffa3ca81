/*
 * The wxWidgets application object, whose OnInit runs once before the main loop.
 */
#pragma once
#include <wx/wx.h>

class MyApp : public wxApp {
public:
    bool OnInit() override;
};
