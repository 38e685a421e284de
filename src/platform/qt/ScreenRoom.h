// No window of the program is larger than the screen it is shown on.
#pragma once

#include <QSize>

class QWidget;

// The room a window may take on its screen: the screen's available area less the window's frame
// (the frame a window manager usually draws, while the window has none yet).
QSize ScreenRoom(const QWidget& window);

// At a fractional scale a window's sides and edges round to whole screen pixels, and a window
// manager sizes a window in steps of a scaled pixel: each may cost the window up to a pixel on a
// side. That pixel at such a scale, else 0.
int RoundingPixel(const QWidget& widget);

// Resizes the window, no larger than that room; a shown window that then reaches past its screen's
// edge is moved back onto it.
void ResizeWithinScreen(QWidget& window, QSize size);
