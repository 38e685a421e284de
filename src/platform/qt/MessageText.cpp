#include "platform/qt/MessageText.h"

#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/qt/ScreenRoom.h"

TMessageText::TMessageText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setObjectName("MessageText");
    // The program's lines end with "\r\n", which the document takes for one line end as it takes "\n".
    setPlainText(text);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It looks like the label it stands for.
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
}

QSizeF TMessageText::TextSize(int width) const {
    const std::unique_ptr<QTextDocument> text(document()->clone());
    text->setDefaultFont(font());
    text->setTextWidth(width);
    return text->size();
}

// The box may come out a pixel narrower and lower than it asks for: the text is measured a pixel
// narrower, keeping its lines then, and has that pixel more of height.
int TMessageText::heightForWidth(int width) const {
    const int tallest = ScreenRoom(*window()).height() * 2 / 3;
    const int rounding = RoundingPixel(*this);
    return std::min(static_cast<int>(std::ceil(TextSize(width - rounding).height())) + rounding, tallest);
}

QSize TMessageText::sizeHint() const {
    const int widest = ScreenRoom(*window()).width() / 2;
    const int width = std::min(static_cast<int>(std::ceil(TextSize(-1).width())) + RoundingPixel(*this), widest);
    return {width, heightForWidth(width)};
}

// The box takes its width from its controls' smallest.
QSize TMessageText::minimumSizeHint() const { return {sizeHint().width(), fontMetrics().height()}; }
