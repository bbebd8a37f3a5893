#pragma once

#include <QImage>

// A copy of the primary screen, from its top-left corner, at the screen's own size.
class ScreenCapture
{
public:
    static QImage grabPrimaryScreen();
};
