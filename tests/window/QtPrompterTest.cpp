#include "QtTestApplication.h"
#include "platform/qt/QtPrompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "LayoutCheck.h"

namespace {

class QtPrompterTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApplication<QApplication>();
    }
};

// The widget shows the text, every line of it within its width.
::testing::AssertionResult ShowsAllOf(const QTextEdit& shown, const QString& text) {
    const QTextDocument& document = *shown.document();
    if (document.toPlainText() != text)
        return ::testing::AssertionFailure() << "shows \"" << document.toPlainText().toStdString() << "\"";
    const int width = shown.viewport()->width();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            if (line.naturalTextWidth() > width)
                return ::testing::AssertionFailure()
                       << "\"" << block.text().mid(line.textStart(), line.textLength()).toStdString() << "\" is "
                       << line.naturalTextWidth() << " pixels wide in a view of " << width;
        }
    return ::testing::AssertionSuccess();
}

// The lines the text is laid out in.
int LineCount(const QTextDocument& document) {
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) lines += block.layout()->lineCount();
    return lines;
}

// Acts on the modal window once the event loop shows it.
template <class TWindow>
void WhenShown(std::function<void(TWindow&)> action) {
    QTimer::singleShot(0, [action] {
        auto* window = qobject_cast<TWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        action(*window);
    });
}

}  // namespace

TEST_F(QtPrompterTest, FiltersBecomeQtFilters) {
    struct Case {
        const char* ours;
        const char* qt;
    } cases[] = {
        {"PDF files|*.pdf", "PDF files (*.pdf)"},
        {"Pictures|*.jpg;*.png|All files|*.*", "Pictures (*.jpg *.png);;All files (*.*)"},
        {"Anything", "Anything (*)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QtFileFilter(c.ours), c.qt) << c.ours;
}

TEST_F(QtPrompterTest, BoxesAnswerWithTheButtonPressed) {
    TQtPrompter prompter;
    WhenShown<QMessageBox>([](QMessageBox& box) {
        EXPECT_EQ(box.text(), "File exists: /tmp/a.pdf\r\nOverwrite?");
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Yes));
        box.button(QMessageBox::No)->click();
    });
    EXPECT_EQ(prompter.MessageBox("Mordale", "File exists: /tmp/a.pdf\r\nOverwrite?", TMsgIcon::Question,
                                  TMsgButtons::YesNo),
              idNo);
    WhenShown<QMessageBox>([](QMessageBox& box) { box.reject(); });
    EXPECT_EQ(prompter.MessageBox("Mordale", "Go on?", TMsgIcon::Question, TMsgButtons::YesNoCancel), idCancel);
    WhenShown<QMessageBox>([](QMessageBox& box) { box.defaultButton()->click(); });
    EXPECT_EQ(prompter.MessageBox("Mordale", "Done", TMsgIcon::Information, TMsgButtons::Ok), idOk);
}

// The window manager cuts the title to the box's width: a short text leaves the box wide enough
// for the title in a bold font beside the bar's icon and buttons, as far as the screen has room.
TEST_F(QtPrompterTest, LaysOutABoxWideEnoughForItsTitle) {
    TQtPrompter prompter;
    for (const char* title : {"Brelvant Mordale", "Brelvant Mordale, the converter of pictures into documents"}) {
        WhenShown<QMessageBox>([title](QMessageBox& box) {
            QFont bold = box.font();
            bold.setBold(true);
            const QFontMetrics metrics(bold);
            EXPECT_GE(box.width(), metrics.horizontalAdvance(title) + 4 * 2 * metrics.height()) << title;
            box.button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(prompter.MessageBox(title, "Done", TMsgIcon::Information, TMsgButtons::Ok), idOk);
    }
    // A title longer than the screen is wide leaves the box within the screen.
    WhenShown<QMessageBox>([](QMessageBox& box) {
        EXPECT_TRUE(FitsTheScreen(box));
        box.button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(prompter.MessageBox(std::string(300, 'M'), "Done", TMsgIcon::Information, TMsgButtons::Ok), idOk);
}

// A path longer than a line, as a person names pictures: the box keeps within its screen and wraps
// the path, anywhere in it where it must, so that every character of it shows; a text taller than
// the screen has room for scrolls.
TEST_F(QtPrompterTest, LaysOutALongPathWrappedWithinTheScreen) {
    const std::string name =
        "/home/anna/Pictures/The whole family on the beach at sunset on the last evening of the summer holiday, "
        "with the dog, the neighbours, two sandcastles, the old lighthouse and the boat that took us out to sea!";
    const std::string unbroken = "/home/anna/Pictures/" + std::string(190, 'x');
    std::string tall = "Can't delete:";
    for (int i = 0; i < 40; ++i) tall += "\n" + unbroken + std::to_string(i) + ".png";
    struct Case {
        std::string text;
        TMsgButtons buttons;
        bool scrolled;
        const char* screenshot;
    } cases[] = {
        {"File exists: " + name + ".pdf\r\nOverwrite?", TMsgButtons::YesNo, false, "MessageBoxLongName"},
        {"File exists: " + unbroken + ".pdf\r\nOverwrite?", TMsgButtons::YesNo, false, nullptr},
        {"No program is set to open these files (application/pdf):\n" + unbroken + "1.pdf\n" + name + "2.pdf",
         TMsgButtons::Ok, false, nullptr},
        {tall, TMsgButtons::Ok, true, nullptr},
    };
    TQtPrompter prompter;
    for (const Case& c : cases) {
        WhenShown<QMessageBox>([&c](QMessageBox& box) {
            EXPECT_EQ(box.text().toStdString(), c.text);
            EXPECT_TRUE(LaysOutFully(box));
            const auto* shown = box.findChild<QTextEdit*>("MessageText");
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(box.rect().contains(QRect(shown->mapTo(&box, QPoint(0, 0)), shown->size())));
            EXPECT_TRUE(ShowsAllOf(*shown, QString::fromStdString(c.text).replace("\r\n", "\n")));
            EXPECT_EQ(shown->verticalScrollBar()->maximum() > 0, c.scrolled);
            if (c.screenshot) {
                EXPECT_TRUE(LooksLikeReference(box, c.screenshot));
            }
            box.defaultButton()->click();
        });
        prompter.MessageBox("Mordale", c.text, TMsgIcon::Question, c.buttons);
    }
}

// The program's boxes of two lines or more: the question after a long path, the result of a run,
// and the scanner that is not there. Each shows every line, the question too, without a scroll bar,
// as the box is made and in the same lines as a window manager may size it; it is as tall as its
// text (and the pixel a fractional scale may take), or as the icon beside it.
TEST_F(QtPrompterTest, LaysOutTheProgramsBoxesAsTallAsTheirText) {
    struct Case {
        std::string text;
        TMsgIcon icon;
        TMsgButtons buttons;
    } cases[] = {
        {"File exists: /home/anna/Pictures/Holidays 2026/a.pdf\r\nOverwrite?", TMsgIcon::Question,
         TMsgButtons::YesNo},
        {"2 pics converted.\r\nWant to see them?", TMsgIcon::Question, TMsgButtons::YesNo},
        {"Image acquisition failed\nSource Manager unable to find the specified Source.\nNo scanner was found: is one "
         "connected, and is its SANE backend configured?",
         TMsgIcon::Error, TMsgButtons::Ok},
    };
    TQtPrompter prompter;
    for (const Case& c : cases) {
        WhenShown<QMessageBox>([&c](QMessageBox& box) {
            EXPECT_TRUE(LaysOutFully(box)) << c.text;
            const auto* shown = box.findChild<QTextEdit*>("MessageText");
            const auto* icon = box.findChild<QLabel*>("qt_msgboxex_icon_label");
            ASSERT_TRUE(shown && icon);
            const int lines = LineCount(*shown->document());
            const auto showsEveryLine = [&](const char* when) {
                EXPECT_TRUE(ShowsAllOf(*shown, QString::fromStdString(c.text).replace("\r\n", "\n"))) << when;
                EXPECT_EQ(LineCount(*shown->document()), lines) << c.text << when;
                EXPECT_FALSE(shown->verticalScrollBar()->isVisible()) << c.text << when;
                EXPECT_GE(shown->viewport()->height(), std::ceil(shown->document()->size().height())) << c.text << when;
                EXPECT_TRUE(box.rect().contains(QRect(shown->mapTo(&box, QPoint(0, 0)), shown->size()))) << when;
            };
            showsEveryLine(" as made");
            const int textHeight = static_cast<int>(std::ceil(shown->document()->size().height()));
            // A window manager sizes a window in the steps Qt asks of it, a pixel of the window in
            // screen pixels rounded: at a fractional scale that may take a pixel off each side.
            const int rounding = box.devicePixelRatioF() == std::floor(box.devicePixelRatioF()) ? 0 : 1;
            EXPECT_LE(shown->height(), std::max(textHeight + rounding, icon->height())) << c.text;
            box.setFixedSize(box.size() - QSize(rounding, rounding));
            QApplication::processEvents();
            showsEveryLine(" as sized by a window manager");
            box.defaultButton()->click();
        });
        prompter.MessageBox("Mordale", c.text, c.icon, c.buttons);
    }
}

// A path that fills its line to the pixel, below a path longer than a line that makes the box as
// wide as it gets: a pixel narrower, it takes a line more. At a fractional scale a window manager
// may take that pixel off the box, which still shows every line, the last one too, without a
// scroll bar.
TEST_F(QtPrompterTest, LaysOutAPathThatFillsItsLineInABoxAPixelNarrower) {
    const std::string heading = "No program is set to open these files (application/pdf):\n/home/anna/Pictures/" +
                                std::string(190, 'x') + "1.pdf\n";
    // The height of a text as the box's text lays it out at a width.
    const auto height = [](const QTextEdit& shown, const QString& text, int width) {
        QTextDocument document(text);
        document.setDocumentMargin(shown.document()->documentMargin());
        document.setDefaultTextOption(shown.document()->defaultTextOption());
        document.setDefaultFont(shown.font());
        document.setTextWidth(width);
        return document.size().height();
    };
    // The width of the box's text, and a path of characters wide and narrow that fills it.
    TQtPrompter prompter;
    int width = 0;
    std::string path;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
        const auto* shown = box.findChild<QTextEdit*>("MessageText");
        ASSERT_NE(shown, nullptr);
        width = shown->viewport()->width();
        const QString folder = "/home/anna/Pictures/";
        const qreal line = height(*shown, folder, width);
        for (int wide = width / QFontMetrics(shown->font()).horizontalAdvance('x'); wide > 0 && path.empty(); --wide)
            for (int narrow = 0; narrow < 20 && path.empty(); ++narrow) {
                const QString candidate = folder + QString(wide, 'x') + QString(narrow, 'l') + ".pdf";
                if (height(*shown, candidate, width) > line) break;
                if (height(*shown, candidate, width - 1) > line) path = candidate.toStdString();
            }
        box.defaultButton()->click();
    });
    prompter.MessageBox("Mordale", heading + "/home/anna/Pictures/a.pdf", TMsgIcon::Warning, TMsgButtons::Ok);
    ASSERT_FALSE(path.empty()) << "no path fills a line of " << width << " pixels";

    const std::string text = heading + path;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
        const auto* shown = box.findChild<QTextEdit*>("MessageText");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->width(), width);
        const int rounding = box.devicePixelRatioF() == std::floor(box.devicePixelRatioF()) ? 0 : 1;
        box.setFixedSize(box.size() - QSize(rounding, rounding));
        QApplication::processEvents();
        EXPECT_EQ(shown->width(), width - rounding);
        EXPECT_TRUE(ShowsAllOf(*shown, QString::fromStdString(text)));
        EXPECT_FALSE(shown->verticalScrollBar()->isVisible());
        EXPECT_GE(shown->viewport()->height(), std::ceil(shown->document()->size().height()));
        box.defaultButton()->click();
    });
    prompter.MessageBox("Mordale", text, TMsgIcon::Warning, TMsgButtons::Ok);
}

// The program ends its lines with "\r\n": such a text is laid out as the same text with "\n", in as
// many lines and as tall.
TEST_F(QtPrompterTest, LaysOutLinesEndedByCarriageReturnsAsOtherLines) {
    TQtPrompter prompter;
    const auto shown = [&prompter](const std::string& text) {
        std::pair<int, int> linesAndHeight;
        WhenShown<QMessageBox>([&linesAndHeight](QMessageBox& box) {
            const auto* shownText = box.findChild<QTextEdit*>("MessageText");
            ASSERT_NE(shownText, nullptr);
            linesAndHeight = {LineCount(*shownText->document()), shownText->height()};
            box.defaultButton()->click();
        });
        prompter.MessageBox("Mordale", text, TMsgIcon::Information, TMsgButtons::Ok);
        return linesAndHeight;
    };
    const std::pair<int, int> plain = shown("1 pic converted.\nWritten to /home/anna/Documents\nWant to see it?");
    EXPECT_EQ(plain.first, 3);
    EXPECT_EQ(shown("1 pic converted.\r\nWritten to /home/anna/Documents\r\nWant to see it?"), plain);
}
