/*
 * Looks up built-in images by name and sets up the small widgets and the delegate. Both button
 * constructors get their icon from one builder, which pairs an image with its disabled twin, and
 * use the accessible name as the tooltip too. The label funnels mouse and keyboard activation into
 * a single signal, and the delegate picks the selected text's colour from a flag that outlasts the
 * row being painted.
 */
#include "ui/kit/SmallControls.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>

QPixmap LoadNamedImage(const QString& name)
{
    const QString path = QStringLiteral(":/orvane/images/") + name + QStringLiteral(".png");
    return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

QIcon IconWithDisabledArtwork(const QString& imageName)
{
    QIcon icon;
    const QPixmap normal = LoadNamedImage(imageName);
    if (!normal.isNull())
        icon.addPixmap(normal, QIcon::Normal);
    const QPixmap disabled = LoadNamedImage(imageName + QStringLiteral("Disabled"));
    if (!disabled.isNull())
        icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}

// ---- MyNSTextField -------------------------------------------------------------------------

MyNSTextField::MyNSTextField(QWidget* parent)
    : QLabel(parent)
{
    // Qt would otherwise guess the format, and a text that looks like markup would be rendered as
    // rich text.
    setTextFormat(Qt::PlainText);
    // A plain QLabel takes no focus, so without this keyPressEvent would get no keys.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void MyNSTextField::_SetHighlighted(bool highlighted)
{
    mHighlighted = highlighted;
    QPalette colours = palette();
    // Both colours come from the application's palette: the label's own WindowText was overwritten
    // by the last call, so reading it back could keep the highlight.
    colours.setColor(QPalette::WindowText,
        highlighted ? QApplication::palette().color(QPalette::Highlight)
                    : QApplication::palette().color(QPalette::WindowText));
    setPalette(colours);
    update();
}

void MyNSTextField::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    _SetHighlighted(true);
}

void MyNSTextField::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    _SetHighlighted(false);
}

void MyNSTextField::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    emit textFieldClicked(this);
}

void MyNSTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit textFieldClicked(this);
        // Leaving without the base call keeps the event accepted, so Return does not travel on to
        // the parent, where a dialog could press its default button.
        return;
    }
    QLabel::keyPressEvent(event);
}

// ---- buttons ---------------------------------------------------------------------------------

DBBottomButton::DBBottomButton(const QString& imageName, const QString& accessibleName, QWidget* parent)
    : QPushButton(parent)
{
    setIcon(IconWithDisabledArtwork(imageName));
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setFlat(true);
}

QKActionButton::QKActionButton(
    const QString& imageName, const QString& accessibleName, QMenu* menu, QWidget* parent)
    : QToolButton(parent)
{
    setIcon(IconWithDisabledArtwork(imageName));
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setPopupMode(QToolButton::InstantPopup);
    // QToolButton does not take ownership of the menu; whoever made it must keep it alive.
    setMenu(menu);
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(true);
}

// ---- VantorIconCell --------------------------------------------------------------------------

VantorIconCell::VantorIconCell(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

VantorIconCell* VantorIconCell::copy(QObject* parent) const
{
    return new VantorIconCell(parent);
}

void VantorIconCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A row without this role reads as 0, which is kElementNode, and leaves the flag alone.
    const int kind = index.data(kIconCellKindRole).toInt();
    if (kind == kPlugin || kind == kInterface)
        mUseWhiteFont = false;
    // With the flag off, selected text keeps the ordinary Text colour instead of white.
    option->palette.setColor(
        QPalette::HighlightedText, mUseWhiteFont ? QColor(Qt::white) : option->palette.color(QPalette::Text));
}
