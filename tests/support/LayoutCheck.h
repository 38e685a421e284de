#pragma once
// What a person sees of a window: every visible label, field and button gets the room its text
// needs, and the window still looks as its stored reference picture, so that a change of layout
// shows in review.
#include <gtest/gtest.h>

#include <string>

class QTreeView;
class QWidget;

// Fails naming each visible label, field or button of the shown window that is smaller than its
// size hint (a word-wrapped label: narrower than its longest word or lower than its height for
// its width; a label that shortens its text with an ellipsis and holds it whole in its tooltip:
// narrower than the text it shows), that reaches outside one of its parents, or that overlaps
// another; and fails when the window it is in, frame and all, is not within the available area
// of its screen.
::testing::AssertionResult LaysOutFully(QWidget& window);

// The screen part of that check, for the window the widget is in.
::testing::AssertionResult FitsTheScreen(const QWidget& widget);

// That check, and the same on the pixels of the tests' screen, 1,280 x 1,024 at every scale: the
// window placed as Qt places a scaled window, position and size each rounded, with the frame the
// platform draws around it. Logical sizes each round on their own, and may reach a pixel past an
// edge that way.
::testing::AssertionResult FitsTheTestScreen(const QWidget& widget);

// Every column of the shown view from `first` on (1: a file list's size, type and date; 0: its
// names too) is as wide as the text of each of its cells, and all columns lie within the view,
// none past its right edge.
::testing::AssertionResult ShowsColumnsWhole(const QTreeView& view, int first = 1);

// The size part of that check for one label, field or button.
::testing::AssertionResult HasRoomForItsText(const QWidget& control);

// Saves the window as screenshots/<name>-<dpi>dpi.png in the working folder and compares it, in
// gray and at half size so that font smoothing does not count, with the reference of that name
// kept in the same form in tests/screenshots. A missing reference fails; with
// MORDALE_UPDATE_REFERENCES=1 in the environment the picture is stored as the reference instead.
::testing::AssertionResult LooksLikeReference(QWidget& window, const std::string& name);

// Both checks of one state of the shown window, after its pending layout work.
::testing::AssertionResult ShowsFully(QWidget& window, const std::string& name);
