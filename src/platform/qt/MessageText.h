// The text of a message box, every character of it readable whatever its length.
#pragma once

#include <QTextEdit>

// Wraps a line too long for the box at its spaces, and a word longer than a line (a path)
// anywhere; at most half as wide as the screen's room, scrolled where it is taller than two
// thirds of it; selectable, so that a path can be copied.
class TMessageText : public QTextEdit {
public:
    TMessageText(const QString& text, QWidget* parent);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // The size of the whole text laid out at that width; unwrapped at a width of -1.
    QSizeF TextSize(int width) const;
};
