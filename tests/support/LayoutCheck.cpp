/*
 * Provides test assertions on Qt widgets: whether controls have room for their text, whether they
 * are clipped by an ancestor or overlap one another, whether a window fits its screen or a fixed
 * 1280x1024 test screen, whether tree view columns show their cells whole, and whether a window
 * still looks like a stored reference image. LaysOutFully gathers the visible outermost controls
 * and collects every size, cut, title and overlap fault into one message rather than stopping at
 * the first. LooksLikeReference always saves a full screenshot, then compares a gray, halved copy
 * with the reference. Both settle pending layout events before they measure, and ShowsFully runs
 * both in turn.
 */
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The controls whose text must be readable; what lies inside them is theirs.
bool IsControl(const QWidget* widget) {
    // A QGroupBox is not counted here; its title is checked separately by TitleFault.
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

// Items of a list or a view scroll: being cut there is their way of being shown.
bool IsScrolledContent(const QWidget* widget, const QWidget& window) {
    // Walks from the widget up to, but not including, the window; true if the widget or any
    // ancestor is a scroll area's viewport.
    for (const QWidget* w = widget; w && w != &window; w = w->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
            if (area->viewport() == w) return true;
    return false;
}

// Returns visible controls that are neither scrolled content nor inside another control, so the
// line edit inside a spin box or editable combo box is judged only as part of that box.
std::vector<QWidget*> VisibleControls(QWidget& window) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // isVisibleTo checks visibility relative to the window, so the checks hold even before the
        // window itself is shown.
        if (!widget->isVisibleTo(&window) || !IsControl(widget) || IsScrolledContent(widget, window)) continue;
        bool insideControl = false;
        for (const QWidget* w = widget->parentWidget(); w && w != &window; w = w->parentWidget())
            insideControl = insideControl || IsControl(w);
        if (!insideControl) controls.push_back(widget);
    }
    return controls;
}

// Class name, object name and up to 40 characters of text; a group box contributes its title.
QString Describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) text = box->title();
    return QString("%1 %2 \"%3\"").arg(widget->metaObject()->className(), widget->objectName(), text.left(40));
}

QString SizeText(QSize size) { return QString("%1x%2").arg(size.width()).arg(size.height()); }
QString PlaceText(QRect place) { return SizeText(place.size()) + QString(" at %1,%2").arg(place.x()).arg(place.y()); }

// The room the control's text needs; a field need not be as wide as its hint, only show its text.
QSize NeededSize(const QWidget* widget) {
    // A wrapping label may be as narrow as its minimum hint but must be as tall as its lines need
    // at its present width.
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->wordWrap())
        return {label->minimumSizeHint().width(), label->heightForWidth(label->width())};
    // A text shortened with an ellipsis, whole in the tooltip, needs the room of what is shown.
    if (const auto* label = qobject_cast<const QLabel*>(widget);
        label && label->text().contains(QChar(0x2026)) && !label->toolTip().isEmpty()) {
        const QMargins margins = label->contentsMargins();
        // Width of the shown text plus the label's margin on both sides and its contents margins.
        return {label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() + margins.left() +
                    margins.right(),
                label->sizeHint().height()};
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        const QFontMetrics metrics = edit->fontMetrics();
        // In password or no-echo modes the text is not shown, so it needs no width beyond the
        // frame.
        const int textWidth = edit->echoMode() == QLineEdit::Normal ? metrics.horizontalAdvance(edit->text()) : 0;
        // The hint is 17 x wide besides the frame and margins.
        const int frame = edit->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
        return {std::max(edit->minimumSizeHint().width(), frame + textWidth), edit->sizeHint().height()};
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        // The edit field rectangle lets the width of arrow and frame be found as the combo box's
        // width minus the field's.
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        int textWidth = combo->fontMetrics().horizontalAdvance(combo->currentText());
        // The item's icon stands before its text, as in the combo box's own hint.
        if (!combo->itemIcon(combo->currentIndex()).isNull()) textWidth += combo->iconSize().width() + 4;
        // Height still comes from the size hint, so only the width depends on the current text.
        return {combo->width() - field.width() + textWidth, combo->sizeHint().height()};
    }
    // A spin box only needs its minimum hint width, not room for its longest value.
    if (qobject_cast<const QAbstractSpinBox*>(widget))
        return {widget->minimumSizeHint().width(), widget->sizeHint().height()};
    return widget->sizeHint();
}

QString SizeFault(const QWidget* widget) {
    const QSize needed = NeededSize(widget);
    // An empty string means no fault; callers test isEmpty.
    if (widget->width() >= needed.width() && widget->height() >= needed.height()) return {};
    return QString("%1 is %2, needs %3").arg(Describe(widget), SizeText(widget->size()), SizeText(needed));
}

// Reports the nearest ancestor, up to and including the window, that does not contain the widget's
// rectangle mapped into that ancestor's coordinates.
QString CutFault(const QWidget* widget, const QWidget& window) {
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect inParent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        if (!parent->rect().contains(inParent))
            return QString("%1 at %2,%3 %4 is cut by %5 of %6")
                .arg(Describe(widget))
                .arg(inParent.x())
                .arg(inParent.y())
                .arg(SizeText(inParent.size()), Describe(parent), SizeText(parent->size()));
        // Ancestors beyond the window are not considered.
        if (parent == &window) break;
    }
    return {};
}

// A group box's title is shown whole.
QString TitleFault(const QGroupBox* box) {
    // A group box's minimum size hint includes room for its title, so a smaller box cuts the
    // title.
    const QSize needed = box->minimumSizeHint();
    if (box->width() >= needed.width() && box->height() >= needed.height()) return {};
    return QString("%1 is %2, needs %3").arg(Describe(box), SizeText(box->size()), SizeText(needed));
}

QRect InWindow(const QWidget* widget, const QWidget& window) {
    return {widget->mapTo(&window, QPoint(0, 0)), widget->size()};
}

// Three rounds of posting and processing, because handling one layout request can post further
// ones.
void SettleLayouts() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

QString DpiName(const QWidget& window) {
    // Gives suffixes such as "-96dpi", or "-96dpi-x2" at a device pixel ratio of 2, so each scale
    // has its own reference.
    QString name = QString("-%1dpi").arg(window.logicalDpiY());
    if (window.devicePixelRatioF() != 1) name += QString("-x%1").arg(window.devicePixelRatioF());
    return name;
}

// Gray and halved, so that the smoothing of glyph edges averages out.
QImage Comparable(const QImage& image) {
    // Halving with smooth scaling averages each 2x2 block, and width and height round down.
    return image.convertToFormat(QImage::Format_Grayscale8)
        .scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

::testing::AssertionResult HasRoomForItsText(const QWidget& control) {
    if (const QString fault = SizeFault(&control); !fault.isEmpty())
        return ::testing::AssertionFailure() << fault.toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FitsTheScreen(const QWidget& widget) {
    // The top-level window is checked with its frame geometry, so the decorations must fit the
    // available area too.
    const QWidget& window = *widget.window();
    const QScreen* screen = window.screen();
    if (!screen) return ::testing::AssertionFailure() << "no screen";
    const QRect frame = window.frameGeometry(), area = screen->availableGeometry();
    if (area.contains(frame)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window.windowTitle().toStdString() << " is " << PlaceText(frame).toStdString()
                                         << " with its frame, outside its screen's available " << PlaceText(area).toStdString();
}

::testing::AssertionResult FitsTheTestScreen(const QWidget& widget) {
    // Logical geometry and frame margins are scaled by the device pixel ratio and rounded; at
    // ratio 1.5 a window 800 wide at x 100 spans 150 to 1350 pixels and fails the 1280-wide
    // screen.
    if (::testing::AssertionResult fits = FitsTheScreen(widget); !fits) return fits;
    const QWidget& window = *widget.window();
    if (!window.windowHandle()) return ::testing::AssertionFailure() << "not shown";
    const qreal ratio = window.devicePixelRatioF();
    const auto device = [ratio](int length) { return qRound(length * ratio); };
    const QRect place = window.geometry();
    const QMargins frame = window.windowHandle()->frameMargins();
    const QRect inPixels = QRect(device(place.x()), device(place.y()), device(place.width()), device(place.height()))
                               .marginsAdded({device(frame.left()), device(frame.top()), device(frame.right()),
                                              device(frame.bottom())});
    const QRect screen(0, 0, 1280, 1024);
    if (screen.contains(inPixels)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window.windowTitle().toStdString() << " is "
                                         << PlaceText(inPixels).toStdString() << " screen pixels with its frame, outside "
                                         << PlaceText(screen).toStdString();
}

::testing::AssertionResult ShowsColumnsWhole(const QTreeView& view, int first) {
    // Every visible column widens the right edge, but only columns from first on have their cells
    // checked, and only rows directly under the root index.
    QStringList faults;
    const QAbstractItemModel* model = view.model();
    const QModelIndex root = view.rootIndex();
    int right = 0;
    for (int column = 0; column < model->columnCount(root); ++column) {
        if (view.isColumnHidden(column)) continue;
        right = std::max(right, view.columnViewportPosition(column) + view.columnWidth(column));
        // The column >= first test in the loop condition skips the cells of earlier columns
        // entirely.
        for (int row = 0; column >= first && row < model->rowCount(root); ++row) {
            const QModelIndex cell = model->index(row, column, root);
            if (view.sizeHintForIndex(cell).width() > view.columnWidth(column))
                faults << QString("\"%1\" is cut to %2 pixels").arg(cell.data().toString()).arg(view.columnWidth(column));
        }
    }
    // Columns reaching past the viewport would need horizontal scrolling to be seen.
    if (right > view.viewport()->width())
        faults << QString("the columns reach %1 of a view %2 wide").arg(right).arg(view.viewport()->width());
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join("\n  ").toStdString();
}

::testing::AssertionResult LaysOutFully(QWidget& window) {
    SettleLayouts();
    QStringList faults;
    if (const ::testing::AssertionResult fits = FitsTheScreen(window); !fits) faults << fits.message();
    const std::vector<QWidget*> controls = VisibleControls(window);
    for (const QWidget* control : controls) {
        // Both faults of a control are checked and kept, not just the first.
        for (const QString& fault : {SizeFault(control), CutFault(control, window)})
            if (!fault.isEmpty()) faults << fault;
    }
    for (const QGroupBox* box : window.findChildren<QGroupBox*>())
        if (box->isVisibleTo(&window))
            if (const QString fault = TitleFault(box); !fault.isEmpty()) faults << fault;
    // Every pair of controls is compared once, in window coordinates; rectangles that only touch
    // do not intersect.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (InWindow(controls[i], window).intersects(InWindow(controls[j], window)))
                faults << QString("%1 overlaps %2").arg(Describe(controls[i]), Describe(controls[j]));
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window.windowTitle().toStdString() << " "
                                         << SizeText(window.size()).toStdString() << ":\n  "
                                         << faults.join("\n  ").toStdString();
}

::testing::AssertionResult LooksLikeReference(QWidget& window, const std::string& name) {
    SettleLayouts();
    // The name, then the DPI suffix, so one state has one file per scale.
    const QString fileName = QString::fromStdString(name) + DpiName(window) + ".png";
    const QImage shown = window.grab().toImage();
    // The full-size screenshot is saved under the working directory whatever the outcome, so it
    // can be inspected after a failure.
    QDir().mkpath("screenshots");
    shown.save("screenshots/" + fileName);
    const QString referencePath = QString(MORDALE_SCREENSHOT_REFERENCES) + "/" + fileName;
    const QImage comparable = Comparable(shown);
    // In update mode the halved gray image becomes the reference and the check passes without
    // comparing.
    if (qEnvironmentVariableIntValue("MORDALE_UPDATE_REFERENCES") == 1) {
        comparable.save(referencePath);
        return ::testing::AssertionSuccess();
    }
    const QImage reference(referencePath);
    if (reference.isNull())
        return ::testing::AssertionFailure() << "no reference " << referencePath.toStdString()
                                             << "; store it with MORDALE_UPDATE_REFERENCES=1 after looking at "
                                             << QFileInfo("screenshots/" + fileName).absoluteFilePath().toStdString();
    // A size change is reported on its own, before any point-by-point comparison.
    if (reference.size() != comparable.size())
        return ::testing::AssertionFailure()
               << fileName.toStdString() << " halved is " << SizeText(comparable.size()).toStdString()
               << ", the reference " << SizeText(reference.size()).toStdString();
    const QImage& a = comparable;
    // The reference is converted in case it was stored in another format, so both scan lines hold
    // one gray byte per point.
    const QImage b = reference.convertToFormat(QImage::Format_Grayscale8);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differing += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]) > 48;
    // A few text cursors or focus frames may differ; a moved control changes far more.
    const int allowed = a.width() * a.height() / 500;
    if (differing <= allowed) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fileName.toStdString() << " differs from its reference in " << differing
                                         << " points of " << a.width() * a.height() << " (allowed " << allowed << ")";
}

::testing::AssertionResult ShowsFully(QWidget& window, const std::string& name) {
    ::testing::AssertionResult layout = LaysOutFully(window);
    // The comparison runs even when the layout fails, so the screenshot is still saved; the layout
    // failure is then reported instead, tagged with the state name.
    const ::testing::AssertionResult looks = LooksLikeReference(window, name);
    if (!layout) return layout << "\n(state " << name << ")";
    return looks;
}
